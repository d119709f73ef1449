#pragma once

#include "data/query.h"
#include "data/schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Table;

/// What the store asks of every open cursor on it.
class StoreClient
{
public:
    virtual ~StoreClient() = default;
    virtual Table* table() const = 0;
    /// The schema name the cursor's table is held under.
    virtual QString attachedAs() const = 0;
    /// Lets go of positioned statements (before a transaction starts or ends).
    virtual void park() = 0;
    /// Reloads the records in view after the store changed beneath the cursor; keeps the
    /// current record when it still exists and leaves a pending edit alone. Never throws.
    virtual void refresh() = 0;
};

/// How a store holds one table, as the cursor needs to know it.
struct TableShape
{
    struct Column
    {
        QString name, type;
        bool key = false; ///< the row key itself (a counter)
    };
    std::vector<Column> columns;
    /// The first column of each ascending index; of the unique ones apart.
    QStringList leading;
    QStringList uniqueLeading;
    /// The store keeps the table's count (and sums) in one row (see StoreKeys::keptSums).
    bool sumsKept = false;
};

/// One record's values as the operations on whole tables pass them: one per field asked for, in
/// that order. A blank is a null QVariant; texts, memos and dates (ISO) are QStrings, numbers
/// doubles, counters qint64 and pictures QByteArrays. A value another program stored in a field
/// of another kind comes as it is stored (a text in a number field is a QString).
using RecordValues = QList<QVariant>;

/// The records of a table read one by one, a block at a time: a large table is never held
/// whole. Made by DataStore::read().
class RecordReader
{
public:
    virtual ~RecordReader() = default;
    /// The next record: true when there is one. Raises an EngineError when the store fails.
    virtual bool next() = 0;
    /// The current record's row key (a counter, or what stands for one).
    virtual qint64 key() const = 0;
    /// The current record's values of the fields asked for.
    virtual const RecordValues& values() const = 0;
};

/// Writes many records of one table inside the store's transaction, the per-record keeping of
/// the store (the triggers of a file's search keys and sums) set aside until finish(). The
/// folded search keys are written with their fields. Made by DataStore::bulkWriter().
class BulkWriter
{
public:
    virtual ~BulkWriter() = default;
    /// Adds a record; the store gives it its row key.
    virtual void insert(const RecordValues& values) = 0;
    /// Adds a record under the row key (a copy keeps its numbers).
    virtual void insertKeyed(qint64 key, const RecordValues& values) = 0;
    /// Sets the fields of the record with the row key.
    virtual void update(qint64 key, const RecordValues& values) = 0;
    /// Writes what waits and makes what was set aside (the sums afresh); call it before the
    /// transaction commits. Nothing may be written after it.
    virtual void finish() = 0;
};

/// One invoice with its lines, as DataStore::walkInvoices() gives them; lines under a number no
/// invoice has come without one.
struct InvoiceWithLines
{
    bool hasInvoice = false;
    qint64 invoiceKey = 0; ///< the invoice's row key
    double fisNo = 0;      ///< blank reads 0
    bool blankNo = false;  ///< the number is blank
    RecordValues invoice;  ///< the invoice fields asked for
    std::vector<RecordValues> lines;
};

/// What DataStore::upsertCards() did.
struct UpsertCount
{
    int added = 0;
    int updated = 0;
    int skipped = 0;
    bool cancelled = false; ///< progress said stop: the caller rolls back
};

/// A text longer than its field, or an amount stored beyond the kuruş: what the table files
/// may hold (another program wrote it) but the program would not have stored.
struct ContentProblem
{
    QString table;  ///< the store's label of the table ("CariKart.db", or "CariKart" on a server)
    QString record; ///< which: "invoice 000042", "line 7 of invoice 000042", "record 3 (code K1)"
    QString field;
    QString text; ///< "41 characters, the field holds 35" / "1.005 is not at the kuruş"
    QString message() const;
};

/// What a cursor reads and writes through: the table files of a data directory (SQLite) or a
/// database server. The SQL the cursor writes is common to both; where they differ, the store
/// says how (the row key, the order of blank values, ...).
class DataStore : public std::enable_shared_from_this<DataStore>
{
public:
    virtual ~DataStore();

