/*
 * Turns list positions and date-times into short byte commands, keeping nothing between calls. The
 * one shared state is the replaceable clock source. SetClockSource and ClockNow reach it under the
 * same mutex, so one thread can swap it while another asks for the time.
 */
#include "OtherBlocks.h"

#include "ByteWriter.h"

#include <mutex>

namespace OtherBlocks {

namespace {

QByteArray TwoBytes(uint8_t command, uint8_t operand) { return TByteWriter().U8(command).U8(operand).Data(); }

std::mutex& ClockMutex()
{
    // Built on first use, so it is ready even for calls made during static initialisation.
    static std::mutex m;
    return m;
}

TClockSource& ClockSourceRef()
{
    static TClockSource source;
    return source;
}

}  // namespace

QByteArray ProtocolCommand(int entry) { return TwoBytes(scSetProtocol, entry < 0 ? 0xFF : uint8_t(entry)); }

QByteArray PaperJamCommand(int entry) { return TwoBytes(scSetPaperJamDetect, entry < 0 ? 0xFF : uint8_t(entry)); }

QByteArray PrintSpeedCommand(int entry) { return TwoBytes(scSetPrintSpeed, entry < 0 ? 0 : uint8_t(entry + 1)); }

std::optional<QByteArray> DensityCommand(int entry)
{
    if (entry < 0 || entry > 7) return std::nullopt;
    return TwoBytes(scSetDensity, uint8_t(entry + 1));
}

uint8_t Bcd(int value)
{
    // The second remainder brings negative values into 0..99: -1 becomes 99 and is packed as 0x99.
    value = ((value % 100) + 100) % 100;
    return uint8_t(((value / 10) << 4) | (value % 10));
}

int ClockWeekday(const QDate& date) { return date.dayOfWeek(); }  // Qt: Monday 1 .. Sunday 7

QByteArray ClockSetCommand(const QDateTime& moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    return TByteWriter()
        .U8(scSetClock)
        .U8(Bcd(d.year() % 100))
        .U8(Bcd(d.month()))
        .U8(Bcd(d.day()))
        .U8(Bcd(ClockWeekday(d)))
        .U8(Bcd(t.hour()))
        .U8(Bcd(t.minute()))
        .U8(Bcd(t.second()))
        .Data();
}

void SetClockSource(TClockSource source)
{
    std::lock_guard lock(ClockMutex());
    ClockSourceRef() = std::move(source);
}

QDateTime ClockNow()
{
    // The source runs with the lock held, so it must not call ClockNow or SetClockSource: the
    // mutex is not recursive.
    std::lock_guard lock(ClockMutex());
    return ClockSourceRef() ? ClockSourceRef()() : QDateTime::currentDateTime();
}

QByteArray ClockGetCommand() { return QByteArray(1, char(scGetClock)); }

}  // namespace OtherBlocks
