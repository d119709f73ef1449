#pragma once

#include <QString>

struct sqlite3;

/// A plain connection to one table file of a data directory, past every cursor: what another
/// program would see or write.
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

private:
    sqlite3* m_db = nullptr;
};
