// Server addresses: any text is read or refused with a ServerConfigError, and what a message
// shows of it never holds the password libpq reads from it.

#include "tests/fuzz/fuzz.h"

#include "data/serverconfig.h"

#include <QCoreApplication>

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
    char* error = nullptr;
    if (PQconninfoOption* o = PQconninfoParse(uri.toUtf8().constData(), &error)) {
        for (PQconninfoOption* p = o; p->keyword; ++p) {
            if (qstrcmp(p->keyword, "password") == 0 && p->val)
                password = QString::fromUtf8(p->val);
        }
        PQconninfoFree(o);
    }
    PQfreemem(error);
    const QString shown = withoutPassword(uri);
    // A password of a character or two may stand in the rest of the address by chance.
    if (password.size() > 3 && shown.contains(password))
        std::abort();
    try {
        parseServerAddress(uri);
        if (!password.isEmpty())
            std::abort(); // an address with a password was taken
    } catch (const ServerConfigError& e) {
        if (password.size() > 3 && e.message().contains(password))
            std::abort();
    }
    return 0;
}
