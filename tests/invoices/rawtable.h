#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/pg/pgfixture.h"

#include <memory>

struct sqlite3;

/// A plain connection to one table file of a data directory, past every cursor: what another
/// program would see or write. For a directory whose tables are on a server (the tests run on
/// the server store), a copy of the server pulled into files now: read only.
class RawTable
{
public:
    RawTable(const QString& dir, const QString& file);
    ~RawTable();
    RawTable(const RawTable&) = delete;
    RawTable& operator=(const RawTable&) = delete;

    void exec(const QString& sql);
    void exec(const char* sql);
    /// The one number a query gives, with one bound number when the query has a parameter.
    double number(const QString& sql, double arg = 0);
    double number(const char* sql, double arg = 0);

    /// Every row a query gives, its columns joined with '|' (blank as "NULL").
    QStringList rows(const QString& sql);
    /// Every row of the six tables of `dir`, in their key order, each headed by its table: for
    /// telling whether anything stored changed.
    static QStringList allRows(const QString& dir);

    /// The directory whose files to read for `dir`: itself, or on the server store a copy of
    /// the server pulled now into `copy`.
    static QString filesOf(const QString& dir, std::unique_ptr<QTemporaryDir>& copy);

private:
    sqlite3* m_db = nullptr;
    std::unique_ptr<QTemporaryDir> m_pulled;
};