    /// The store a cursor is registered with; nullptr when the cursor is closed.
    static std::shared_ptr<DataStore> of(const Table* table);
    /// Whether cursors on a directory whose veltra.conf names a server open its tables there
    /// (off by default: the tools that copy between files and a server read the files).
    static void setConfiguredServers(bool on);
    static bool configuredServers();
    /// The server every cursor of this run opens its tables on, whatever the directory
    /// (`veltra --server`, or the data directory's veltra.conf); empty: none.
    static void setServerOfRun(const QString& uri);
    static QString serverOfRun();

    /// The store a cursor opened in `dir` works on: the server of the run, or the one the
    /// directory's veltra.conf names when configuredServers() is on, else the directory's table
    /// files. Raises what reaching the server raises.
    static std::shared_ptr<DataStore> forDirectory(const QString& dir);
    /// The server that forDirectory() takes for `dir`, if any.
    static std::optional<QString> serverFor(const QString& dir);

    /// The directory may not be written: the cursors refuse every change.
    virtual bool readOnly() const = 0;
    /// How messages name a table of the store: its file ("Fatura.db"), or its name on a server.
    virtual QString labelOf(const TableSchema& schema) const = 0;
    /// The schema name the table is held under (its file attached first). Raises an
    /// EngineError ("Table does not exist: Fatura.db") when the store has no such table.
    virtual QString attachTable(const TableSchema& schema) = 0;
    /// The table's name for SQL, qualified by attachTable().
    QString tableName(const TableSchema& schema);
    /// Attaches the tables a transaction will reach: files cannot be attached inside one.
    void attachTables(const QList<const TableSchema*>& schemas);

    // --- operations on whole tables ------------------------------------------------------
    // For the bulk jobs (checks, imports, copies, generated data): no cursor, and no record
    // held longer than it is needed. Writing ones run inside the caller's begin() / commit().

    /// The table's records: the row key and `fields` (a field the table lacks reads blank),
    /// in row key order, or in the order of `orderField` (blanks first, then the row key).
    /// `where` is SQL of the program's own over the fields (never a user's text).
    std::unique_ptr<RecordReader> read(const TableSchema& schema, const QStringList& fields,
                                       const QString& where = {}, const QString& orderField = {});
    /// How many records the table holds.
    qint64 count(const TableSchema& schema);
    /// Every invoice with its lines, in number order (Fatura and Kalems read side by side):
    /// `visit` gets each invoice with the invoice fields and line fields asked for, and each
    /// number of lines without an invoice.
    void walkInvoices(const QStringList& invoiceFields, const QStringList& lineFields,
                      const std::function<void(const InvoiceWithLines&)>& visit);
    /// A writer of many records into the table; `fields` are those its values give.
    virtual std::unique_ptr<BulkWriter> bulkWriter(const TableSchema& schema,
                                                   const QStringList& fields) = 0;
    /// Cards by their code (`keyField`, one of `fields`): a record whose code exists is updated
    /// (`updateExisting`) or left alone, any other added. `progress(done, all)` is asked every
    /// 500 records; false stops (the count says so, the caller rolls back).
    UpsertCount upsertCards(const TableSchema& schema, const QString& keyField,
                            const QStringList& fields, const std::vector<RecordValues>& rows,
                            bool updateExisting,
                            const std::function<bool(int, int)>& progress = {});
    /// Texts longer than their field and amounts stored beyond the kuruş (StoreKeys::
    /// kurusFields), in every table.
    std::vector<ContentProblem> contentProblems();
    /// Rounds the amounts stored beyond the kuruş, inside the caller's transaction; returns how
    /// many values changed.
    int roundAmounts();
    /// Adds every record of the table to the same table of `into` (inside its transaction),
    /// row keys kept. `check` is shown each record's key and values (the stored fields in
    /// declared order) before it is written, and may refuse it by raising. Returns how many.
    qint64 copyRecords(const TableSchema& schema, DataStore& into,
                       const std::function<void(qint64, const RecordValues&)>& check = {});
    /// The schema name the table is held under; raises an EngineError naming `label` when
    /// the table cannot be reached. `path` is the table's file (unused on a server).
    virtual QString attach(const QString& path, const QString& label,
                           const QString& preferredName) = 0;
    /// The table's columns and indexes; raises an EngineError naming `label` when the store
    /// holds no such table.
    virtual TableShape shape(const QString& attached, const TableSchema& schema,
                             const QString& label) const = 0;

    void addClient(StoreClient* client);
    void removeClient(StoreClient* client);
    bool hasClient(const Table* table) const;

