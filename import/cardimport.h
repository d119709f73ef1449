#pragma once

#include "import/sheetfile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class DataStore;

/// Bringing customer cards, stock cards and units in from a sheet, and writing them out again
/// with the same headings. Shared by `veltra-db import/export` and the import window.
namespace CardImport {

enum class Kind { Customers, Stock, Units };

/// "customers", "stock", "units"; nullopt for anything else.
std::optional<Kind> kindFromName(const QString& name);
QString tableFile(Kind kind); ///< "CariKart.db", "StokKart.DB", "Birimler.db"

/// A field that a column of the sheet can go into.
struct Column
{
    QString field;       ///< the table's field ("Unvan")
    QString heading;     ///< the heading an export writes ("Ünvan")
    QStringList aliases; ///< other headings read as this field
};
const QList<Column>& columns(Kind kind);
/// The field of the card's code: "Kod", or "Birim" for units.
QString keyField(Kind kind);

/// A heading reduced for matching: Turkish case folding, Turkish letters as their plain Latin
/// ones, blanks and punctuation dropped ("Vergi No" and "VERGİ_NO" give "vergino").
QString headingKey(const QString& heading);
/// For each column of the headings, the field it goes into; empty where none fits (or where an
/// earlier column took the field already).
QStringList autoMapping(Kind kind, const QStringList& headings);
/// How many rows to look through for the headings: a title or a date above them is common.
constexpr int kHeadingRowsLooked = 10;
/// Finds the headings among the first rows (the first row that names the card's code, else the
/// first row) and drops the rows above them. Returns how many rows were dropped.
int findHeadings(Kind kind, SheetData& sheet);

struct Options
{
    bool updateExisting = false; ///< a code that exists: update the card (else skip the row)
    bool addUnits = true;        ///< a stock card's unit that does not exist: add it (else refuse)
    bool skipBad = false;        ///< store the good rows when some are bad (else store nothing)
    bool cutLong = false; ///< shorten a text longer than its field at a word boundary (else bad)
};

struct Problem
{
    int row = 0; ///< the file's line or row number
    QString reason;
};

struct Result
{
    int added = 0;
    int updated = 0;
    int skipped = 0; ///< existing codes left alone
    int unitsAdded = 0;
    QList<Problem> problems;  ///< the bad rows' reasons
    QList<Problem> shortened; ///< the texts `cutLong` shortened, each with what was kept
    bool stored = false;      ///< the transaction was committed
    bool cancelled = false;   ///< progress said stop: nothing stored
    QString backup;           ///< the copy of the table files taken before storing
};

/// Checks every row of `sheet` (the first row being the headings) mapped by `mapping` and, in
/// one transaction, stores the cards into the data directory `dir`: nothing when a row is bad
/// and `skipBad` is off, or when `progress` (rows done, rows in all) returns false. A copy of
/// the table files is written into DIR/yedek first. Raises a VeltraError when the table cannot
/// be opened or written.
Result run(const QString& dir, Kind kind, const SheetData& sheet, const QStringList& mapping,
           const Options& options, const std::function<bool(int, int)>& progress = {});
/// The same on the tables of `store` (the directory's files or a server): the copy goes into
/// dir/yedek, none when dir is empty. On a server the copy is of its tables, as table files.
Result run(DataStore& store, const QString& dir, Kind kind, const SheetData& sheet,
           const QStringList& mapping, const Options& options,
           const std::function<bool(int, int)>& progress = {});
/// The store the import of a data directory writes: the server of the run, or the one the
/// directory's veltra.conf names, else the directory's table files.
std::shared_ptr<DataStore> storeOf(const QString& dir);

/// The problems as CSV ("Satır;Sorun"), UTF-8 with a byte-order mark.
QByteArray problemsCsv(const QList<Problem>& problems);
/// The bad rows and the shortened texts of a result together, in the file's row order.
QList<Problem> reported(const Result& result);

/// Writes the cards of `dir` to a CSV (';', decimal comma, UTF-8 with a byte-order mark) or an
/// xlsx file, by the file name's ending, with the headings `columns` gives; returns how many.
int exportCards(const QString& dir, Kind kind, const QString& path);

} // namespace CardImport
