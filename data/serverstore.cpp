/*
 * Keeps the program's tables on a PostgreSQL server through one connection per address, shared by
 * everyone who asks for that address. Constructing a store upgrades the tables, subscribes to
 * change notices and starts a timer; from then on the notifier and the timer feed takeChanges(),
 * which refreshes the tables others have written. A lost connection starts a chain of retries that
 * restores the subscription and the advisory locks before the store counts as connected again.
 * Whole tables are read through a server cursor and written in batches of many records. Both work
 * through the same connection and transaction levels as the store itself.
 */
#include "data/serverstore.h"

#include "data/errors.h"
#include "data/pgschema.h"
#include "data/pgstatement.h"
#include "data/storekeys.h"
#include "data/textfold.h"

#include <QSocketNotifier>
#include <QTimer>

#include <map>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The stores alive now, by the exact text of their address: two spellings of one server give two
// stores and two connections. The pointers are weak, so this map never keeps a connection open by
// itself.
std::map<QString, std::weak_ptr<ServerStore>>& servers()
{
    static std::map<QString, std::weak_ptr<ServerStore>> stores;
    return stores;
}

/// A server's error as the engine's.
[[noreturn]] void engineError(const ServerError& e, const QString& label)
{
    // 23505 is PostgreSQL's unique_violation. It becomes the bare "Key violation" without label or
    // server text, while every other error keeps the server's message behind the label.
    if (e.sqlState() == "23505")
        throw EngineError(u"Key violation"_s);
    throw EngineError(label + u": "_s + e.message());
}

/// A server column type as the schema check of the files reads declared types.
QString declaredType(const QString& serverType)
{
    // Matches by prefix because format_type writes the length too: "character varying(30)" and
    // "character(3)" both become VARCHAR.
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

// Hands out the living store of an address or makes one. The caller's pointer owns it: when the
// last one goes, the store is destroyed and the connection with it.
std::shared_ptr<ServerStore> ServerStore::forAddress(const QString& uri)
{
    auto& all = servers();
    auto it = all.find(uri);
    if (it != all.end()) {
        if (auto s = it->second.lock())
            return s;
    }
    std::shared_ptr<ServerStore> s(new ServerStore(uri));
    // Entered only once the constructor has succeeded, so a server that fails the upgrade leaves
    // no new store behind and the next call tries afresh.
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
        // Runs before the subscription and before any caller can use the store, so no statement
        // meets tables of an older version.
        PgSchema::upgrade(*m_connection);
    } catch (const ServerError& e) {
        throw EngineError(u"Sunucudaki tablolar bu sürüme yükseltilemedi: "_s + e.message());
    }
    listen();
    m_connection->onLost = [this] { connectionLost(); };
    // The timer and the callbacks have m_listener as parent or context, not the store, so deleting
    // that one object ends them all. Every half second takeChanges() collects the notices that the
    // socket did not announce and checks that the server is still there.
    auto* timer = new QTimer(m_listener.get());
    QObject::connect(timer, &QTimer::timeout, m_listener.get(), [this] { takeChanges(); });
    timer->start(500);
}

namespace {

// A lost connection keeps its own message, without the "Transaction" prefix, since the failure is
// not about the transaction.
EngineError transactionError(const ServerError& e)
{
    if (e.sqlState() == kConnectionLostState)
        return EngineError(e.message());
    return EngineError(u"Transaction: "_s + e.message());
}

} // namespace

// Subscribes the current session to the change channel. A subscription ends with its session, so
// this runs again after each reconnect, and the notifier is rebuilt because the new connection may
// have another socket.
void ServerStore::listen()
{
    m_connection->exec(u"LISTEN "_s + pgQuoted(PgSchema::changeChannel()));
    // The socket tells of what arrives between statements; what arrived during one is read
    // by the timer within half a second.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_connection->socket() >= 0) {
        m_notifier = new QSocketNotifier(qintptr(m_connection->socket()), QSocketNotifier::Read,
                                         m_listener.get());
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_listener.get(),
                         [this] { takeChanges(); });
    }
}

void ServerStore::connectionLost()
{
    // The loss can be noticed in several places, by the connection's onLost and by takeChanges().
    // Only the first report starts a chain of retries; without this check each report would start
    // one more.
    if (m_lost)
        return;
    m_lost = true;
    // The socket is gone with the connection.
    delete m_notifier;
    m_notifier = nullptr;
    m_retryPause = 500;
    QTimer::singleShot(m_retryPause, m_listener.get(), [this] { tryReconnect(); });
}

