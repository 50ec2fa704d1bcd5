#include "ExchangeLog.h"
#include "SaveFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace ExchangeLog {

QString TimeStamp(const QDateTime& t)
{
    return u' ' + t.toString(QStringLiteral("yy-MM-dd HH:mm:ss zzz")) + u' ';
}

QString SendLine(int count, const QDateTime& t)
{
    return QStringLiteral("Send %1 Bytes").arg(count) + TimeStamp(t);
}

QString ReceiveLine(int count, const QDateTime& t)
{
    return QStringLiteral("Receive %1 Bytes").arg(count) + TimeStamp(t);
}

QStringList HexDump(const uint8_t* data, int len)
{
    static const char digits[] = "0123456789ABCDEF";
    QStringList lines;
    QString hex = QStringLiteral("    ");
    QString chars = QStringLiteral("    ;");
    // Finishes a line and resets both columns to their margins, so the hex part and the character
    // part always restart together.
    auto emitLine = [&] {
        lines << hex + chars;
        hex = QStringLiteral("    ");
        chars = QStringLiteral("    ;");
    };
    for (int i = 0; i < len; ++i) {
        const uint8_t b = data[i];
        hex += QLatin1Char(digits[b >> 4]);
        hex += QLatin1Char(digits[b & 15]);
        hex += u' ';
        // The character column holds the byte itself above 0x20 (Latin-1, so
        // it is written back as that very byte), a blank otherwise.
        chars += b > 0x20 ? QChar(b) : QChar(u' ');
        if (i % 8 == 7) hex += QStringLiteral("   ");
        if (i % 16 == 15) emitLine();
    }
    // A short last line is padded so that its character column lines up with the full lines. With
    // 20 bytes, 4 are left over, and the loop fills positions 4 to 15, including the extra gaps
    // after positions 7 and 15.
    if (len % 16 != 0) {
        for (int i = len % 16; i < 16; ++i) {
            hex += QStringLiteral("   ");
            chars += u' ';
            if (i % 8 == 7) hex += QStringLiteral("   ");
        }
        emitLine();
    }
    return lines;
}

namespace {
// Text + "Finish p.p%(shownDone/shownTotal)", the per mille computed from
// done and total with integer division in 64 bits and capped at 1000.
QString Progress(const QString& text, int64_t done, int64_t total, int64_t shownDone, int64_t shownTotal)
{
    // The caller must rule out a total of 0. For 1 of 3 this gives 333, shown as 33.3%; the cap
    // keeps a done count beyond the total at 100.0%.
    int64_t p = done * 1000 / total;
    if (p > 1000) p = 1000;
    return text + QString::asprintf("Finish %d.%d%%(%d/%d)", int(p / 10), int(p % 10), int(shownDone),
                                    int(shownTotal));
}
}  // namespace

// The percentage comes from the exact values, while the counts in brackets are whole units of 256,
// rounded down: 300 of 1000 gives "Finish 30.0%(1/3)".
QString ProgressText(const QString& text, int32_t done, int32_t total)
{
    if (total == 0) return text;
    return Progress(text, done, total, done / 256, total / 256);
}

QString ProgressTextKB(const QString& text, int32_t done, int32_t total)
{
    if (total == 0) return text;
    // Both values are rounded up to whole KB before the percentage is taken, so it moves in KB
    // steps: 1500 of 4096 becomes 2 of 4, shown as 50.0%. Widening to 64 bits first keeps the
    // addition from overflowing near the 32-bit limit.
    const int64_t doneKB = (int64_t(done) + 1023) / 1024;
    const int64_t totalKB = (int64_t(total) + 1023) / 1024;
    // A positive total rounds up to at least 1, so this catches small negative totals, such as -1,
    // that would otherwise divide by zero.
    if (totalKB == 0) return text;
    return Progress(text, doneKB, totalKB, doneKB, totalKB);
}

