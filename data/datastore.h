#pragma once

#include "data/query.h"
#include "data/schema.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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

    /// The directory may not be written: the cursors refuse every change.
    virtual bool readOnly() const = 0;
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
    void begin();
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
    /// The kuruş of an amount expression (blank as 0), rounded half away from zero.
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

protected:
    DataStore();
    /// BEGIN at level 0, a savepoint above; raises an EngineError.
    virtual void beginLevel(int level) = 0;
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