// One link of the retry chain: it either ends the loss or schedules the next try. The pauses run
// 500, 1000, 2000, 4000, 8000 and then 10000 ms, and a try put off by an open transaction
// lengthens the pause as well.
void ServerStore::tryReconnect()
{
    // Within a transaction (a message shown in the middle of a store) the next try waits.
    if (depth() == 0 && m_connection->reconnect()) {
        try {
            listen();
            // What this workstation keeps its own is held again by the new session.
            for (const qint64 key : m_held)
                m_connection->exec(u"SELECT pg_advisory_lock($1)"_s, {PgValue(key)});
            // Cleared only after the subscription and all the held locks are back. An error on the
            // way leaves m_lost set, so the chain goes on instead of leaving a session that holds
            // half of its locks.
            m_lost = false;
        } catch (const ServerError&) {
        }
    }
    if (!m_lost) {
        // What the others stored meanwhile is shown; edits stay as they were.
        refreshAll();
        return;
    }
    // A growing pause, up to ten seconds.
    m_retryPause = std::min(m_retryPause * 2, 10000);
    QTimer::singleShot(m_retryPause, m_listener.get(), [this] { tryReconnect(); });
}

bool ServerStore::connected() const
{
    return !m_lost;
}

// Gathers table names from the notices and refreshes those tables once no transaction is open.
// Notices of this connection's own writes are dropped, and a table named many times is refreshed
// once.
void ServerStore::takeChanges()
{
    if (m_lost)
        return;
    for (const PgConnection::Notification& n : m_connection->takeNotifications()) {
        if (!n.own && !m_changed.contains(n.payload))
            m_changed.append(n.payload);
    }
    // A server gone is noticed here too, between the user's actions: the connection is made
    // again before the next one needs it.
    if (!m_connection->alive()) {
        connectionLost();
        return;
    }
    // During a transaction the names stay in m_changed, and a later tick of the timer picks them
    // up after it ends.
    if (m_changed.isEmpty() || depth() > 0)
        return;
    // The list is emptied before the refresh, so names that arrive while the tables are being
    // refreshed start a new list and are not lost.
    const QStringList changed = std::exchange(m_changed, {});
    refreshTables(changed);
}

ServerStore::~ServerStore()
{
    // Goes first: it removes the timer, the notifier and any pending retry, whose callbacks use
    // this store, before anything else is taken down.
    m_listener.reset();
    if (depth() > 0)
        m_connection->rollback();
    auto& all = servers();
    auto it = all.find(m_uri);
    // Only a dead entry is removed. If a new store has already been registered for the same
    // address, its entry stays.
    if (it != all.end() && it->second.expired())
        all.erase(it);
}

// There is no file to attach: all tables live in one schema, so the arguments are ignored and the
// same name is returned for each. shape() takes this name as the schema to look in.
QString ServerStore::attach(const QString&, const QString&, const QString&)
{
    return PgSchema::schemaName();
}

bool ServerStore::holdsTables() const
{
    try {
        return PgSchema::holdsTables(*m_connection);
    } catch (const ServerError& e) {
        engineError(e, PgSchema::schemaName());
    }
}

void ServerStore::createTables()
{
    try {
        PgSchema::create(*m_connection);
    } catch (const ServerError& e) {
        engineError(e, PgSchema::schemaName());
    }
    // The shapes read before do not know the new tables; the next shape() call reads the catalog
    // again.
    m_shapes.clear();
}

QStringList ServerStore::structureProblems() const
{
    try {
        return PgSchema::problems(*m_connection);
    } catch (const ServerError& e) {
        engineError(e, PgSchema::schemaName());
    }
}

QStringList ServerStore::keyProblems() const
{
    try {
        return PgSchema::keyProblems(*m_connection);
    } catch (const ServerError& e) {
        engineError(e, PgSchema::schemaName());
    }
}

std::vector<std::pair<QString, QByteArray>> ServerStore::templates() const
{
    std::vector<std::pair<QString, QByteArray>> out;
    try {
        const PgResult r = m_connection->exec(u"SELECT name, content FROM "_s +
                                              PgSchema::qualified(PgSchema::templateTable()) +
                                              u" ORDER BY name"_s);
        for (int i = 0; i < r.rows(); ++i)
            out.emplace_back(r.text(i, 0), r.bytes(i, 1));
    } catch (const ServerError& e) {
        engineError(e, PgSchema::templateTable());
    }
    return out;
}

