/*
 * Each stream is created on first use and kept until the program ends.
 */
#include "tools/console.h"

#include <QTextStream>

#include <cstdio>

namespace Console {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

} // namespace Console
