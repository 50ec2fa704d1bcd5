#pragma once
// Line formats of the exchange log and the status/progress texts, and the
// log itself.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace ExchangeLog {

// " yy-mm-dd hh:nn:ss zzz " (leading and trailing blank).
QString TimeStamp(const QDateTime& t);
QString SendLine(int count, const QDateTime& t);     // "Send %d Bytes" + time stamp
QString ReceiveLine(int count, const QDateTime& t);  // "Receive %d Bytes" + time stamp
// Hex dump, 16 bytes a line, every line 79 characters.
QStringList HexDump(const uint8_t* data, int len);

// Text followed by "Finish %d.%d%%(%d/%d)" in units of 256 bytes, or Text
// alone when total is 0.
QString ProgressText(const QString& text, int32_t done, int32_t total);
// The same in kilobytes rounded up.
QString ProgressTextKB(const QString& text, int32_t done, int32_t total);

// The bytes of the log file: every line ended by CR LF; characters above
// U+00FF cannot occur in dumps, other lines are plain ASCII.
QByteArray FileBytes(const QStringList& lines);

// Monotonic clock of the log records, in nanoseconds.
int64_t Now();

// A status or progress text that is formatted only when it is read: most
// steps of a transfer are replaced by the next one before anybody looks.
class TStatusText {
public:
    enum TForm : uint8_t { Plain, Progress256, ProgressKB };
    TStatusText() = default;
    TStatusText(const QString& text) : FText(text) {}  // NOLINT: a plain text
    static TStatusText Make(const QString& text, int32_t done, int32_t total, TForm form);
    QString Text() const;  // formats on the first read

private:
    mutable QString FText;
    int32_t FDone = 0;
    int32_t FTotal = 0;
    mutable TForm FForm = Plain;
};

// The exchange log of a task. Records are kept raw (kind, time stamp, bytes)
// in a list of large chunks, so that logging a block costs one copy and the
// log grows without reallocating; the lines are made only when the log is
// read or written out. Not locked: the owner serialises the calls.
//
// The log's memory is bounded: it keeps the records of its first
// KeepHeadBytes and of its last KeepTailBytes (a device that never stops
// sending would fill any memory), and the lines show, where records were
// left out between the two, one line that says how many and how many bytes
// they logged. A log within the bound is kept whole.
class TExchangeLog {
    struct TChunk;

public:
    static constexpr int64_t KeepHeadBytes = int64_t(16) << 20;
    static constexpr int64_t KeepTailBytes = int64_t(16) << 20;

    // The records logged up to the moment it is taken. It can be formatted
    // without the owner's lock: records added later, or left out later, are
    // not part of it and leave it as it is.
    class TSnapshot {
    public:
        QStringList Lines() const;
        bool Save(const QString& path, QString* error = nullptr) const;

    private:
        friend class TExchangeLog;
        template <typename Sink>
        void Format(Sink&& sink) const;
        struct TSpan {
            std::shared_ptr<const TChunk> Chunk;
            size_t Used;
        };
        std::vector<TSpan> Spans;
        size_t GapBefore = 0;  // the span before which records were left out
        int64_t OmittedRecords = 0;
        int64_t OmittedBytes = 0;
        int64_t BaseNow = 0;
        int64_t BaseEpochMs = 0;
    };

    TExchangeLog();
    ~TExchangeLog();
    TExchangeLog(const TExchangeLog&) = delete;
    TExchangeLog& operator=(const TExchangeLog&) = delete;

    // Drops every record and ties the monotonic clock to the wall clock
    // anew: local times are derived from that pair when the lines are made.
    void Clear();
    // For tests: the wall-clock time (ms since the epoch) of stamp `now`.
    void SetClockBase(int64_t now, int64_t epochMs);

    // "Send %d Bytes" with the full length, then the dump; a masked frame
    // keeps only its first 16 bytes (the header), the rest is never stored.
    void AddSend(const uint8_t* data, int len, bool masked, int64_t at = Now());
    void AddReceive(const uint8_t* data, int len, int64_t at = Now());
    // prefix + time stamp ("Open" + port name, "Close" + port name).
    void AddStamped(const QString& prefix, int64_t at = Now());
    void AddLine(const QString& line);
    void AddDump(const uint8_t* data, int len);

    bool IsEmpty() const;
    TSnapshot Snapshot() const;
    // The lines (tests and callers that look at the log).
    QStringList Lines() const { return Snapshot().Lines(); }
    // Writes the lines, each ended by CR LF, in pieces through a save file
    // that replaces `path` once everything has been written. False, with the
    // earlier file left as it was, when any step fails.
    bool Save(const QString& path, QString* error = nullptr) const { return Snapshot().Save(path, error); }
    // Bytes held by the records (for the memory figures).
    int64_t ReservedBytes() const;
    // Records left out so far, and the bytes they had logged.
    int64_t OmittedRecords() const { return FOmittedRecords; }
    int64_t OmittedBytes() const { return FOmittedBytes; }

private:
    struct THead;
    void Append(const THead& head, const void* data, int stored);

    // The first chunks, kept whatever follows; then the last ones, the
    // oldest of which are let go when they hold more than KeepTailBytes.
    std::vector<std::shared_ptr<TChunk>> FHead;
    std::deque<std::shared_ptr<TChunk>> FTail;
    int64_t FHeadBytes = 0;
    int64_t FTailBytes = 0;
    int64_t FOmittedRecords = 0;
    int64_t FOmittedBytes = 0;
    int64_t FBaseNow = 0;
    int64_t FBaseEpochMs = 0;
};

}  // namespace ExchangeLog