void ServerStore::addTemplate(const QString& name, const QByteArray& content)
{
    try {
        m_connection->exec(u"INSERT INTO "_s + PgSchema::qualified(PgSchema::templateTable()) +
                               u" (name, content) VALUES ($1, $2)"_s,
                           {name, content});
    } catch (const ServerError& e) {
        engineError(e, PgSchema::templateTable());
    }
}

QString ServerStore::attachTable(const TableSchema&)
{
    return PgSchema::schemaName();
}

namespace {

/// A server's value as the operations on whole tables pass it (see RecordValues).
QVariant serverValue(const PgResult& r, int row, int col, FieldKind kind)
{
    // NULL becomes an invalid QVariant, which pgValue() turns back into NULL, so a blank field
    // stays apart from 0 or an empty text.
    if (r.isNull(row, col))
        return {};
    switch (kind) {
    case FieldKind::Number:
        return r.number(row, col);
    case FieldKind::Counter:
        return r.integer(row, col);
    case FieldKind::Picture:
        return r.bytes(row, col);
    case FieldKind::Text:
    case FieldKind::Memo:
    case FieldKind::Date:
    case FieldKind::Calculated:
        break;
    }
    return r.text(row, col);
}

PgValue pgValue(const QVariant& v)
{
    // The reverse of serverValue(): the variant's own type decides what is sent, not the field's
    // kind. Texts and dates take the default branch and go as text; a variant that has a type but
    // is null goes as NULL.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return std::monostate{};
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return qint64(v.toLongLong());
    case QMetaType::QByteArray:
        return v.toByteArray();
    default:
        return v.isNull() ? PgValue(std::monostate{}) : PgValue(v.toString());
    }
}

/// Reads through a cursor of the server, a block at a time, inside a transaction: the
/// store's own when one runs, else one of the reader's.
class ServerReader final : public RecordReader
{
public:
    ServerReader(ServerStore& store, const QString& select, std::vector<FieldKind> kinds,
                 QString label)
        : m_store(store)
        , m_kinds(std::move(kinds))
        , m_label(std::move(label))
    {
        // Each reader gets a cursor name of its own, so several can be open in one transaction.
        static int made = 0;
        m_cursor = pgQuoted(u"veltra_read_%1"_s.arg(++made));
        // A cursor declared this way lives only inside a transaction. When the caller has none,
        // the reader opens one and end() closes it; a transaction of the caller's is left open.
        if (store.depth() == 0) {
            store.begin(true);
            m_ownTransaction = true;
        }
        try {
            store.connection().exec(u"DECLARE "_s + m_cursor + u" NO SCROLL CURSOR FOR "_s +
                                    select);
        } catch (const ServerError& e) {
            // The destructor does not run for an object whose constructor throws, so the
            // transaction begun above has to be ended here.
            end();
            engineError(e, m_label);
        }
    }
    ~ServerReader() override { end(); }
    ServerReader(const ServerReader&) = delete;
    ServerReader& operator=(const ServerReader&) = delete;

    // Steps to the next record and fetches a new block when the current one is used up. With 12000
    // records the blocks hold 5000, 5000 and 2000; the short third one sets m_done, which saves a
    // last empty fetch. With exactly 5000 records a second fetch returns nothing and ends the
    // reading.
    bool next() override
    {
        if (!m_block || ++m_row >= m_block->rows()) {
            if (m_done)
                return false;
            try {
                m_block.emplace(
                    m_store.connection().exec(u"FETCH FORWARD 5000 FROM "_s + m_cursor));
            } catch (const ServerError& e) {
                engineError(e, m_label);
            }
            m_row = 0;
            if (m_block->rows() < 5000)
                m_done = true;
            if (m_block->rows() == 0)
                return false;
        }
        m_values.clear();
        // Column 0 is the record's key, so the values start at column 1. The select must therefore
        // name the key first and then the fields in the order of the kinds.
        for (int i = 0; i < int(m_kinds.size()); ++i)
            m_values.append(serverValue(*m_block, m_row, i + 1, m_kinds[size_t(i)]));
        return true;
    }
    // Holds only after next() has returned true; before that there is no block to read from.
    qint64 key() const override { return m_block->integer(m_row, 0); }
    const RecordValues& values() const override { return m_values; }

private:
    // Closes the cursor and the reader's own transaction, once, however often it is called. It
    // runs from the destructor, so no error may leave it.
    void end() noexcept
    {
        if (m_ended)
            return;
        m_ended = true;
        try {
            m_store.connection().exec(u"CLOSE "_s + m_cursor);
        } catch (...) {
            // Not declared, or the transaction is gone: nothing is left open.
        }
        // Nothing was written, so the commit merely ends the transaction; if it fails, the
        // rollback brings the store's level back.
        if (m_ownTransaction) {
            try {
                m_store.commit();
            } catch (...) {
                m_store.rollback();
            }
        }
    }
    ServerStore& m_store;
    std::vector<FieldKind> m_kinds;
    QString m_label;
    QString m_cursor;
    bool m_ownTransaction = false;
    bool m_ended = false;
    bool m_done = false;
    std::optional<PgResult> m_block;
    int m_row = -1;
    RecordValues m_values;
};

