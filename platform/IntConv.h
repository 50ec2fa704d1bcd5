#pragma once
// Whole-number conversion with the classic texts of the desktop tool:
// decimal with an optional sign and leading blanks, or hexadecimal after
// "$" or "0x"; anything else raises EConvertError
// "'<text>' is not a valid integer value".
#include <QString>
#include <cstdint>

bool TryStrToInt(const QString& text, int32_t& value);
int32_t StrToInt(const QString& text);  // raises EConvertError
int32_t StrToIntDef(const QString& text, int32_t fallback);
// The same over 64 bits.
bool TryStrToInt64(const QString& text, int64_t& value);
int64_t StrToInt64(const QString& text);  // raises EConvertError
QString InvalidIntegerText(const QString& text);