// Latin-1 gives one byte per character, so dumped bytes above 0x7F come out unchanged. The last
// line is ended with CR LF too.
QByteArray FileBytes(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += line.toLatin1();
        out += "\r\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Status texts

TStatusText TStatusText::Make(const QString& text, int32_t done, int32_t total, TForm form)
{
    TStatusText t(text);
    t.FDone = done;
    t.FTotal = total;
    t.FForm = form;
    return t;
}

// Formats on the first call and stores the result. Resetting the form to Plain keeps a second call
// from appending the progress again. Although const, it writes members, so two threads must not
// call it on the same object at once.
QString TStatusText::Text() const
{
    if (FForm == Progress256) FText = ProgressText(FText, FDone, FTotal);
    else if (FForm == ProgressKB) FText = ProgressTextKB(FText, FDone, FTotal);
    FForm = Plain;
    return FText;
}

// ---------------------------------------------------------------------------
// The log

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// The first three kinds carry a time that Format reads; rkLine and rkDump are stored with time 0
// and must stay out of the time span it computes.
enum TKind : uint8_t { rkSend, rkReceive, rkStamped, rkLine, rkDump };

constexpr size_t kChunkSize = size_t(1) << 20;
constexpr int kMaskedDump = 16;  // the header of a command packet
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kMsPerDay = 86400000;

// The local-time offset over the span of a log's records. Offsets change
// rarely (months apart), so the span is cut into pieces of one offset by
// looking up their ends and halving wherever the two ends disagree; a
// record's local time then needs no time-zone lookup of its own.
class TLocalOffsets {
public:
    TLocalOffsets(int64_t firstMs, int64_t lastMs)
    {
        // With no stamped records the caller's span is inverted (first above last), and no pieces
        // are built.
        if (lastMs < firstMs) return;
        Cut(firstMs, lastMs, Lookup(firstMs), Lookup(lastMs));
    }

    int OffsetSeconds(int64_t ms)
    {
        if (FPieces.empty()) return Lookup(ms);
        // Records mostly come in time order, so the piece used last usually fits again and the
        // binary search is skipped.
        if (FHint < FPieces.size() && FPieces[FHint].Lo <= ms && ms <= FPieces[FHint].Hi)
            return FPieces[FHint].Offset;
        // Finds the first piece that starts after ms; the one before it is the only candidate.
        // This relies on the pieces being sorted and not overlapping.
        auto it = std::upper_bound(FPieces.begin(), FPieces.end(), ms,
                                   [](int64_t v, const TPiece& p) { return v < p.Lo; });
        if (it == FPieces.begin()) return Lookup(ms);
        --it;
        if (ms > it->Hi) return Lookup(ms);
        FHint = size_t(it - FPieces.begin());
        return it->Offset;
    }

private:
    struct TPiece {
        int64_t Lo, Hi;
        int Offset;
    };

    static int Lookup(int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(); }

    void Cut(int64_t lo, int64_t hi, int offLo, int offHi)
    {
        // Two changes of the offset that cancel out are never less than a
        // week apart; a piece longer than that is looked into.
        constexpr int64_t kWeekMs = 7 * kMsPerDay;
        // Equal ends alone are not enough for a long span: 8 days with the same offset at both
        // ends are still halved, since a change and its reversal could lie between.
        if (offLo == offHi && hi - lo <= kWeekMs) {
            FPieces.push_back({lo, hi, offLo});
            return;
        }
        // Two neighbouring milliseconds with different offsets mark the exact moment of the
        // change, so each gets its own piece and the recursion ends.
        if (hi - lo <= 1) {
            FPieces.push_back({lo, lo, offLo});
            if (hi != lo) FPieces.push_back({hi, hi, offHi});
            return;
        }
        const int64_t mid = lo + (hi - lo) / 2;
        const int offMid = Lookup(mid);
        // The lower half goes first, which keeps FPieces in ascending order for the search in
        // OffsetSeconds.
        Cut(lo, mid, offLo, offMid);
        if (mid + 1 <= hi) Cut(mid + 1, hi, Lookup(mid + 1), offHi);
    }

    std::vector<TPiece> FPieces;
    size_t FHint = 0;
};

// Writes the last two decimal digits with a leading zero, 7 as "07", and returns the position
// after them. The value must not be negative.
char* Put2(char* p, int v)
{
    p[0] = char('0' + v / 10 % 10);
    p[1] = char('0' + v % 10);
    return p + 2;
}

// " yy-mm-dd hh:nn:ss zzz " of a local time in ms since the epoch.
void AppendStamp(std::string& out, int64_t localMs)
{
    int64_t days = localMs / kMsPerDay;
    int64_t inDay = localMs % kMsPerDay;
    // Division truncates toward zero, so times before 1970 need a correction: -1 ms becomes day -1
    // with 86399999 ms, that is 23:59:59 999 of the previous day.
    if (inDay < 0) {
        inDay += kMsPerDay;
        --days;
    }
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    int year = int(ymd.year()) % 100;
    if (year < 0) year += 100;
    // Exactly the length of the stamp: 15 digits, 2 hyphens, 2 colons and 4 blanks. A longer
    // format needs a larger buffer.
    char buf[23];
    char* p = buf;
    *p++ = ' ';
    p = Put2(p, year);
    *p++ = '-';
    p = Put2(p, int(unsigned(ymd.month())));
    *p++ = '-';
    p = Put2(p, int(unsigned(ymd.day())));
    *p++ = ' ';
    const int ms = int(inDay % 1000);
    const int sec = int(inDay / 1000);
    p = Put2(p, sec / 3600);
    *p++ = ':';
    p = Put2(p, sec / 60 % 60);
    *p++ = ':';
    p = Put2(p, sec % 60);
    *p++ = ' ';
    *p++ = char('0' + ms / 100);
    p = Put2(p, ms % 100);
    *p++ = ' ';
    out.append(buf, size_t(p - buf));
}

// One dump line of 1 to 16 bytes, filled up to the full 79 characters.
void AppendDumpLine(std::string& out, const uint8_t* b, int n)
{
    static const char digits[] = "0123456789ABCDEF";
    char line[79];
    char* h = line;
    // The hex part takes 4 margin characters, 16 times 3 for the bytes and 2 gaps of 3, which is
    // 58. The character part adds 4 blanks, the semicolon and 16 characters, giving 79.
    char* c = line + 58;
    std::memset(line, ' ', sizeof line);
    h += 4;
    for (int i = 0; i < 16; ++i) {
        if (i < n) {
            h[0] = digits[b[i] >> 4];
            h[1] = digits[b[i] & 15];
        }
        h += 3;
        if (i % 8 == 7) h += 3;
    }
    c[4] = ';';
    for (int i = 0; i < n; ++i)
        if (b[i] > 0x20) c[5 + i] = char(b[i]);
    out.append(line, sizeof line);
}

}  // namespace

