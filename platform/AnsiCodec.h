#pragma once
// The ANSI code page: the Windows code page of the user's locale
// (zh_CN/zh_SG GBK, zh_TW/zh_HK Big5, ja Shift_JIS, ko EUC-KR, everything
// else Windows-1252). Bytes for the printer and legacy text files use it.
#include <QByteArray>
#include <QString>

// Code page name (iconv form) for a locale name such as "zh_CN.UTF-8".
QByteArray AnsiCodePageForLocale(const QString& localeName);
// Code page of the current process locale (LC_ALL, LC_CTYPE, LANG order), or
// the one set by SetAnsiCodePage.
QByteArray AnsiCodePage();
// Overrides the process code page (tests); an empty name restores the default.
void SetAnsiCodePage(const QByteArray& codePage);

QString AnsiToString(const QByteArray& bytes);
QByteArray StringToAnsi(const QString& text);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points above U+10FFFF; a leading BOM is allowed).
bool IsValidUtf8(const QByteArray& bytes);
// Text file contents: UTF-8 when they carry a BOM or are valid UTF-8,
// otherwise the ANSI code page.
QString DecodeTextFile(const QByteArray& bytes);
