#include "AnsiCodec.h"


#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <mutex>

namespace {

std::mutex gCodePageMutex;
QByteArray gCodePageOverride;

const QByteArray kCp1252 = QByteArrayLiteral("CP1252");

// Runs iconv over the whole input. onInvalid is called with the position of
// a byte sequence that cannot be converted and returns how many input bytes
// to skip after it has appended its replacement to out.
template <typename OnInvalid>
bool Convert(const char* to, const char* from, const QByteArray& input, QByteArray& out, OnInvalid onInvalid)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    out.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, int(o - buf));
        if (rc != size_t(-1)) continue;
        if (errno == E2BIG) continue;  // output buffer full: go round again
        // EILSEQ (not valid / not mappable) or EINVAL (cut off at the end).
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t skip = onInvalid(reinterpret_cast<const unsigned char*>(in), inLeft, out);
        in += skip;
        inLeft -= skip;
    }
    // Flush any shift state.
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, int(o - buf));
    iconv_close(cd);
    return true;
}

// Length of the UTF-8 sequence that starts with lead (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char lead, size_t left)
{
    size_t n = 1;
    if (lead >= 0xF0 && lead < 0xF8) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    return n > left ? left : n;
}

}  // namespace

QByteArray AnsiCodePageForLocale(const QString& localeName)
{
    // "zh_CN.UTF-8@variant" -> language "zh", territory "CN".
    QString name = localeName;
    const int cut = name.indexOf(u'.');
    if (cut >= 0) name.truncate(cut);
    const int at = name.indexOf(u'@');
    if (at >= 0) name.truncate(at);
    name.replace(u'-', u'_');
    const QString lang = name.section(u'_', 0, 0).toLower();
    const QString territory = name.section(u'_', 1, 1).toUpper();
    if (lang == u"zh") {
        if (territory == u"TW" || territory == u"HK" || territory == u"MO") return QByteArrayLiteral("CP950");
        return QByteArrayLiteral("GBK");
    }
    if (lang == u"ja") return QByteArrayLiteral("CP932");
    if (lang == u"ko") return QByteArrayLiteral("CP949");
    return kCp1252;
}

QByteArray AnsiCodePage()
{
    {
        std::lock_guard<std::mutex> lock(gCodePageMutex);
        if (!gCodePageOverride.isEmpty()) return gCodePageOverride;
    }
    // The locale of the process, in the order the C library itself uses.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) return AnsiCodePageForLocale(QString::fromLocal8Bit(value));
    }
    return kCp1252;
}

void SetAnsiCodePage(const QByteArray& codePage)
{
    std::lock_guard<std::mutex> lock(gCodePageMutex);
    gCodePageOverride = codePage;
}

QString AnsiToString(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return QString();
    const QByteArray cp = AnsiCodePage();
    const bool singleByte1252 = cp == kCp1252;
    QByteArray utf8;
    const bool ok = Convert("UTF-8", cp.constData(), bytes, utf8,
        [singleByte1252](const unsigned char* p, size_t, QByteArray& out) -> size_t {
            if (singleByte1252) {
                // The five bytes Windows-1252 leaves undefined map to the
                // control characters of the same value, as on Windows.
                out.append(QString(QChar(char16_t(*p))).toUtf8());
            } else {
                out.append("\xEF\xBF\xBD");  // U+FFFD
            }
            return 1;
        });
    if (!ok) return QString::fromLatin1(bytes);
    return QString::fromUtf8(utf8);
}

QByteArray StringToAnsi(const QString& text)
{
    if (text.isEmpty()) return QByteArray();
    const QByteArray cp = AnsiCodePage();
    QByteArray out;
    const bool ok = Convert(cp.constData(), "UTF-8", text.toUtf8(), out,
        [](const unsigned char* p, size_t left, QByteArray& o) -> size_t {
            o.append('?');  // not in the code page
            return Utf8SequenceLength(*p, left);
        });
    if (!ok) return text.toLatin1();
    return out;
}

bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += len;
    }
    return true;
}

QString DecodeTextFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes);
    return AnsiToString(bytes);
}
