// What a workstation takes from a server, and how long it waits for one: template names that
// would write over other files, links in the data directory, a server that never answers and a
// table another session keeps locked. The server tests need VELTRA_TEST_PG_URI.

#include "data/pgconnection.h"
#include "data/pgschema.h"
#include "data/servertemplates.h"
#include "tests/pg/pgfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Checks the limits a workstation sets for a server: how long it waits for one, and which files it
// lets one write. Waiting is tried against SilentServer, which needs no database, and against a
// table locked by a second connection. Writing is tried by filling the template table with
// unsuitable names and fetching it into a prepared directory. contentOf and write set up and read
// back the files around that fetch, and a file that cannot be opened reads as "(none)", so it
// fails a comparison.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// A failed QVERIFY ends this function and not its caller, which goes on in a test already marked
// as failed.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

/// A port on the loopback that takes connections and never says a word.
class SilentServer
{
public:
    // Binding to port 0 lets the system choose a free port, and getsockname then tells which. The
    // connections are not accepted here: after listen() the kernel completes them itself, so a
    // client gets through and then waits for an answer. If a step fails, m_port stays 0, which the
    // test checks.
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

class TestPgSafety : public QObject
{
    Q_OBJECT

    ServerDatabases m_databases;

private Q_SLOTS:
    void aServerThatNeverAnswersIsGivenUp_data()
    {
        QTest::addColumn<QString>("timeout"); ///< the address's connect_timeout, empty: none
        QTest::addColumn<int>("seconds");     ///< how long the connection may take at most
        QTest::newRow("the address's own") << u"2"_s << 2;
        QTest::newRow("none given: the default") << QString() << 10;
        // libpq takes a connect_timeout of 0 as no limit, so the connection must put its own
        // default in place of it.
        QTest::newRow("0 would wait for ever") << u"0"_s << 10;
    }
    // The row's limit gets 20 seconds on top for a slow machine: 22 seconds for the address's own
    // 2, and 30 for the default of 10.
    void aServerThatNeverAnswersIsGivenUp()
    {
        QFETCH(QString, timeout);
        QFETCH(int, seconds);
        SilentServer silent;
        QVERIFY(silent.port() > 0);
        QString uri = u"host=127.0.0.1 port=%1 dbname=defter user=kasa"_s.arg(silent.port());
        if (!timeout.isEmpty())
            uri += u" connect_timeout="_s + timeout;
        QElapsedTimer timer;
        timer.start();
        try {
            PgConnection c(uri);
            QFAIL("a server that never answered was taken");
        } catch (const ServerError& e) {
            QVERIFY2(e.message().startsWith(u"Veritabanı sunucusuna bağlanılamadı"_s),
                     qPrintable(e.message()));
        }
        // Bounded, with room for a loaded machine: never the for ever of a 0.
        QVERIFY2(timer.elapsed() < (seconds + 20) * 1000,
                 qPrintable(QString::number(timer.elapsed())));
    }

    // The transaction `holding` stays open to the end of the function, so the lock outlasts the
    // attempt to read.
    void aTableLockedElsewhereIsGivenUpWithAMessage()
    {
        if (ServerDatabases::admin().isEmpty())
            QSKIP("VELTRA_TEST_PG_URI is not set");
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        PgConnection other(uri);
        PgTransaction holding(other);
        other.exec(u"LOCK TABLE "_s + PgSchema::qualified(u"Fatura"_s) +
                   u" IN ACCESS EXCLUSIVE MODE"_s);
        // A session of its own: the one that holds the lock could read the table without waiting.
        PgConnection waiting(uri);
        try {
            waiting.exec(u"SELECT count(*) FROM "_s + PgSchema::qualified(u"Fatura"_s));
            QFAIL("the locked table was read");
        } catch (const ServerError& e) {
            // PostgreSQL's code for a lock that could not be had, which tells this case from a
            // lost connection or a wrong statement.
            QCOMPARE(e.sqlState(), QByteArray("55P03"));
            QVERIFY2(e.message().contains(u"başka bir oturum"_s), qPrintable(e.message()));
        }
    }

    void templatesFromTheServerStayInsideTheDirectory()
    {
        if (ServerDatabases::admin().isEmpty())
            QSKIP("VELTRA_TEST_PG_URI is not set");
        const QString uri = m_databases.makeWithTables(QStringLiteral(VELTRA_DB));
        PgConnection server(uri);
        const QString table = PgSchema::qualified(PgSchema::templateTable());
        // Clears the templates that init put there, so that the lists of written and skipped names
        // can be compared in full.
        server.exec(u"DELETE FROM "_s + table);
        // The directory's settings, its lock file, two table files in differing letter case, a
        // path that leads out of the directory, and a file that is no template.
        const QStringList hostile{u"veltra.conf"_s,  u"FATURA.DB"_s, u"../disari.frf"_s,
                                  u".veltra.lock"_s, u"Kalems.db"_s, u"notlar.txt"_s};
        for (const QString& name : hostile)
            server.exec(u"INSERT INTO "_s + table + u" (name, content) VALUES ($1, $2)"_s,
                        {name, QByteArray("sunucudan")});
        server.exec(u"INSERT INTO "_s + table + u" (name, content) VALUES ($1, $2)"_s,
                    {u"Rapor.frf"_s, QByteArray("tasarim")});

        QTemporaryDir outside;
        QTemporaryDir data;
        write(data.filePath(u"veltra.conf"_s), "server=" + uri.toUtf8() + "\n");
        write(data.filePath(u"Fatura.db"_s), "benim faturalarim");
        // The template of the directory is a link to a file elsewhere.
        write(outside.filePath(u"baska.frf"_s), "disaridaki dosya");
        // The link's name differs from the server's Rapor.frf in letter case alone, so the fetch
        // has to treat it as the same template. It must put a real file in place of the link:
        // writing through it would change baska.frf outside.
        QVERIFY(QFile::link(outside.filePath(u"baska.frf"_s), data.filePath(u"rapor.frf"_s)));

        const ServerTemplates::Fetched got = ServerTemplates::fetch(server, data.path());
        QCOMPARE(got.written, QStringList{u"Rapor.frf"_s});
        // None of the six names may be dropped silently: each has to be reported as skipped.
        QCOMPARE(got.skipped.size(), hostile.size());
        QCOMPARE(contentOf(data.filePath(u"veltra.conf"_s)), "server=" + uri.toUtf8() + "\n");
        QCOMPARE(contentOf(data.filePath(u"Fatura.db"_s)), QByteArray("benim faturalarim"));
        QCOMPARE(contentOf(outside.filePath(u"baska.frf"_s)), QByteArray("disaridaki dosya"));
        QVERIFY(!QFileInfo(data.filePath(u"rapor.frf"_s)).isSymLink());
        QCOMPARE(contentOf(data.filePath(u"rapor.frf"_s)), QByteArray("tasarim"));
        QVERIFY(!QFile::exists(QDir(data.path()).absoluteFilePath(u"../disari.frf"_s)));
        QVERIFY(!QFile::exists(data.filePath(u"notlar.txt"_s)));
    }
};

QTEST_GUILESS_MAIN(TestPgSafety)
#include "test_pgsafety.moc"
