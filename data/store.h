#pragma once

#include <QString>
#include <QStringList>

#include "data/datastore.h"

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class Table;

/// A prepared statement that finalizes itself.
class Stmt
{
public:
    Stmt() = default;
    explicit Stmt(sqlite3_stmt* s)
        : m_stmt(s)
    {}
    ~Stmt();
    Stmt(Stmt&& other) noexcept
        : m_stmt(other.m_stmt)
    {
        other.m_stmt = nullptr;
    }
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }
    void reset();
    void finalize();
    /// Gives the statement up without finalizing it.
    void release() { m_stmt = nullptr; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

/// One SQLite connection per data directory. Each table file is attached under its own schema
/// name, so that one transaction can span files: the first file opened is the main database,
/// which keeps commits across files atomic (rollback journal, not WAL).
class Store final : public DataStore
{
public:
    /// The store of a directory (canonical path), shared by every cursor on it.
    static std::shared_ptr<Store> forDirectory(const QString& canonicalDir);
    /// The store of a cursor on the table files; nullptr when the cursor is closed or on a
    /// server.
    static std::shared_ptr<Store> of(const Table* table);
    ~Store() override;

    sqlite3* db() const { return m_db; }
    QString directory() const { return m_dir; }
    /// The directory or one of its tables may not be written: files open read-only and the
    /// cursors refuse every change (decided when the store is made).
    bool readOnly() const override { return m_readOnly; }

    /// Attaches the file (or finds it attached) and returns its schema name. Raises an
    /// EngineError naming `label` when the file cannot be opened or is not a database.
    QString attach(const QString& path, const QString& label,
                   const QString& preferredName) override;
    TableShape shape(const QString& attached, const TableSchema& schema,
                     const QString& label) const override;
    QString labelOf(const TableSchema& schema) const override { return schema.fileName; }
    /// Attaches the table's file, found in the directory without regard to letter case.
    QString attachTable(const TableSchema& schema) override;
    std::unique_ptr<BulkWriter> bulkWriter(const TableSchema& schema,
                                           const QStringList& fields) override;

    /// For a bulk load into files no one else writes meanwhile: no flush to disk at commit and
    /// a large page cache, on every file attached now or later. Off gives the usual settings
    /// back; a crash while it is on may leave the files torn.
    void setBulkLoad(bool on);
    /// A large page cache on one attached file for the time of a bulk writer (see
    /// DataStore::bulkWriter), off the usual one.
    void setLoadCache(const QString& attached, bool on);
    bool bulkLoad() const { return m_bulkLoad; }

    Stmt prepare(const QString& sql, const QString& label) const;
    Query query(const QString& sql, const QString& label) const override;
    void exec(const QString& sql, const QString& label) const;
    QString errorText() const override;

    QString rowKey(const TableSchema&) const override { return QStringLiteral("rowid"); }
    QString nullsFirst(bool) const override { return {}; }
    bool readsAsItSteps() const override { return true; }
    bool unaryPlusKeepsOffIndex() const override { return true; }
    QString returningKey(const TableSchema&) const override { return {}; }
    QString kurus(const QString& expr) const override;
    QString versionColumn() const override { return {}; }
    QString match(const QString& field) const override
    {
        return QStringLiteral("veltra_match(") + field + QStringLiteral(", :p, :f)");
    }

protected:
    void beginLevel(int level, bool snapshot) override;
    std::unique_ptr<RecordReader> readRows(const QString& select,
                                           const std::vector<FieldKind>& kinds,
                                           const QString& label) override;
    bool speaksPostgres() const override { return false; }
    QString commitOutermost() override;
    void releaseLevel(int level) override;
    void rollbackLevel(int level) noexcept override;

private:
    explicit Store(const QString& dir);
    QString filePragmas(const QString& name) const;
    QString m_dir;
    bool m_readOnly = false;
    bool m_bulkLoad = false;
    sqlite3* m_db = nullptr;
    struct Attached
    {
        QString path;
        QString name;
    };
    std::vector<Attached> m_attached;
};

/// Registers Veltra's SQL function for filters on a connection (veltra_match), for the
/// program's own statements only: nothing a file holds calls it, so any SQLite client reads and
/// writes the files.
void registerSqlFunctions(sqlite3* db);

/// A name quoted for SQL ("Fatura", "a""b").
QString sqlQuoted(const QString& name);

/// A URI that opens an existing file and never creates one; `mode` is "rw" or "ro".
QByteArray fileUri(const QString& path, const char* mode = "rw");
