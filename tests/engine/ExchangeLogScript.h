#pragma once
// A fixed exchange of one task as the engine records it: the link opened,
// frames sent (one of them a password packet, dumped by its header only),
// replies in whole and in pieces, a free text line, a bare dump and the link
// closed, at local times that cross midnight and the turn of the year.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <vector>

namespace ExchangeLogScript {

enum class TKind { Open, Close, Send, Receive, Text, Dump };

struct TEntry {
    TKind Kind;
    QDateTime At;      // local time of the entry (Open, Close, Send, Receive)
    QByteArray Bytes;  // the bytes sent or received, or the dump
    int Dumped;        // bytes of a send that reach the dump
    QString Text;      // the port name (Open, Close) or the line (Text)
};

inline QByteArray Pattern(int n, int seed)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char((i * 37 + seed * 11 + (i >> 4)) & 0xFF);
    return b;
}

inline QByteArray Every256()
{
    QByteArray b(256, '\0');
    for (int i = 0; i < 256; ++i) b[i] = char(i);
    return b;
}

inline QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

inline std::vector<TEntry> Script()
{
    const QString port = QStringLiteral("/dev/pts/7");
    return {
        {TKind::Open, At(2025, 12, 31, 23, 59, 59, 998), {}, 0, port},
        {TKind::Send, At(2025, 12, 31, 23, 59, 59, 999), Pattern(16, 1), 16, {}},
        {TKind::Receive, At(2026, 1, 1, 0, 0, 0, 0), Pattern(16, 2), 16, {}},
        {TKind::Send, At(2026, 1, 1, 0, 0, 0, 7), Every256(), 256, {}},
        {TKind::Receive, At(2026, 1, 1, 0, 0, 0, 9), Pattern(3, 3), 3, {}},
        {TKind::Receive, At(2026, 1, 1, 0, 0, 0, 10), Pattern(13, 4), 13, {}},
        {TKind::Send, At(2026, 1, 1, 0, 0, 1, 42), Pattern(73, 5), 16, {}},
        {TKind::Receive, At(2026, 1, 1, 0, 0, 1, 60), Pattern(17, 6), 17, {}},
        {TKind::Text, {}, {}, 0, QStringLiteral("a free line")},
        {TKind::Dump, {}, Pattern(11, 7), 11, {}},
        {TKind::Send, At(2026, 1, 1, 9, 5, 7, 42), Pattern(273, 8), 273, {}},
        {TKind::Receive, At(2026, 1, 1, 9, 5, 7, 100), QByteArray(), 0, {}},
        {TKind::Text, {}, {}, 0, QString()},
        {TKind::Close, At(2026, 1, 1, 9, 5, 8, 500), {}, 0, port},
    };
}

}  // namespace ExchangeLogScript
