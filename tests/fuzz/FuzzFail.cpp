/*
 * Reports a broken property on stderr before aborting, since abort need not flush buffered output.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "fuzz property broken: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

