#include "ExchangeLog.h"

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
    int64_t p = done * 1000 / total;
    if (p > 1000) p = 1000;
    return text + QString::asprintf("Finish %d.%d%%(%d/%d)", int(p / 10), int(p % 10), int(shownDone),
                                    int(shownTotal));
}
}  // namespace

QString ProgressText(const QString& text, int32_t done, int32_t total)
{
    if (total == 0) return text;
    return Progress(text, done, total, done / 256, total / 256);
}

QString ProgressTextKB(const QString& text, int32_t done, int32_t total)
{
    if (total == 0) return text;
    const int64_t doneKB = (int64_t(done) + 1023) / 1024;
    const int64_t totalKB = (int64_t(total) + 1023) / 1024;
    if (totalKB == 0) return text;
    return Progress(text, doneKB, totalKB, doneKB, totalKB);
}

QByteArray FileBytes(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += line.toLatin1();
        out += "\r\n";
    }
    return out;
}

}  // namespace ExchangeLog