    // Transactions nest: the outermost is BEGIN/COMMIT, inner ones are savepoints.
    /// With `snapshot` the outermost level reads one moment of the store throughout (what a
    /// copy or a check reads), where others write meanwhile.
    void begin(bool snapshot = false);
    void commit();
    /// Rolls back the innermost level and refreshes every cursor. Never throws.
    void rollback() noexcept;
    int depth() const { return m_depth; }

    /// Lets every cursor go of its positioned statements.
    void parkAll();
    /// Refreshes every cursor on one of the tables (by their SQL names).
    void refreshTables(const QStringList& sqlNames);
    /// Refreshes every cursor on the table held as `name` but `except`.
    void refreshAttached(const QString& name, const StoreClient* except);
    void refreshAll();

    /// A statement as the cursor reads and writes through it.
    virtual Query query(const QString& sql, const QString& label) const = 0;
    /// An EngineError from the store's last error, naming `label`.
    [[noreturn]] void fail(const QString& label) const;
    virtual QString errorText() const = 0;

    // --- where the SQL differs -----------------------------------------------------------
    /// The row key of a table in SQL: SQLite's rowid, the server's key column.
    virtual QString rowKey(const TableSchema& schema) const = 0;
    /// What follows a column in ORDER BY so that blank values come first, ascending (or last,
    /// descending), as SQLite orders them.
    virtual QString nullsFirst(bool descending) const = 0;
    /// Whether a statement reads its rows as it steps (SQLite), so that a walk through a whole
    /// table costs only the rows stepped; a server sends every row of a statement at once.
    virtual bool readsAsItSteps() const = 0;
    /// Whether a unary plus keeps the planner off an index (SQLite), for reading in order.
    virtual bool unaryPlusKeepsOffIndex() const = 0;
    /// Appended to an INSERT so that the statement gives the new record's key.
    virtual QString returningKey(const TableSchema& schema) const = 0;
    /// The kuruş of an amount expression (blank as 0) as Money::fromDouble reads the amount
    /// (see StoreKeys::kurusSql).
    virtual QString kurus(const QString& expr) const = 0;
    /// The column the store raises at every change of a record, so that a writer can tell
    /// whether it changed since it was read; empty when only one program writes (files).
    virtual QString versionColumn() const = 0;
    /// Whether other programs write the same tables meanwhile (a server's workstations).
    bool sharedWithOthers() const { return !versionColumn().isEmpty(); }
    /// The call of the filter's match function on a field (see registerSqlFunctions).
    virtual QString match(const QString& field) const = 0;

    // --- several workstations ------------------------------------------------------------
    /// Takes the lock under which new numbers are given (invoice numbers), held to the end of
    /// the current transaction; nothing where one program alone writes.
    virtual void lockNumbering() {}
    /// A number this workstation alone ever uses, positive and never given twice: the key of
    /// records that are its own until they are stored for all (a new invoice's lines). 0 where
    /// one program alone writes.
    virtual double privateNumber() { return 0; }
    /// While this workstation works on records under a private number, it holds it: another
    /// program can tell it is in use (privateInUse) until it is let go or the program ends.
    virtual void holdPrivate(double) {}
    virtual void releasePrivate(double) {}
    /// Whether a program that still runs holds the private number.
    virtual bool privateInUse(double) { return false; }

protected:
    DataStore();
    /// BEGIN at level 0, a savepoint above; raises an EngineError.
    virtual void beginLevel(int level, bool snapshot) = 0;
    /// Reads the rows of a SELECT whose first column is the row key and whose others have the
    /// kinds given, a block at a time.
    virtual std::unique_ptr<RecordReader>
    readRows(const QString& select, const std::vector<FieldKind>& kinds, const QString& label) = 0;
    /// The SQL of the dialect the store speaks, for the expressions both share.
    virtual bool speaksPostgres() const = 0;
    /// COMMIT of the outermost level: the error text when it failed (the transaction is then
    /// still open), empty when committed.
    virtual QString commitOutermost() = 0;
    /// RELEASE of a savepoint; raises an EngineError.
    virtual void releaseLevel(int level) = 0;
    /// ROLLBACK at level 0, ROLLBACK TO the savepoint above; never throws.
    virtual void rollbackLevel(int level) noexcept = 0;

private:
    void refreshWhere(const std::function<bool(const StoreClient&)>& wanted);
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;
    std::vector<StoreClient*> m_clients;
    int m_depth = 0;
};
