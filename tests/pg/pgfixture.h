#pragma once

// Fresh databases on the test server named by VELTRA_TEST_PG_URI, for one test program.

#include <QString>
#include <QStringList>

/// The connection words of `uri` with another database.
QString withDatabase(const QString& uri, const QString& database);

class ServerDatabases
{
public:
    /// The test server's address; empty when none is set (the tests then skip).
    static QString admin();
    ~ServerDatabases();
    /// A new empty database; returns its address.
    QString make();

private:
    QStringList m_made;
};