/// Writes many records per statement: a server answers each statement across the network.
class ServerWriter final : public BulkWriter
{
public:
    ServerWriter(ServerStore& store, const TableSchema& schema, const QStringList& fields)
        : m_store(store)
        , m_schema(schema)
        , m_table(PgSchema::qualified(schema.sqlName))
        , m_key(PgSchema::rowKey(schema))
        , m_fields(fields)
    {
        for (const QString& f : fields)
            m_columns.append(pgQuoted(f));
        // The folded search keys go with their fields, as the cursor writes them.
        for (const QString& f : StoreKeys::foldedFields(schema)) {
            // A folded column is written only when its source field is among the written ones.
            // m_fold keeps the positions of those fields, and row() adds the folded values in the
            // same order as the columns here.
            const int at = int(fields.indexOf(f));
            if (at >= 0) {
                m_columns.append(pgQuoted(StoreKeys::foldedColumn(f)));
                m_fold.push_back(at);
            }
        }
    }

    void insert(const RecordValues& values) override { add(values, std::nullopt); }
    // A key given by hand does not move the server's sequence, so m_keyed is kept for finish() to
    // do that.
    void insertKeyed(qint64 key, const RecordValues& values) override
    {
        add(values, key);
        m_keyed = true;
    }
    // Sends the waiting inserts first, as the record to change may be one of them. The key is the
    // last parameter: with three columns they are $1 to $3 and the key is $4.
    void update(qint64 key, const RecordValues& values) override
    {
        flush();
        std::vector<PgValue> params = row(values);
        QStringList sets;
        for (int i = 0; i < m_columns.size(); ++i)
            sets.append(m_columns[i] + u" = $"_s + QString::number(i + 1));
        if (sets.isEmpty())
            return;
        params.push_back(key);
        run(u"UPDATE "_s + m_table + u" SET "_s + sets.join(u", "_s) + u" WHERE "_s +
                pgQuoted(m_key) + u" = $"_s + QString::number(params.size()),
            params);
    }
    // Must be called after the last record: a batch that is not full is otherwise never sent.
    // After keyed inserts it also moves the sequence. With a highest key of 42 the next record
    // gets 43; in an empty table m is NULL, so setval(1, false) makes the next one 1. The key
    // column is passed unquoted because pg_get_serial_sequence takes that name literally.
    void finish() override
    {
        flush();
        if (!m_keyed)
            return;
        // New records continue after the copied numbers (an empty table starts at 1).
        run(u"SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence($1, $2), "
            u"COALESCE(m, 1), m IS NOT NULL) FROM (SELECT max("_s +
                pgQuoted(m_key) + u") AS m FROM "_s + m_table + u") AS k"_s,
            {m_table, m_key});
    }

private:
    std::vector<PgValue> row(const RecordValues& values) const
    {
        std::vector<PgValue> out;
        for (int i = 0; i < m_fields.size(); ++i)
            out.push_back(pgValue(values.value(i)));
        for (int from : m_fold) {
            const QVariant& v = values.value(from);
            out.push_back(v.isNull() ? PgValue(std::monostate{})
                                     : PgValue(TextFold::fold(v.toString())));
        }
        return out;
    }
    // Queues one record and sends the batch when it is full. A statement has one column list, so a
    // change between records with and without a key sends what is waiting first.
    void add(const RecordValues& values, std::optional<qint64> key)
    {
        if (m_rows > 0 && m_pendingKeyed != key.has_value())
            flush();
        m_pendingKeyed = key.has_value();
        std::vector<PgValue> r = row(values);
        if (key)
            r.push_back(*key);
        m_width = int(r.size());
        for (PgValue& v : r)
            m_pending.push_back(std::move(v));
        // PostgreSQL takes at most 65535 parameters in a statement, so wide records make smaller
        // batches. With 20 values a record the limit is 500 records; with 200 it is 60000 / 200 =
        // 300.
        if (++m_rows >= qMin(500, 60000 / qMax(1, m_width)))
            flush();
    }
    void flush()
    {
        if (m_rows == 0)
            return;
        QStringList tuples;
        for (int r = 0; r < m_rows; ++r) {
            QStringList ps;
            // Parameters are numbered straight through the batch, as m_pending holds them: with a
            // width of 3 the second record takes $4, $5 and $6.
            for (int k = 0; k < m_width; ++k)
                ps.append(u'$' + QString::number(r * m_width + k + 1));
            tuples.append(u'(' + ps.join(u", "_s) + u')');
        }
        QStringList columns = m_columns;
        if (m_pendingKeyed)
            columns.append(pgQuoted(m_key));
        // The batch is emptied before it is sent, so a refused statement is not sent again by the
        // next flush.
        const std::vector<PgValue> params = std::exchange(m_pending, {});
        m_rows = 0;
        run(u"INSERT INTO "_s + m_table + u" ("_s + columns.join(u", "_s) + u") VALUES "_s +
                tuples.join(u", "_s),
            params);
    }
    void run(const QString& sql, const std::vector<PgValue>& params)
    {
        try {
            m_store.connection().exec(sql, params);
        } catch (const ServerError& e) {
            engineError(e, m_schema.sqlName);
        }
    }

