#pragma once
// Numbers read from the edits of the settings window. An input method may
// commit digits of another script (full-width "１２００", Arabic-Indic ...)
// past the key filters: every decimal digit counts as its ASCII digit.
// Otherwise the texts read as IntConv reads them, and a conversion failure
// names the text as it was typed.
#include <QString>

#include <cstdint>
#include <optional>

namespace EditNumbers {

// The text with every decimal digit of any script replaced by its ASCII
// digit; other characters unchanged.
QString AsciiDigits(const QString& text);

bool TryToInt(const QString& text, int32_t& value);
int32_t ToInt(const QString& text);  // raises EConvertError
int32_t ToIntDef(const QString& text, int32_t fallback);
int64_t ToInt64(const QString& text);  // raises EConvertError

// A hexadecimal address: hexadecimal digits up to the value FFFFFFFF, optionally after "0x"
// or "0X", with blanks allowed only around it; the full 32-bit pattern.
// nullopt for anything else (an empty text, a sign, a blank inside, a
// suffix such as "h").
std::optional<uint32_t> HexAddress(const QString& text);

}  // namespace EditNumbers
