// Server addresses as libpq reads them, the data directory's server setting, passwords kept
// out, and the message of a server that cannot be reached.

#include "data/pgconnection.h"
#include "data/serverconfig.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>

using namespace Qt::StringLiterals;

class TestServerConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The cases below name everything they rely on.
        for (const char* v :
             {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGSERVICE", "PGPASSWORD"})
            qunsetenv(v);
    }

    void address_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::newRow("host and port") << u"postgresql://kasa@db.local:5433/defter"_s
                                       << u"db.local"_s << u"5433"_s << u"defter"_s << u"kasa"_s;
        QTest::newRow("default port") << u"postgres://kasa@10.0.0.5/defter"_s << u"10.0.0.5"_s
                                      << u"5432"_s << u"defter"_s << u"kasa"_s;
        QTest::newRow("socket folder") << u"postgresql://kasa@/defter?host=/run/veltra&port=6000"_s
                                       << u"/run/veltra"_s << u"6000"_s << u"defter"_s << u"kasa"_s;
        QTest::newRow("encoded socket folder")
            << u"postgresql://kasa@%2Frun%2Fpg/defter"_s << u"/run/pg"_s << u"5432"_s << u"defter"_s
            << u"kasa"_s;
        QTest::newRow("two hosts")
            << u"postgresql://kasa@a.local:1,b.local:2/defter"_s << u"a.local, b.local"_s
            << u"1, 2"_s << u"defter"_s << u"kasa"_s;
        QTest::newRow("key words") << u"host=sunucu port=7000 dbname=defter user=muhasebe"_s
                                   << u"sunucu"_s << u"7000"_s << u"defter"_s << u"muhasebe"_s;
        QTest::newRow("database from the user")
            << u"postgresql://kasa@sunucu"_s << u"sunucu"_s << u"5432"_s << u"kasa"_s << u"kasa"_s;
    }
    void address()
    {
        QFETCH(QString, uri);
        const ServerAddress a = parseServerAddress(uri);
        QTEST(a.hostText(), "hosts");
        QTEST(a.portText(), "ports");
        QTEST(a.database, "database");
        QTEST(a.user, "user");
    }

    void environmentFillsWhatTheAddressLeavesOut()
    {
        qputenv("PGHOST", "/var/lib/veltra-pg");
        qputenv("PGPORT", "5999");
        const ServerAddress a = parseServerAddress(u"postgresql:///defter"_s);
        qunsetenv("PGHOST");
        qunsetenv("PGPORT");
        QCOMPARE(a.hostText(), u"/var/lib/veltra-pg"_s);
        QCOMPARE(a.portText(), u"5999"_s);
        // Named in the address, the environment does not count.
        qputenv("PGPORT", "5999");
        const ServerAddress b = parseServerAddress(u"postgresql://h:5433/defter"_s);
        qunsetenv("PGPORT");
        QCOMPARE(b.portText(), u"5433"_s);
    }

    /// Every way an address can carry a password, as libpq reads it: the address is refused,
    /// and neither its message nor its shown form holds the password.
    void passwordIsRefusedAndNeverShown_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::newRow("in the user part") << u"postgresql://kasa:Gizli42@sunucu/defter"_s;
        QTest::newRow("a ? in the user part") << u"postgresql://kasa:Gi?zli42@sunucu/defter"_s;
        QTest::newRow("a / in the user part")
            << u"postgresql://kasa:Gi%2Fzli42@sunucu/defter?sslmode=require"_s;
        QTest::newRow("as a parameter") << u"postgresql://sunucu/defter?password=Gizli42"_s;
        QTest::newRow("percent-encoded key") << u"postgresql://sunucu/defter?%70assword=Gizli42"_s;
        QTest::newRow("percent-encoded value")
            << u"postgresql://sunucu/defter?password=%47izli42"_s;
        QTest::newRow("as a word") << u"host=sunucu password=Gizli42 dbname=defter"_s;
        QTest::newRow("quoted word") << u"host=sunucu password='Gizli42 x' dbname=defter"_s;
        QTest::newRow("blanks around =") << u"host=sunucu password = Gizli42 dbname=defter"_s;
        QTest::newRow("no-break space") << u"host=sunucu\u00A0password=Gizli42 dbname=defter"_s;
        QTest::newRow("unreadable address") << u"postgresql://kasa:Gizli42@[::1/defter"_s;
        QTest::newRow("unreadable words") << u"host=sunucu password='Gizli42"_s;
    }
    void passwordIsRefusedAndNeverShown()
    {
        QFETCH(QString, uri);
        const QString secret = uri.contains(u"%47"_s) ? u"izli42"_s : u"zli42"_s;
        try {
            parseServerAddress(uri);
            QFAIL("an address with a password was taken");
        } catch (const ServerConfigError& e) {
            QVERIFY2(!e.message().contains(secret), qPrintable(e.message()));
        }
        const QString shown = ::withoutPassword(uri);
        QVERIFY2(!shown.contains(secret), qPrintable(shown));
        // What is shown is libpq's reading of the rest: it leads where the address leads.
        char* error = nullptr;
        PQconninfoOption* original = PQconninfoParse(uri.toUtf8().constData(), &error);
        PQfreemem(error);
        if (!original || shown == u"(okunamayan adres)"_s) {
            PQconninfoFree(original);
            return;
        }
        PQconninfoOption* again = PQconninfoParse(shown.toUtf8().constData(), &error);
        PQfreemem(error);
        QVERIFY2(again, qPrintable(shown));
        auto value = [](const PQconninfoOption* o, const char* key) {
            for (; o && o->keyword; ++o) {
                if (qstrcmp(o->keyword, key) == 0)
                    return QString::fromUtf8(o->val ? o->val : "");
            }
            return QString();
        };
        for (const char* key : {"host", "port", "dbname", "user", "sslmode"})
            QCOMPARE(value(again, key), value(original, key));
        QCOMPARE(value(again, "password"), QString());
        PQconninfoFree(original);
        PQconninfoFree(again);
    }

    void withoutPassword_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user part") << u"postgresql://kasa:Gizli@sunucu:5432/defter"_s
                                   << u"host=sunucu port=5432 dbname=defter user=kasa"_s;
        QTest::newRow("parameter, others kept")
            << u"postgresql://sunucu/defter?sslmode=require&password=Gizli&port=6"_s
            << u"host=sunucu port=6 dbname=defter sslmode=require"_s;
        QTest::newRow("no password: as written") << u"postgresql://kasa@/defter?host=/run/pg"_s
                                                 << u"postgresql://kasa@/defter?host=/run/pg"_s;
        QTest::newRow("words") << u"host=sunucu password='a b\\' c' dbname='de fter'"_s
                               << u"host=sunucu dbname='de fter'"_s;
    }
    void configFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("server"); ///< empty: none
        QTest::addColumn<QString>("error");  ///< part of the refusal, empty: none
        QTest::newRow("server line")
            << QByteArray(
                   "# Dükkânın sunucusu\n\nserver = postgresql://kasa@/defter?host=/run/pg\n")
            << u"postgresql://kasa@/defter?host=/run/pg"_s << QString();
        QTest::newRow("only comments") << QByteArray("# yok\n") << QString() << QString();
        QTest::newRow("empty value") << QByteArray("server=\n") << QString() << u"satır 1"_s;
        QTest::newRow("unknown setting")
            << QByteArray("\nsunucu=postgresql://h/d\n") << QString() << u"satır 2"_s;
        QTest::newRow("no setting")
            << QByteArray("postgresql://kasa:Gizli42@h/d\n") << QString() << u"satır 1"_s;
        QTest::newRow("an address without server=")
            << QByteArray("postgresql://kasa:Gizli42@h/d?sslmode=require\n") << QString()
            << u"server=ADRES"_s;
        QTest::newRow("second server")
            << QByteArray("server=postgresql://a/d\nserver=postgresql://b/d\n") << QString()
            << u"satır 2"_s;
    }
    void configFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, server);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile f(dir.filePath(serverConfigFileName()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        try {
            const std::optional<QString> got = serverFromConfig(dir.path());
            QVERIFY2(error.isEmpty(), "a bad setting was taken");
            QCOMPARE(got.value_or(QString()), server);
            QCOMPARE(got.has_value(), !server.isEmpty());
        } catch (const ServerConfigError& e) {
            QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
            QVERIFY(e.message().contains(u"veltra.conf"_s));
            QVERIFY(!e.message().contains(u"Gizli42"_s));
        }
    }

    void noConfigFileMeansNoServer()
    {
        QTemporaryDir dir;
        QVERIFY(!serverFromConfig(dir.path()).has_value());
    }

    void unreachableServerIsNamedInTurkish_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        // A folder without a server's socket, and a port nothing listens on.
        QTest::newRow("socket folder")
            << u"postgresql://kasa@/defter?host=%1&port=5999"_s << u"%1"_s << u"5999"_s;
        QTest::newRow("closed port")
            << u"postgresql://kasa@127.0.0.1:1/defter"_s << u"127.0.0.1"_s << u"1"_s;
    }
    void unreachableServerIsNamedInTurkish()
    {
        QFETCH(QString, uri);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QTemporaryDir empty;
        uri = uri.contains(u"%1"_s) ? uri.arg(empty.path()) : uri;
        host = host.contains(u"%1"_s) ? host.arg(empty.path()) : host;
        const QString expected =
            u"Veritabanı sunucusuna bağlanılamadı (sunucu: %1, port: %2, veritabanı: defter)."_s
                .arg(host, port);
        try {
            PgConnection c(uri);
            QFAIL("connected to no server");
        } catch (const ServerError& e) {
            QVERIFY2(e.message().startsWith(expected), qPrintable(e.message()));
        }
        // The command says the same and ends with 1.
        QProcess p;
        p.start(QStringLiteral(VELTRA_DB), {u"check"_s, u"--server"_s, uri});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(expected));
    }

    void directoryNamingAServerIsCheckedThere()
    {
        QTemporaryDir dir;
        QTemporaryDir empty;
        QFile f(dir.filePath(u"veltra.conf"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("server=postgresql://kasa@/defter?host=" + empty.path().toUtf8() + "\n");
        f.close();
        QProcess p;
        p.start(QStringLiteral(VELTRA_DB), {u"check"_s, dir.path()});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError())
                    .contains(u"sunucu: %1, port: 5432"_s.arg(empty.path())));
    }
};

QTEST_GUILESS_MAIN(TestServerConfig)
#include "test_serverconfig.moc"
