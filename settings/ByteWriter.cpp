#include "ByteWriter.h"

QByteArray AnsiPrefix(const QString& text, int maxBytes)
{
    QByteArray out;
    if (maxBytes <= 0) return out;
    const QByteArray whole = StringToAnsi(text);
    if (whole.size() <= maxBytes) return whole;
    // Too long: add whole characters (surrogate pairs kept together) while
    // they fit.
    for (int i = 0; i < text.size();) {
        const int len = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QByteArray ch = StringToAnsi(text.mid(i, len));
        if (out.size() + ch.size() > maxBytes) break;
        out.append(ch);
        i += len;
    }
    return out;
}
