// Server addresses: any text is read or refused with a ServerConfigError, and what a message
// shows of it never holds the password libpq reads from it.

#include "tests/fuzz/fuzz.h"

#include "data/serverconfig.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <libpq-fe.h>

namespace {

/// The message parseServerAddress() gives for `uri`; empty when it takes it.
QString refusalOf(const QString& uri)
{
    try {
        parseServerAddress(uri);
    } catch (const ServerConfigError& e) {
        return e.message();
    }
    return {};
}

/// The values libpq reads from `uri` other than the password, and the password; false when it
/// cannot read it.
bool readByLibpq(const QString& uri, QStringList* values, QString* password)
{
    char* error = nullptr;
    PQconninfoOption* o = PQconninfoParse(uri.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!o)
        return false;
    for (PQconninfoOption* p = o; p->keyword; ++p) {
        if (!p->val)
            continue;
        if (qstrcmp(p->keyword, "password") == 0)
            *password = QString::fromUtf8(p->val);
        else
            *values << QString::fromUtf8(p->val);
    }
    PQconninfoFree(o);
    return true;
}

// The refusals that show nothing of an address, and the one that shows its safe form.
QString g_unreadable;
QString g_blank;
QString g_withPasswordBefore;
QString g_withPasswordAfter;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::makeApplication<QCoreApplication>(argc, argv);
    g_unreadable = refusalOf(QStringLiteral("postgresql://["));
    g_blank = refusalOf(QStringLiteral("host=a\u00A0port=1"));
    const QString marker = QStringLiteral("host=MARKER");
    const QString withPassword = refusalOf(marker + QStringLiteral(" password=x"));
    const qsizetype at =
        withPassword.indexOf(withoutPassword(marker + QStringLiteral(" password=x")));
    g_withPasswordBefore = withPassword.left(at);
    g_withPasswordAfter = withPassword.mid(at + QStringLiteral("host=MARKER").size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString uri = QString::fromUtf8(Fuzz::bytes(data, size));
    QStringList values;
    QString password;
    readByLibpq(uri, &values, &password);
    // The password may stand inside another value by chance: that value is no secret.
    const bool elsewhere = std::any_of(values.begin(), values.end(),
                                       [&](const QString& v) { return v.contains(password); });
    const bool secret = !password.isEmpty() && !elsewhere;
    // What is shown, read again by libpq, carries no password and no value that holds it.
    const QString shown = withoutPassword(uri);
    QStringList shownValues;
    QString shownPassword;
    if (readByLibpq(shown, &shownValues, &shownPassword)) {
        if (!shownPassword.isEmpty())
            std::abort();
        for (const QString& v : shownValues) {
            if (secret && v.contains(password))
                std::abort();
        }
    } else if (shown != QStringLiteral("(okunamayan adres)")) {
        std::abort();
    }
    // A refusal is one of the fixed texts, or the one that shows the address's safe form.
    const QString refusal = refusalOf(uri);
    if (!password.isEmpty() && refusal.isEmpty())
        std::abort(); // an address with a password was taken
    if (!refusal.isEmpty() && refusal != g_unreadable && refusal != g_blank &&
        refusal != g_withPasswordBefore + shown + g_withPasswordAfter)
        std::abort();
    return 0;
}