struct TExchangeLog::TChunk {
    explicit TChunk(size_t size) : Data(new char[size]), Size(size) {}
    std::unique_ptr<char[]> Data;
    size_t Size;
    size_t Used = 0;
    int64_t Records = 0;  // records in the chunk
    int64_t Bytes = 0;    // bytes sent and received that they log
};

// Precedes the data of every record. Length and Stored differ for a masked send: a 40-byte packet
// has Length 40 and Stored 16. Readers step by Stored, so it must match the bytes really copied.
struct TExchangeLog::THead {
    uint8_t Kind;
    uint8_t Masked;
    uint16_t Reserved;
    int32_t Length;  // bytes sent or received (the count in the header line)
    int32_t Stored;  // bytes that follow the head
    int32_t Unused;
    int64_t At;      // monotonic time stamp, ns
};

TExchangeLog::TExchangeLog()
{
    Clear();
}

TExchangeLog::~TExchangeLog() = default;

void TExchangeLog::Clear()
{
    FHead.clear();
    FTail.clear();
    FHeadBytes = 0;
    FTailBytes = 0;
    FOmittedRecords = 0;
    FOmittedBytes = 0;
    // The pair is taken once per task; the wall-clock read involves no
    // time-zone lookup.
    FBaseNow = Now();
    FBaseEpochMs = QDateTime::currentMSecsSinceEpoch();
}

// Times are converted when formatting, so a new base also applies to records already added. With
// now at 5000000000 ns and epochMs at 1000, a record at 5250000000 ns is shown as 1250 ms.
void TExchangeLog::SetClockBase(int64_t now, int64_t epochMs)
{
    FBaseNow = now;
    FBaseEpochMs = epochMs;
}

