// Server addresses: any text is read or refused with a ServerConfigError, and what a message
// shows of it never holds the password libpq reads from it.

#include "tests/fuzz/fuzz.h"

#include "data/serverconfig.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <libpq-fe.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::makeApplication<QCoreApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString uri = QString::fromUtf8(Fuzz::bytes(data, size));
    QString password;
    QStringList others; // the other values libpq reads: the password may stand in one by chance
    char* error = nullptr;
    if (PQconninfoOption* o = PQconninfoParse(uri.toUtf8().constData(), &error)) {
        for (PQconninfoOption* p = o; p->keyword; ++p) {
            if (!p->val)
                continue;
            if (qstrcmp(p->keyword, "password") == 0)
                password = QString::fromUtf8(p->val);
            else
                others << QString::fromUtf8(p->val);
        }
        PQconninfoFree(o);
    }
    PQfreemem(error);
    const bool elsewhere = std::any_of(others.begin(), others.end(),
                                       [&](const QString& v) { return v.contains(password); });
    // A password of a character or two may stand in the rest of the address by chance too.
    const bool secret = password.size() > 3 && !elsewhere;
    const QString shown = withoutPassword(uri);
    if (secret && shown.contains(password))
        std::abort();
    try {
        parseServerAddress(uri);
        if (!password.isEmpty())
            std::abort(); // an address with a password was taken
    } catch (const ServerConfigError& e) {
        if (secret && e.message().contains(password))
            std::abort();
    }
    return 0;
}
