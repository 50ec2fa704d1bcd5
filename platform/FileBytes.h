#pragma once
// Whole-file reads for the files chosen in dialogs and the tool's own files.
#include <QByteArray>
#include <QString>

// The file's bytes; raises Exception "Cannot open file <path>: <reason>" or
// "Cannot read file <path>: <reason>".
QByteArray ReadWholeFile(const QString& path);