void TExchangeLog::Append(const THead& head, const void* data, int stored)
{
    const size_t need = sizeof head + size_t(stored);
    TChunk* last = !FTail.empty() ? FTail.back().get() : !FHead.empty() ? FHead.back().get() : nullptr;
    if (!last || last->Size - last->Used < need) {
        auto fresh = std::make_shared<TChunk>(std::max(need, kChunkSize));
        last = fresh.get();
        if (FTail.empty() && FHeadBytes < KeepHeadBytes) {
            FHeadBytes += int64_t(fresh->Size);
            FHead.push_back(std::move(fresh));
        } else {
            FTailBytes += int64_t(fresh->Size);
            FTail.push_back(std::move(fresh));
            // The oldest records behind the first ones make room; the newest
            // chunk always stays.
            while (FTailBytes > KeepTailBytes && FTail.size() > 1) {
                const TChunk& gone = *FTail.front();
                FOmittedRecords += gone.Records;
                FOmittedBytes += gone.Bytes;
                FTailBytes -= int64_t(gone.Size);
                FTail.pop_front();
            }
        }
    }
    TChunk& c = *last;
    std::memcpy(c.Data.get() + c.Used, &head, sizeof head);
    if (stored > 0) std::memcpy(c.Data.get() + c.Used + sizeof head, data, size_t(stored));
    c.Used += need;
    ++c.Records;
    if (head.Kind == rkSend || head.Kind == rkReceive) c.Bytes += head.Length;
}

void TExchangeLog::AddSend(const uint8_t* data, int len, bool masked, int64_t at)
{
    // Null data or a negative length still leaves a record, which is shown as "Send 0 Bytes"
    // without a dump.
    if (len < 0 || !data) len = 0;
    const int stored = masked ? std::min(len, kMaskedDump) : len;
    Append(THead{rkSend, uint8_t(masked), 0, len, stored, 0, at}, data, stored);
}

void TExchangeLog::AddReceive(const uint8_t* data, int len, int64_t at)
{
    if (len < 0 || !data) len = 0;
    Append(THead{rkReceive, 0, 0, len, len, 0, at}, data, len);
}

void TExchangeLog::AddStamped(const QString& prefix, int64_t at)
{
    // The text is kept as UTF-16 code units, so the size is in bytes; Format divides by the size
    // of QChar to get the length back.
    const int stored = int(prefix.size() * sizeof(QChar));
    Append(THead{rkStamped, 0, 0, 0, stored, 0, at}, prefix.constData(), stored);
}

void TExchangeLog::AddLine(const QString& line)
{
    const int stored = int(line.size() * sizeof(QChar));
    Append(THead{rkLine, 0, 0, 0, stored, 0, 0}, line.constData(), stored);
}

void TExchangeLog::AddDump(const uint8_t* data, int len)
{
    if (len <= 0 || !data) return;  // a dump of no bytes writes no line
    Append(THead{rkDump, 0, 0, len, len, 0, 0}, data, len);
}

bool TExchangeLog::IsEmpty() const
{
    return FHead.empty();
}

int64_t TExchangeLog::ReservedBytes() const
{
    return FHeadBytes + FTailBytes;
}

// Calls sink.Line(bytes) for every line made of bytes (Latin-1) and
// sink.Text(string) for every line kept as text.
TExchangeLog::TSnapshot TExchangeLog::Snapshot() const
{
    TSnapshot s;
    for (const auto& c : FHead) s.Spans.push_back({c, c->Used});
    s.GapBefore = s.Spans.size();
    for (const auto& c : FTail) s.Spans.push_back({c, c->Used});
    s.OmittedRecords = FOmittedRecords;
    s.OmittedBytes = FOmittedBytes;
    s.BaseNow = FBaseNow;
    s.BaseEpochMs = FBaseEpochMs;
    return s;
}

