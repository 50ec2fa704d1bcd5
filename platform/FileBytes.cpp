/*
 * Loads a file in one call, turning Qt's error states into exceptions.
 */
#include "FileBytes.h"
#include "Exceptions.h"

#include <QFile>

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll itself reports no failure; without this check, truncated bytes would pass for the
    // whole file.
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Cannot read file %1: %2").arg(path, file.errorString()));
    return bytes;
}