    ServerStore& m_store;
    const TableSchema& m_schema;
    QString m_table;
    QString m_key;
    QStringList m_fields;
    QStringList m_columns;
    std::vector<int> m_fold;
    std::vector<PgValue> m_pending;
    int m_rows = 0;
    int m_width = 0;
    bool m_pendingKeyed = false;
    bool m_keyed = false;
};

} // namespace

// The reader keeps a reference to this store, so it must be gone before the store is.
std::unique_ptr<RecordReader> ServerStore::readRows(const QString& select,
                                                    const std::vector<FieldKind>& kinds,
                                                    const QString& label)
{
    return std::make_unique<ServerReader>(*this, select, kinds, label);
}

// The writer keeps references to the store and to the schema; both must outlive it.
std::unique_ptr<BulkWriter> ServerStore::bulkWriter(const TableSchema& schema,
                                                    const QStringList& fields)
{
    return std::make_unique<ServerWriter>(*this, schema, fields);
}

// Describes one table for the schema check. The first call reads all tables into m_shapes and
// later calls answer from there, so a change of the tables made elsewhere is not seen until the
// cache is cleared.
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
            // indkey[0] is the index's first column. It is 0 for an index led by an expression,
            // which matches no attribute, so such indexes are left out.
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
                // Only the first column is noted, even for a unique index over several: the field
                // leads a unique index but need not be unique alone.
                if (idx.text(r, 2) == u"t"_s)
                    t.uniqueLeading.append(idx.text(r, 1));
            }
        } catch (const ServerError& e) {
            // A half-filled cache would not be empty, and the next call would take it for
            // complete.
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
    // The catalog query marks no key, so the flag is set here on the copy that is returned; the
    // cached shape stays as it was read.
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

// PostgreSQL sorts NULL above every value and SQLite below. Saying it outright puts blanks first
// in ascending and last in descending order, as in the files.
QString ServerStore::nullsFirst(bool descending) const
{
    return descending ? u" NULLS LAST"_s : u" NULLS FIRST"_s;
}

// Appended to an INSERT, this brings back the new record's key in the same answer, without a
// second trip to the server.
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

// Level 0 is a real transaction and deeper levels are savepoints: level 1 runs SAVEPOINT veltra_1.
// The snapshot matters only at level 0, where REPEATABLE READ lets all statements see the same
// state of the data; a savepoint takes over the isolation of the transaction around it.
void ServerStore::beginLevel(int level, bool snapshot)
{
    try {
        m_connection->exec(level > 0  ? u"SAVEPOINT veltra_%1"_s.arg(level)
                           : snapshot ? u"BEGIN ISOLATION LEVEL REPEATABLE READ"_s
                                      : u"BEGIN"_s);
    } catch (const ServerError& e) {
        throw transactionError(e);
    }
}

// Returns an empty text on success and the server's message otherwise, instead of throwing. A
// message does not prove that nothing was stored: if the connection breaks after the server took
// the COMMIT, the records are kept although the answer is missing.
QString ServerStore::commitOutermost()
{
    try {
        m_connection->exec(u"COMMIT"_s);
        // For the tests: the server takes the commit and the answer is lost on the way.
        if (qEnvironmentVariable("VELTRA_TEST_LOSE_COMMIT_ANSWER") == u"1"_s) {
            qunsetenv("VELTRA_TEST_LOSE_COMMIT_ANSWER");
            m_connection->exec(u"SELECT pg_terminate_backend(pg_backend_pid())"_s);
        }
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
        throw transactionError(e);
    }
}

void ServerStore::rollbackLevel(int level) noexcept
{
    try {
        if (level == 0)
            m_connection->rollback();
        else {
            m_connection->exec(u"ROLLBACK TO SAVEPOINT veltra_%1"_s.arg(level));
            // ROLLBACK TO undoes the work but keeps the savepoint, so it is released too, and the
            // level is gone afterwards.
            m_connection->exec(u"RELEASE SAVEPOINT veltra_%1"_s.arg(level));
        }
    } catch (...) {
        // The connection is gone: the server rolls the transaction back itself.
    }
}

void ServerStore::lockNumbering()
{
    // One lock of the whole server for giving numbers: a workstation numbering its invoice
    // waits for the one before to commit, and then sees its number. (The two-number form:
    // the private numbers below are held with the one-number form, another space of locks.)
    try {
        // The lock belongs to the transaction and goes with its commit or rollback; there is no
        // unlock. It must be taken inside the transaction that stores the number, since outside
        // one it would end with this very statement.
        m_connection->exec(u"SELECT pg_advisory_xact_lock(7461, 626)"_s);
    } catch (const ServerError& e) {
        throw EngineError(u"Fatura.db: "_s + e.message());
    }
}

// Returned as a double, which is exact for whole numbers up to 2^53, so the cast to qint64 in
// holdPrivate() and the others gives the same key back.
double ServerStore::privateNumber()
{
    // A transaction number of the server: never given twice, whoever asks.
    try {
        return m_connection->exec(u"SELECT txid_current()::double precision"_s).number(0, 0);
    } catch (const ServerError& e) {
        throw EngineError(u"Kalems.db: "_s + e.message());
    }
}

// Marks the number as used by this workstation through an advisory lock of the session. Such a
// lock outlasts commits and rollbacks and ends with an unlock or with the session, so a program
// that dies leaves no number in use. PostgreSQL counts repeated locks of one key; the check of
// m_held keeps it at one, so one unlock frees it.
void ServerStore::holdPrivate(double number)
{
    const qint64 key = qint64(number);
    if (std::find(m_held.begin(), m_held.end(), key) != m_held.end())
        return;
    try {
        m_connection->exec(u"SELECT pg_advisory_lock($1)"_s, {PgValue(key)});
    } catch (const ServerError& e) {
        throw EngineError(u"Kalems.db: "_s + e.message());
    }
    // Noted only once the lock is held; tryReconnect() takes every key in this list again.
    m_held.push_back(key);
}

void ServerStore::releasePrivate(double number)
{
    const qint64 key = qint64(number);
    const auto it = std::find(m_held.begin(), m_held.end(), key);
    if (it == m_held.end())
        return;
    // Removed before the unlock, so that even if the connection fails there, a reconnect does not
    // take the lock again.
    m_held.erase(it);
    try {
        m_connection->exec(u"SELECT pg_advisory_unlock($1)"_s, {PgValue(key)});
    } catch (const ServerError&) {
        // A connection gone has let go of it already.
    }
}

bool ServerStore::privateInUse(double number)
{
    const qint64 key = qint64(number);
    // The own list has to be asked first: a session may take its own advisory lock again, so the
    // try below would succeed and report the number as free.
    if (std::find(m_held.begin(), m_held.end(), key) != m_held.end())
        return true;
    try {
        if (m_connection->exec(u"SELECT pg_try_advisory_lock($1)"_s, {PgValue(key)}).text(0, 0) !=
            u"t"_s)
            return true; // a workstation alive holds it
        // The try took the lock when it succeeded, so it is given back at once. The answer holds
        // only for this moment; another workstation may take the number right after.
        m_connection->exec(u"SELECT pg_advisory_unlock($1)"_s, {PgValue(key)});
        return false;
    } catch (const ServerError& e) {
        throw EngineError(u"Kalems.db: "_s + e.message());
    }
}
