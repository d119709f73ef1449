/*
 * Answers the help and version arguments on standard output and holds the texts it prints. An exit
 * code from answerCommandLine() tells the caller to end; an empty optional tells it to start the
 * program.
 */
#include "app/commandline.h"

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

QString veltraVersion()
{
    // VELTRA_VERSION has to be a string literal, because QStringLiteral builds the string at
    // compile time.
    return u"Veltra "_s + QStringLiteral(VELTRA_VERSION);
}

QString veltraUsage()
{
    return u"Usage: veltra [--data DIR] [--server URI]\n"
           u"\n"
           u"Keeps the customer and stock cards, the invoices and the outstanding balances of a\n"
           u"small business. The data directory is DIR, else the working directory when it holds\n"
           u"the tables, else ~/.local/share/veltra; its veltra.conf may name a server.\n"
           u"\n"
           u"Options (each also as --name=value):\n"
           u"  --data DIR     work on the data directory DIR\n"
           u"  --server URI   keep the tables on the PostgreSQL server URI for this run\n"
           u"  --help         print this text and end\n"
           u"  --version      print the version and end\n"_s;
}

std::optional<int> answerCommandLine(int argc, char** argv)
{
    // Starts at 1 to pass over the program name. The first match wins, so "--version --help"
    // prints only the version; other arguments are passed over.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(veltraUsage().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("%s\n", veltraVersion().toLocal8Bit().constData());
            return 0;
        }
    }
    return std::nullopt;
}
