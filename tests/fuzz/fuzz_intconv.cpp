// Whole-number conversion of typed texts: no crash, and the 32-bit, 64-bit,
// raising and defaulting forms agree with each other and read back what
// they would print.
#include "FuzzInput.h"
#include "Exceptions.h"
#include "IntConv.h"

namespace {

void Check(const QString& text)
{
    int32_t v32 = 0;
    int64_t v64 = 0;
    const bool ok32 = TryStrToInt(text, v32);
    const bool ok64 = TryStrToInt64(text, v64);
    if (ok32 && !ok64) FuzzFail("32-bit text refused over 64 bits:", text);
    // Only the low 32 bits are compared, so v32 = -1 agrees with v64 = 4294967295 as well as with
    // -1.
    if (ok32 && int32_t(uint64_t(v64)) != v32) FuzzFail("32 and 64 bits differ:", text);
    if (StrToIntDef(text, 7) != (ok32 ? v32 : 7)) FuzzFail("default form differs:", text);
    bool raised = false;
    try {
        if (StrToInt(text) != v32) FuzzFail("raising form differs:", text);
    } catch (const EConvertError& e) {
        raised = true;
        if (e.Message() != InvalidIntegerText(text)) FuzzFail("wrong conversion text:", text);
    }
    // Success and raising must be opposites: equal flags mean a convertible text raised or a
    // refused one returned a value.
    if (raised == ok32) FuzzFail("raising form disagrees on success:", text);
    // The round trip starts from the decimal print, not the typed text, so differently written
    // inputs with one value meet the same check.
    if (ok32) {
        int32_t back = 0;
        if (!TryStrToInt(QString::number(v32), back) || back != v32) FuzzFail("printed value does not read back:", text);
    }
    if (ok64) {
        int64_t back = 0;
        if (!TryStrToInt64(QString::number(v64), back) || back != v64) FuzzFail("printed 64-bit value does not read back:", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Malformed UTF-8 decodes to U+FFFD, while Latin-1 keeps each byte as its own character: a
    // lone 0xA0 becomes a no-break space only there.
    Check(QString::fromUtf8(bytes));
    Check(QString::fromLatin1(bytes));
    return 0;
}
