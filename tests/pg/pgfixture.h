#pragma once

// Fresh databases on the test server named by VELTRA_TEST_PG_URI, for one test program.

#include <QString>
#include <QStringList>

/// The connection words of `uri` with another database.
QString withDatabase(const QString& uri, const QString& database);
/// What the server at `uri` holds now, pulled into files in a new folder of `into` as
/// `veltra-db pull` (the program at `veltraDb`) makes them; returns the folder. Raises a
/// std::runtime_error with the tool's message when the pull fails.
QString pullServer(const QString& veltraDb, const QString& uri, const QString& into);
/// Writes dir/veltra.conf naming the server at `uri`; false when it cannot be written.
bool nameServer(const QString& dir, const QString& uri);

/// Whether the tests run on the server store: with VELTRA_TEST_SERVER_STORE set, the data
/// directories the fixtures make name fresh databases of the test server.
bool onServerStore();

/// A test about the table files themselves has nothing to do on the server store.
#define FILES_ONLY()                                                                               \
    do {                                                                                           \
        if (onServerStore())                                                                       \
            QSKIP("about the table files themselves");                                             \
    } while (false)

/// In a test's initTestCase: skipped, saying why, without a server.
#define SKIP_WITHOUT_SERVER()                                                                      \
    do {                                                                                           \
        if (ServerDatabases::admin().isEmpty())                                                    \
            QSKIP("VELTRA_TEST_PG_URI is not set: no database server to test against "             \
                  "(scripts/ci-postgres.sh starts one)");                                          \
    } while (false)

class ServerDatabases
{
public:
    /// The test server's address; empty when none is set (the tests then skip).
    static QString admin();
    ~ServerDatabases();
    /// A new empty database; returns its address.
    QString make();
    /// A new database with Veltra's tables, made as the user makes them (`veltra-db init
    /// --server`, the program at `veltraDb`); raises a std::runtime_error when that fails.
    QString makeWithTables(const QString& veltraDb);

private:
    QStringList m_made;
};
