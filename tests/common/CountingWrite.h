#pragma once
// A write function for TSaveFile's write seam that counts its calls. A save
// of a small file is one write, so the count is the number of saves.
#include <atomic>
#include <cstddef>
#include <unistd.h>

inline std::atomic<int> gSaves{0};

inline ssize_t CountingWrite(int fd, const void* buf, size_t count)
{
    ++gSaves;
    return ::write(fd, buf, count);
}
