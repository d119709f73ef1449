/*
 * Makes databases on the test server, fills them or reads them back through the veltra-db program,
 * and drops them at the end. An address made here goes to nameServer, which writes it into a data
 * directory's configuration for the code under test. The ServerDatabases object must outlive the
 * tests that use its databases, as its destructor removes them.
 */
#include "tests/pg/pgfixture.h"

#include "data/pgconnection.h"
#include "data/serverconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <libpq-fe.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

QString withDatabase(const QString& uri, const QString& database)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    PQfreemem(error);
    QStringList words;
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        // An option without a value was not given and keeps libpq's default. The old dbname is
        // left out because the new one is added at the end.
        if (!o->val || qstrcmp(o->keyword, "dbname") == 0)
            continue;
        QString v = QString::fromUtf8(o->val);
        // Backslashes are doubled first; the other way round, the ones put before quotes would be
        // doubled too.
        v.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
        words.append(QString::fromUtf8(o->keyword) + u"='"_s + v + u'\'');
    }
    PQconninfoFree(options);
    words.append(u"dbname='"_s + database + u'\'');
    return words.join(u' ');
}

bool onServerStore()
{
    return qEnvironmentVariableIsSet("VELTRA_TEST_SERVER_STORE");
}

QString pullServer(const QString& veltraDb, const QString& uri, const QString& into)
{
    const QString pulled = QDir(into).filePath(u"pulled"_s);
    QProcess pull;
    pull.start(veltraDb, {u"pull"_s, u"--server"_s, uri, pulled});
    // waitForFinished is also false when the program could not start or ran longer than two
    // minutes.
    if (!pull.waitForFinished(120000) || pull.exitCode() != 0)
        throw std::runtime_error("veltra-db pull failed: " +
                                 pull.readAllStandardError().toStdString());
    return pulled;
}

bool nameServer(const QString& dir, const QString& uri)
{
    QFile conf(QDir(dir).filePath(serverConfigFileName()));
    return conf.open(QIODevice::WriteOnly) && conf.write("server=" + uri.toUtf8() + "\n") > 0;
}

QString ServerDatabases::makeWithTables(const QString& veltraDb)
{
    const QString uri = make();
    QProcess p;
    p.start(veltraDb, {u"init"_s, u"--server"_s, uri});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        throw std::runtime_error("veltra-db init --server failed: " +
                                 p.readAllStandardError().toStdString());
    return uri;
}

QString ServerDatabases::admin()
{
    return qEnvironmentVariable("VELTRA_TEST_PG_URI");
}

ServerDatabases::~ServerDatabases()
{
    if (m_made.isEmpty())
        return;
    try {
        // Connected through the admin address, since PostgreSQL refuses to drop the database a
        // session is in. FORCE ends sessions still open, and the catch keeps exceptions inside the
        // destructor.
        PgConnection c(admin());
        for (const QString& name : m_made)
            c.exec(u"DROP DATABASE IF EXISTS "_s + pgQuoted(name) + u" WITH (FORCE)"_s);
    } catch (const std::exception&) {
        // The server went away: its folder goes with it.
    }
}

QString ServerDatabases::make()
{
    static int n = 0;
    // The process id keeps test programs running at the same time apart, the counter the databases
    // within one.
    const QString name = u"veltra_test_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++n);
    PgConnection c(admin());
    c.exec(u"CREATE DATABASE "_s + pgQuoted(name) + u" ENCODING 'UTF8' TEMPLATE template0"_s);
    // Noted only after the creation succeeded, and before makeWithTables runs init, so a database
    // whose init fails is still dropped.
    m_made.append(name);
    return withDatabase(admin(), name);
}