template <typename Sink>
void TExchangeLog::TSnapshot::Format(Sink&& sink) const
{
    auto epochMs = [this](int64_t at) {
        const int64_t d = at - BaseNow;
        return BaseEpochMs + (d >= 0 ? d / kNsPerMs : -((-d + kNsPerMs - 1) / kNsPerMs));
    };
    // The span of the stamped records, for the local offsets.
    int64_t first = INT64_MAX, last = INT64_MIN;
    auto forEach = [this](auto&& fn, auto&& gap) {
        for (size_t i = 0; i < Spans.size(); ++i) {
            if (i == GapBefore && OmittedRecords > 0) gap();
            const char* data = Spans[i].Chunk->Data.get();
            const size_t used = Spans[i].Used;
            size_t pos = 0;
            while (pos < used) {
                THead h;
                std::memcpy(&h, data + pos, sizeof h);
                fn(h, data + pos + sizeof h);
                pos += sizeof h + size_t(h.Stored);
            }
        }
    };
    forEach(
        [&](const THead& h, const char*) {
            if (h.Kind == rkSend || h.Kind == rkReceive || h.Kind == rkStamped) {
                const int64_t ms = epochMs(h.At);
                first = std::min(first, ms);
                last = std::max(last, ms);
            }
        },
        [] {});
    TLocalOffsets offsets(first, last);
    auto stamp = [&](std::string& out, int64_t at) {
        const int64_t ms = epochMs(at);
        AppendStamp(out, ms + int64_t(offsets.OffsetSeconds(ms)) * 1000);
    };
    std::string line;
    line.reserve(128);
    auto dump = [&](const uint8_t* b, int n) {
        for (int i = 0; i < n; i += 16) {
            line.clear();
            AppendDumpLine(line, b + i, std::min(16, n - i));
            sink.Line(line);
        }
    };
    forEach([&](const THead& h, const char* data) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        switch (h.Kind) {
        case rkSend:
        case rkReceive:
            line.assign(h.Kind == rkSend ? "Send " : "Receive ");
            line += std::to_string(h.Length);
            line += " Bytes";
            stamp(line, h.At);
            sink.Line(line);
            dump(bytes, h.Stored);
            break;
        case rkStamped: {
            const QString prefix(reinterpret_cast<const QChar*>(data), h.Stored / int(sizeof(QChar)));
            line.clear();
            stamp(line, h.At);
            sink.Text(prefix + QString::fromLatin1(line.data(), qsizetype(line.size())));
            break;
        }
        case rkLine:
            sink.Text(QString(reinterpret_cast<const QChar*>(data), h.Stored / int(sizeof(QChar))));
            break;
        case rkDump:
            dump(bytes, h.Stored);
            break;
        }
    }, [&] {
        sink.Text(QStringLiteral("--- %1 log entries left out here (%2 bytes sent and received) ---")
                      .arg(OmittedRecords)
                      .arg(OmittedBytes));
    });
}

QStringList TExchangeLog::TSnapshot::Lines() const
{
    struct {
        QStringList out;
        void Line(const std::string& l) { out << QString::fromLatin1(l.data(), qsizetype(l.size())); }
        void Text(const QString& t) { out << t; }
    } sink;
    Format(sink);
    return sink.out;
}

bool TExchangeLog::TSnapshot::Save(const QString& path, QString* error) const
{
    constexpr size_t kPiece = 64 * 1024;
    TSaveFile file(path);
    bool ok = file.Open();
    struct TSink {
        TSaveFile& File;
        bool& Ok;
        std::string Buf;
        void Flush()
        {
            // Ok refers to the caller's ok, so a failed write stops all further writes and also
            // prevents the commit. Formatting itself runs on, with its output dropped.
            if (Ok && !Buf.empty()) Ok = File.Write(Buf.data(), qint64(Buf.size()));
            Buf.clear();
        }
        void Line(const std::string& l)
        {
            Buf += l;
            Buf += "\r\n";
            if (Buf.size() >= kPiece) Flush();
        }
        void Text(const QString& t) { Line(t.toLatin1().toStdString()); }
    } sink{file, ok, {}};
    // The extra room lets a line cross the 64 KB mark before the flush without the buffer having
    // to grow.
    sink.Buf.reserve(kPiece + 256);
    if (ok) Format(sink);
    // Writes the remainder below one piece; this must come before Commit. If the file did not
    // open, the buffer is empty and nothing happens.
    sink.Flush();
    if (ok) ok = file.Commit();
    if (!ok && error) *error = file.ErrorString();
    return ok;
}

}  // namespace ExchangeLog
