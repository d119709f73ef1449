/*
 * Gives tests direct SQL access to a table file, past the program's own data layer. With a server
 * store the tables are first pulled into a temporary directory, which then serves for reading
 * only. Failures to open, pull or write end the test run through qFatal instead of being returned.
 */
#include "tests/invoices/rawtable.h"

#include "data/serverconfig.h"
#include "data/table.h"

#include <sqlite3.h>

// Fills copy only for a server store; the caller must keep it as long as the returned path is
// used.
QString RawTable::filesOf(const QString& dir, std::unique_ptr<QTemporaryDir>& copy)
{
    if (!onServerStore())
        return dir;
    const std::optional<QString> server = serverFromConfig(dir);
    if (!server)
        qFatal("%s names no server", qPrintable(dir));
    copy = std::make_unique<QTemporaryDir>();
    try {
        return pullServer(QStringLiteral(VELTRA_DB), *server, copy->path());
    } catch (const std::exception& e) {
        qFatal("%s", e.what());
    }
}

RawTable::RawTable(const QString& dir, const QString& file)
{
    // The name is matched without regard to case, so "StokKart.db" finds StokKart.DB. Opening
    // without the create flag makes a missing file an error, not a new empty database.
    const QString path = findFileNoCase(filesOf(dir, m_pulled), file);
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        qFatal("cannot open %s", qPrintable(path));
}

RawTable::~RawTable()
{
    // Runs before m_pulled is destroyed, so the connection is closed before its directory is
    // deleted.
    sqlite3_close(m_db);
}

void RawTable::exec(const QString& sql)
{
    exec(sql.toUtf8().constData());
}

void RawTable::exec(const char* sql)
{
    // A write would change only the pulled copy and never reach the server.
    if (m_pulled)
        qFatal("a test writing the table files past the program runs on a server");
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        qFatal("%s", error);
}

double RawTable::number(const QString& sql, double arg)
{
    return number(sql.toUtf8().constData(), arg);
}

double RawTable::number(const char* sql, double arg)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr);
    if (sqlite3_bind_parameter_count(st) > 0)
        sqlite3_bind_double(st, 1, arg);
    // Stays -1 when the query gives no row; a NULL column reads as 0.
    double result = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        result = sqlite3_column_double(st, 0);
    sqlite3_finalize(st);
    return result;
}

QStringList RawTable::rows(const QString& sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
        qFatal("%s", sqlite3_errmsg(m_db));
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            // A row of 1, NULL and "a" becomes "1|NULL|a".
            columns << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        out << columns.join(u'|');
    }
    sqlite3_finalize(st);
    return out;
}

QStringList RawTable::allRows(const QString& dir)
{
    QStringList out;
    // Fixed table order and rowid order make the lists of two directories comparable.
    for (const char* table : {"Fatura", "Kalems", "CariKart", "StokKart", "Birimler", "Ayar"}) {
        const QString name = QString::fromLatin1(table);
        RawTable raw(dir, name + QStringLiteral(".db"));
        for (const QString& row :
             raw.rows(QStringLiteral("SELECT * FROM ") + name + QStringLiteral(" ORDER BY rowid")))
            out << name + u':' + row;
    }
    return out;
}
