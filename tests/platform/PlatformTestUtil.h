#pragma once
// Helpers shared by the platform tests: a pseudo-terminal pair standing in
// for a serial line or a printer device, and waiting with the event loop
// running.
#include <QCoreApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Runs the event loop until pred() holds or timeoutMs passed; returns pred().
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the event loop for ms milliseconds.
inline void SpinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A pseudo-terminal in raw mode. The slave end's path is the "device"; the
// test talks through the master end. The slave stays open here as well so
// that the pair lives as long as the object.
class TPtyPair {
public:
    TPtyPair()
    {
        char name[256] = {};
        if (::openpty(&Master, &Slave, name, nullptr, nullptr) != 0) return;
        SlavePath = QString::fromLocal8Bit(name);
        termios tio{};
        ::tcgetattr(Slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(Slave, TCSANOW, &tio);
        ::fcntl(Master, F_SETFD, FD_CLOEXEC);
        ::fcntl(Slave, F_SETFD, FD_CLOEXEC);
    }
    ~TPtyPair()
    {
        CloseMaster();
        if (Slave >= 0) ::close(Slave);
    }
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    bool Ok() const { return Master >= 0 && Slave >= 0; }
    void CloseMaster()
    {
        if (Master >= 0) ::close(Master);
        Master = -1;
    }

    // Writes all bytes into the master (they arrive at the slave).
    bool WriteMaster(const QByteArray& bytes)
    {
        int done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(Master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += int(n);
        }
        return true;
    }

    // Reads from the master until want bytes arrived or timeoutMs passed
    // without a new byte.
    QByteArray ReadMaster(int want, int timeoutMs = 3000)
    {
        QByteArray got;
        char buf[4096];
        while (got.size() < want) {
            pollfd pfd{Master, POLLIN, 0};
            const int r = ::poll(&pfd, 1, timeoutMs);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            const ssize_t n = ::read(Master, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got.append(buf, int(n));
        }
        return got;
    }

    int Master = -1;
    int Slave = -1;
    QString SlavePath;
};
