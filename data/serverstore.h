#pragma once

#include "data/datastore.h"
#include "data/pgconnection.h"

#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QObject;
class QSocketNotifier;

/// The cursors' store on a database server: the six tables in the server schema, reached
/// through one connection shared by every cursor of the program on that server.
class ServerStore final : public DataStore
{
public:
    /// The store of a server address, shared by every cursor on it. Raises a ServerError when
    /// the server cannot be reached, a ServerConfigError when the address cannot be used.
    static std::shared_ptr<ServerStore> forAddress(const QString& uri);
    ~ServerStore() override;

    const PgConnection& connection() const { return *m_connection; }

    // --- the server's own operations (inside the store's transaction where one runs) --------
    /// Whether the database holds any of Veltra's tables.
    bool holdsTables() const;
    /// Makes the tables, empty (PgSchema::create).
    void createTables();
    /// What is wrong with the tables' structure (PgSchema::problems) and the records whose
    /// search key is not their text folded (PgSchema::keyProblems).
    QStringList structureProblems() const;
    QStringList keyProblems() const;
    /// The report templates the server keeps: name and content, by name.
    std::vector<std::pair<QString, QByteArray>> templates() const;
    /// Adds a template (a name the server does not hold yet).
    void addTemplate(const QString& name, const QByteArray& content);

    bool readOnly() const override { return false; }
    /// Every table lives in the one server schema.
    QString attach(const QString& path, const QString& label,
                   const QString& preferredName) override;
    TableShape shape(const QString& attached, const TableSchema& schema,
                     const QString& label) const override;
    QString labelOf(const TableSchema& schema) const override { return schema.sqlName; }
    QString attachTable(const TableSchema& schema) override;
    std::unique_ptr<BulkWriter> bulkWriter(const TableSchema& schema,
                                           const QStringList& fields) override;
    Query query(const QString& sql, const QString& label) const override;
    QString errorText() const override;

    QString rowKey(const TableSchema& schema) const override;
    QString nullsFirst(bool descending) const override;
    bool readsAsItSteps() const override { return false; }
    bool unaryPlusKeepsOffIndex() const override { return false; }
    QString returningKey(const TableSchema& schema) const override;
    QString kurus(const QString& expr) const override;
    QString match(const QString& field) const override;
    QString versionColumn() const override;
    void lockNumbering() override;
    double privateNumber() override;
    void holdPrivate(double number) override;
    void releasePrivate(double number) override;
    bool privateInUse(double number) override;
    /// False from a lost connection until the store is connected again (it tries by itself,
    /// with a growing pause).
    bool connected() const;

protected:
    void beginLevel(int level, bool snapshot) override;
    std::unique_ptr<RecordReader> readRows(const QString& select,
                                           const std::vector<FieldKind>& kinds,
                                           const QString& label) override;
    bool speaksPostgres() const override { return true; }
    QString commitOutermost() override;
    void releaseLevel(int level) override;
    void rollbackLevel(int level) noexcept override;

private:
    explicit ServerStore(const QString& uri);
    /// What other workstations changed: the cursors on those tables read them again, unless
    /// a transaction runs (then after it).
    void takeChanges();
    void listen();
    void connectionLost();
    void tryReconnect();
    QString m_uri;
    std::unique_ptr<PgConnection> m_connection;
    QStringList m_changed;
    /// The tables as the server holds them, by name, read once.
    mutable std::map<QString, TableShape> m_shapes;
    std::unique_ptr<QObject> m_listener; ///< the socket notifier and the timer
    QSocketNotifier* m_notifier = nullptr;
    bool m_lost = false;
    int m_retryPause = 500;
    /// The private numbers this workstation holds (see holdPrivate).
    std::vector<qint64> m_held;
};
