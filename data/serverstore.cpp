#include "data/serverstore.h"

#include "data/errors.h"
#include "data/pgschema.h"
#include "data/pgstatement.h"
#include "data/storekeys.h"

#include <QSocketNotifier>
#include <QTimer>

#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

std::map<QString, std::weak_ptr<ServerStore>>& servers()
{
    static std::map<QString, std::weak_ptr<ServerStore>> stores;
    return stores;
}

/// A server column type as the schema check of the files reads declared types.
QString declaredType(const QString& serverType)
{
    if (serverType.startsWith(u"character"_s))
        return u"VARCHAR"_s;
    if (serverType == u"double precision"_s)
        return u"DOUBLE"_s;
    if (serverType == u"bytea"_s)
        return u"BLOB"_s;
    if (serverType == u"bigint"_s || serverType == u"integer"_s)
        return u"INTEGER"_s;
    return serverType.toUpper(); // text, date
}

} // namespace

std::shared_ptr<ServerStore> ServerStore::forAddress(const QString& uri)
{
    auto& all = servers();
    auto it = all.find(uri);
    if (it != all.end()) {
        if (auto s = it->second.lock())
            return s;
    }
    std::shared_ptr<ServerStore> s(new ServerStore(uri));
    all[uri] = s;
    return s;
}

ServerStore::ServerStore(const QString& uri)
    : m_uri(uri)
    , m_connection(std::make_unique<PgConnection>(uri))
    , m_listener(std::make_unique<QObject>())
{
    // The first program of this version on a server of an older one brings it up to date,
    // as a start does with the files.
    try {
        PgSchema::upgrade(*m_connection);
    } catch (const ServerError& e) {
        throw EngineError(u"Sunucudaki tablolar bu sürüme yükseltilemedi: "_s + e.message());
    }
    m_connection->exec(u"LISTEN "_s + pgQuoted(PgSchema::changeChannel()));
    // The socket tells of what arrives between statements; what arrived during one is read
    // by the timer within half a second.
    if (m_connection->socket() >= 0) {
        auto* notifier = new QSocketNotifier(qintptr(m_connection->socket()), QSocketNotifier::Read,
                                             m_listener.get());
        QObject::connect(notifier, &QSocketNotifier::activated, m_listener.get(),
                         [this] { takeChanges(); });
    }
    auto* timer = new QTimer(m_listener.get());
    QObject::connect(timer, &QTimer::timeout, m_listener.get(), [this] { takeChanges(); });
    timer->start(500);
}

void ServerStore::takeChanges()
{
    for (const PgConnection::Notification& n : m_connection->takeNotifications()) {
        if (!n.own && !m_changed.contains(n.payload))
            m_changed.append(n.payload);
    }
    if (m_changed.isEmpty() || depth() > 0)
        return;
    const QStringList changed = std::exchange(m_changed, {});
    refreshTables(changed);
}

ServerStore::~ServerStore()
{
    m_listener.reset();
    if (depth() > 0)
        m_connection->rollback();
    auto& all = servers();
    auto it = all.find(m_uri);
    if (it != all.end() && it->second.expired())
        all.erase(it);
}

QString ServerStore::attach(const QString&, const QString&, const QString&)
{
    return PgSchema::schemaName();
}

TableShape ServerStore::shape(const QString& attached, const TableSchema& schema,
                              const QString& label) const
{
    if (m_shapes.empty()) {
        // Every table of the schema at once, from the catalog (its information_schema views
        // take many times as long): the columns, then the first column of each index.
        try {
            const PgResult cols = m_connection->exec(
                u"SELECT c.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) "
                u"FROM pg_catalog.pg_attribute a "
                u"JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                u"JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                u"WHERE n.nspname = $1 AND c.relkind = 'r' AND a.attnum > 0 "
                u"AND NOT a.attisdropped ORDER BY c.relname, a.attnum"_s,
                {attached});
            for (int r = 0; r < cols.rows(); ++r)
                m_shapes[cols.text(r, 0)].columns.push_back(
                    {cols.text(r, 1), declaredType(cols.text(r, 2)), false});
            const PgResult idx = m_connection->exec(
                u"SELECT t.relname, a.attname, i.indisunique FROM pg_catalog.pg_index i "
                u"JOIN pg_catalog.pg_class t ON t.oid = i.indrelid "
                u"JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace "
                u"JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid AND a.attnum = i.indkey[0] "
                u"WHERE n.nspname = $1"_s,
                {attached});
            for (int r = 0; r < idx.rows(); ++r) {
                TableShape& t = m_shapes[idx.text(r, 0)];
                t.leading.append(idx.text(r, 1));
                if (idx.text(r, 2) == u"t"_s)
                    t.uniqueLeading.append(idx.text(r, 1));
            }
        } catch (const ServerError& e) {
            m_shapes.clear();
            throw EngineError(label + u": "_s + e.message());
        }
    }
    const auto it = m_shapes.find(schema.sqlName);
    if (it == m_shapes.end())
        throw EngineError(label + u" is not a table of Veltra (the server holds no table '"_s +
                          schema.sqlName + u"')"_s);
    TableShape out = it->second;
    const QString key = PgSchema::rowKey(schema);
    for (TableShape::Column& c : out.columns)
        c.key = c.name == key;
    return out;
}

Query ServerStore::query(const QString& sql, const QString& label) const
{
    return Query(std::make_unique<PgStatement>(*m_connection, sql, label));
}

QString ServerStore::errorText() const
{
    return u"the server gave no answer to a statement that always has one"_s;
}

QString ServerStore::rowKey(const TableSchema& schema) const
{
    return pgQuoted(PgSchema::rowKey(schema));
}

QString ServerStore::nullsFirst(bool descending) const
{
    return descending ? u" NULLS LAST"_s : u" NULLS FIRST"_s;
}

QString ServerStore::returningKey(const TableSchema& schema) const
{
    return u" RETURNING "_s + rowKey(schema);
}

QString ServerStore::kurus(const QString& expr) const
{
    return StoreKeys::kurusSql(expr, StoreKeys::Dialect::Postgres);
}

QString ServerStore::versionColumn() const
{
    return pgQuoted(PgSchema::versionColumn());
}

QString ServerStore::match(const QString& field) const
{
    // The server's function reads texts; any field is compared by its text, as on a file.
    return pgQuoted(PgSchema::schemaName()) + u".veltra_match(CAST("_s + field +
           u" AS text), :p, :f)"_s;
}

void ServerStore::beginLevel(int level)
{
    try {
        m_connection->exec(level == 0 ? u"BEGIN"_s : u"SAVEPOINT veltra_%1"_s.arg(level));
    } catch (const ServerError& e) {
        throw EngineError(u"Transaction: "_s + e.message());
    }
}

QString ServerStore::commitOutermost()
{
    try {
        m_connection->exec(u"COMMIT"_s);
        return {};
    } catch (const ServerError& e) {
        return e.message();
    }
}

void ServerStore::releaseLevel(int level)
{
    try {
        m_connection->exec(u"RELEASE SAVEPOINT veltra_%1"_s.arg(level));
    } catch (const ServerError& e) {
        throw EngineError(u"Transaction: "_s + e.message());
    }
}

void ServerStore::rollbackLevel(int level) noexcept
{
    try {
        if (level == 0)
            m_connection->rollback();
        else {
            m_connection->exec(u"ROLLBACK TO SAVEPOINT veltra_%1"_s.arg(level));
            m_connection->exec(u"RELEASE SAVEPOINT veltra_%1"_s.arg(level));
        }
    } catch (...) {
        // The connection is gone: the server rolls the transaction back itself.
    }
}
