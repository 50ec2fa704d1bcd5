#pragma once
// Splits one fuzzer input into the pieces a target needs: single bytes and
// texts cut at a separator byte.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class TFuzzInput {
public:
    TFuzzInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

    bool Empty() const { return FPos >= FSize; }
    uint8_t Byte()
    {
        return FPos < FSize ? FData[FPos++] : 0;
    }
    // The bytes up to the next separator (0xFF), which is consumed.
    QByteArray Piece()
    {
        const size_t start = FPos;
        while (FPos < FSize && FData[FPos] != 0xFF) ++FPos;
        QByteArray piece(reinterpret_cast<const char*>(FData + start), qsizetype(FPos - start));
        if (FPos < FSize) ++FPos;
        return piece;
    }
    QByteArray Rest()
    {
        QByteArray rest(reinterpret_cast<const char*>(FData + FPos), qsizetype(FSize - FPos));
        FPos = FSize;
        return rest;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

// Stops the run with a message the fuzzer reports as a crash.
[[noreturn]] void FuzzFail(const char* what, const QString& detail = QString());
