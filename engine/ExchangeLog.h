#pragma once
// Line formats of the exchange log and the status/progress texts.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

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

}  // namespace ExchangeLog
