#pragma once

#include "data/schema.h"

#include <QString>
#include <QStringList>

struct sqlite3;

/// Keys the store keeps beside a table's fields so that searches and sums need no table scan:
/// a folded key column for each field searched by "begins with" (the field's text under the
/// Turkish case folding, with an index), and one row of sums (the record count, the invoice
/// amounts). Triggers of the file keep both with SQLite's own functions, whichever program
/// writes it. They are store-internal: no schema field shows them.
namespace StoreKeys {

/// The fields of the table that have a folded key column.
QStringList foldedFields(const TableSchema& schema);
/// The table of the one row of sums the store keeps for the whole table (empty: none), with a
/// column sumColumn(f) for each summedFields() field, "owed" (the kuruş of the first minus the
/// second over the records where the first is the larger; only where amounts are summed) and
/// "records". The card tables keep the count alone, so that a grid over all of them needs no
/// count; a file without it is counted record by record.
QString keptSums(const TableSchema& schema);
QStringList summedFields(const TableSchema& schema);
QString sumColumn(const QString& field);
/// True when the file has the kept sums with the triggers keeping them.
bool sumsKept(sqlite3* db, const QString& schemaName, const TableSchema& schema);

/// The SQL engines whose statements the expressions below are written for.
enum class Dialect { Sqlite, Postgres };
/// The SQL expression reading an amount at the kuruş (blank as 0) exactly as Money::fromDouble
/// reads it: its shortest decimal form rounded half away from zero. Every sum formed in SQL
/// reads its amounts through it.
QString kurusSql(const QString& expr, Dialect dialect);
/// True (in SQL) for an amount stored beyond the kuruş (a number within the money's range).
QString notAtKurusSql(const QString& expr, Dialect dialect);
/// The fields of the table that hold amounts the program keeps at the kuruş (the invoices'
/// totals and the lines' totals; prices may have more places).
QStringList kurusFields(const TableSchema& schema);

/// The SQL expression folding a text as TextFold::fold does, with SQLite's built-in functions
/// only: what the files' triggers and checks use, so that any SQLite client writes the keys
/// the program searches.
QString foldSql(const QString& expr);

/// The store-internal column keeping `field` folded.
QString foldedColumn(const QString& field);

/// Adds what is missing of the table's keys in the file attached as `schemaName` on `db`
/// ("main" for a file opened alone): the folded key columns with their indexes, the keys of
/// every record whose key is wrong, the triggers keeping the keys and the kept sums, the sums
/// row made afresh; all in one savepoint, so a failure leaves the file as it was. Raises an
/// EngineError naming `label` on failure.
void build(sqlite3* db, const QString& schemaName, const TableSchema& schema, const QString& label);
/// For a bulk load that writes the folded keys itself: drops the triggers keeping the keys and
/// the kept sums (a trigger per record would cost more than the record). False when the table
/// has no keys to keep (nothing dropped). resume() makes them again, with the sums afresh.
bool suspend(sqlite3* db, const QString& schemaName, const TableSchema& schema,
             const QString& label);
void resume(sqlite3* db, const QString& schemaName, const TableSchema& schema,
            const QString& label);
/// Rounds every kurusFields() amount stored beyond the kuruş to the kuruş (as Money::rounded);
/// returns how many values changed.
int roundAmounts(sqlite3* db, const QString& schemaName, const TableSchema& schema,
                 const QString& label);
/// True when a folded key column of the table is missing from the file.
bool missing(sqlite3* db, const QString& schemaName, const TableSchema& schema);
/// What is wrong with the keys: a missing column or index, records whose folded key does not
/// match their field (a file edited by another program). Empty when all is well.
QStringList problems(sqlite3* db, const QString& schemaName, const TableSchema& schema,
                     const QString& label);

/// problems() of one table file, opened on its own connection (read only).
QStringList checkFile(const QString& path, const TableSchema& schema);
/// Builds the keys of every table of a data directory afresh where they are missing or wrong;
/// returns what was mended.
QStringList repairDirectory(const QString& dir);

/// Whether filters read the folded key columns (on by default). Off, every filter reads the
/// field itself record by record: tests and benchmarks compare the two ways with it.
void setFoldedSearch(bool on);
bool foldedSearch();

} // namespace StoreKeys
