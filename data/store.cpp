/*
 * Keeps tables in SQLite files of one directory, reached through a single connection: the first
 * file attached opens it as "main" and later ones join by ATTACH, so one transaction can span
 * them. Stores are shared per directory through a registry of weak pointers. attach() has to come
 * first, as it opens the connection and gives the name that qualifies a table in SQL. Cursors then
 * work through query(), operations on whole tables through FileReader and FileWriter. Transactions
 * nest by level: 0 is BEGIN, deeper ones are savepoints.
 */
#include "data/store.h"

#include "data/datadir.h"
#include "data/errors.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "data/textfold.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <map>
#include <optional>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

// --- Stmt --------------------------------------------------------------------------------

Stmt::~Stmt()
{
    finalize();
}

Stmt& Stmt::operator=(Stmt&& other) noexcept
{
    if (this != &other) {
        finalize();
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

void Stmt::reset()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

void Stmt::finalize()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

// --- the cursor's statements on SQLite -----------------------------------------------------

namespace {

class SqliteStatement final : public StoreStatement
{
public:
    SqliteStatement(sqlite3_stmt* s, QString label)
        : m_s(s)
        , m_label(std::move(label))
    {}
    ~SqliteStatement() override { sqlite3_finalize(m_s); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    int param(const char* name) const override { return sqlite3_bind_parameter_index(m_s, name); }
    void bindNull(int i) override { sqlite3_bind_null(m_s, i); }
    void bindInt64(int i, qint64 v) override { sqlite3_bind_int64(m_s, i, v); }
    void bindDouble(int i, double v) override { sqlite3_bind_double(m_s, i, v); }
    void bindText(int i, QByteArrayView utf8) override
    {
        // A null pointer would make SQLite bind NULL, so an empty view without data passes "" and
        // stays an empty text. SQLITE_TRANSIENT has SQLite copy the bytes, so the view need not
        // outlive the call.
        sqlite3_bind_text(m_s, i, utf8.data() ? utf8.data() : "", int(utf8.size()),
                          SQLITE_TRANSIENT);
    }
    void bindBlob(int i, QByteArrayView bytes) override
    {
        sqlite3_bind_blob(m_s, i, bytes.data() ? bytes.data() : "", int(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    void bindColumnOf(int i, StoreStatement& other, int col) override
    {
        // The value passes over with its storage type. `other` has to be a SqliteStatement too, as
        // the cast is unchecked, and must stand on a row.
        sqlite3_bind_value(m_s, i,
                           sqlite3_column_value(static_cast<SqliteStatement&>(other).m_s, col));
    }
    void clearBindings() override { sqlite3_clear_bindings(m_s); }

    bool next() override
    {
        const int rc = sqlite3_step(m_s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        sqlite3* db = sqlite3_db_handle(m_s);
        // Code and message belong to the connection, so both are read before another call on it
        // can replace them. A duplicate key gets a fixed text without the label.
        const int code = sqlite3_extended_errcode(db);
        const QString text = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(m_s);
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw EngineError(u"Key violation"_s);
        throw EngineError(m_label + u": "_s + text);
    }
    void rewind() override { sqlite3_reset(m_s); }

    bool isNull(int col) override { return sqlite3_column_type(m_s, col) == SQLITE_NULL; }
    qint64 int64(int col) override { return sqlite3_column_int64(m_s, col); }
    double real(int col) override { return sqlite3_column_double(m_s, col); }
    // The view points into SQLite's memory and ends with the next step or rewind. The text is
    // fetched before its length, because fetching may convert the value and change the byte count.
    QByteArrayView text(int col) override
    {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_s, col));
        return QByteArrayView(t, t ? sqlite3_column_bytes(m_s, col) : 0);
    }
    QByteArrayView blob(int col) override
    {
        const auto* b = static_cast<const char*>(sqlite3_column_blob(m_s, col));
        return QByteArrayView(b, b ? sqlite3_column_bytes(m_s, col) : 0);
    }

    qint64 insertedKey() const override
    {
        // Kept per connection, not per statement: read it right after the insert, before another
        // statement of the store inserts a row.
        return sqlite3_last_insert_rowid(sqlite3_db_handle(m_s));
    }
    qint64 changes() const override { return sqlite3_changes64(sqlite3_db_handle(m_s)); }

private:
    sqlite3_stmt* m_s;
    QString m_label;
};

} // namespace

// --- Store -------------------------------------------------------------------------------

namespace {

std::map<QString, std::weak_ptr<Store>>& registry()
{
    static std::map<QString, std::weak_ptr<Store>> stores;
    return stores;
}

} // namespace

QString sqlQuoted(const QString& name)
{
    return u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
}

QByteArray fileUri(const QString& path, const char* mode)
{
    // Encoding keeps ? and # in a path from being read as parts of the URI: /d/a?b.db in mode ro
    // gives file:/d/a%3Fb.db?mode=ro. Neither ro nor rw creates a missing file.
    return "file:" + QUrl::toPercentEncoding(path, "/") + "?mode=" + mode;
}

// The directory string is the key, so it has to be canonical: two spellings of one directory would
// give two stores. An expired entry is overwritten with the new store.
std::shared_ptr<Store> Store::forDirectory(const QString& canonicalDir)
{
    auto& stores = registry();
    auto it = stores.find(canonicalDir);
    if (it != stores.end()) {
        if (auto s = it->second.lock())
            return s;
    }
    std::shared_ptr<Store> s(new Store(canonicalDir));
    stores[canonicalDir] = s;
    return s;
}

std::shared_ptr<Store> Store::of(const Table* table)
{
    for (auto& [dir, weak] : registry()) {
        if (auto s = weak.lock()) {
            if (s->hasClient(table))
                return s;
        }
    }
    return nullptr;
}

Store::Store(const QString& dir)
    : m_dir(dir)
    , m_readOnly(!isDataDirectoryWritable(dir))
{}

Store::~Store()
{
    if (m_db) {
        // sqlite3_close_v2 keeps the connection alive while statements on it remain, so an open
        // transaction is ended explicitly first and its locks do not linger.
        if (depth() > 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
    auto& stores = registry();
    auto it = stores.find(m_dir);
    // The last shared pointer is gone by now, so this store's own entry has expired. A living
    // entry belongs to a newer store for the same directory and stays.
    if (it != stores.end() && it->second.expired())
        stores.erase(it);
}

QString Store::errorText() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : u"out of memory"_s;
}

Stmt Store::prepare(const QString& sql, const QString& label) const
{
    sqlite3_stmt* s = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &s,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        fail(label);
    }
    return Stmt(s);
}

Query Store::query(const QString& sql, const QString& label) const
{
    Stmt s = prepare(sql, label);
    sqlite3_stmt* raw = s.get();
    s.release();
    return Query(std::make_unique<SqliteStatement>(raw, label));
}

void Store::exec(const QString& sql, const QString& label) const
{
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(label);
}

QString Store::attach(const QString& path, const QString& label, const QString& preferredName)
{
    for (const Attached& a : m_attached) {
        if (a.path == path)
            return a.name;
    }
    const QString notDatabase = label + u" is not a table (not a database file)"_s;
    QString name;
    if (!m_db) {
        const int rc = sqlite3_open_v2(fileUri(path, m_readOnly ? "ro" : "rw").constData(), &m_db,
                                       (m_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                                           SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            const QString msg = errorText();
            // A failed open can still leave a handle that has to be closed, and the message must
            // be read from it first. With m_db null again, the next attach() starts over.
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            throw EngineError(label + u": "_s + msg);
        }
        // From here on sqlite3_errcode() gives extended codes too, which is why the primary code
        // is cut out with 0xFF below: 526 (14 + 2 * 256) gives 14.
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, 5000);
        registerSqlFunctions(m_db);
        name = u"main"_s;
    } else {
        // SQLite compares schema names without letter case. With "items" and "ITEMS2" taken, the
        // loop passes items and items2 and ends at items3.
        auto taken = [&](const QString& n) {
            return std::any_of(m_attached.begin(), m_attached.end(), [&](const Attached& a) {
                return a.name.compare(n, Qt::CaseInsensitive) == 0;
            });
        };
        name = preferredName;
        for (int n = 2; taken(name); ++n)
            name = preferredName + QString::number(n);
        Stmt st = prepare(u"ATTACH ?1 AS "_s + sqlQuoted(name), label);
        const QByteArray uri = fileUri(path, m_readOnly ? "ro" : "rw");
        sqlite3_bind_text(st.get(), 1, uri.constData(), int(uri.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st.get()) != SQLITE_DONE) {
            const int code = sqlite3_errcode(m_db);
            const QString msg = errorText();
            if ((code & 0xFF) == SQLITE_NOTADB)
                throw EngineError(notDatabase);
            throw EngineError(label + u": "_s + msg);
        }
    }
    // A file that is not a database only shows it when its first page is read.
    const QString q = sqlQuoted(name);
    const int rc = sqlite3_exec(
        m_db, (u"SELECT count(*) FROM "_s + q + u".sqlite_master"_s).toUtf8().constData(), nullptr,
        nullptr, nullptr);
    if (rc == SQLITE_OK) {
        const QString pragmas = u"PRAGMA %1.journal_mode=DELETE; "_s.arg(q) + filePragmas(q);
        if (sqlite3_exec(m_db, pragmas.toUtf8().constData(), nullptr, nullptr, nullptr) ==
            SQLITE_OK) {
            m_attached.push_back({path, name});
            return name;
        }
    }
    // Read before the close or DETACH below, which could replace the connection's error.
    const int code = sqlite3_extended_errcode(m_db);
    const QString msg = errorText();
    if (name == u"main"_s) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    } else {
        sqlite3_exec(m_db, (u"DETACH "_s + q).toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    if ((code & 0xFF) == SQLITE_NOTADB)
        throw EngineError(notDatabase);
    throw EngineError(label + u": "_s + msg);
}

// A negative cache_size counts KiB: -8192 is 8 MiB, -65536 is 64 MiB. With synchronous off, a
// power failure during a bulk load can damage the file.
QString Store::filePragmas(const QString& name) const
{
    // Rollback journal and full sync: each commit is atomic across the attached files.
    if (!m_bulkLoad)
        return u"PRAGMA %1.synchronous=FULL; PRAGMA %1.cache_size=-8192;"_s.arg(name);
    return u"PRAGMA %1.synchronous=OFF; PRAGMA %1.cache_size=-65536;"_s.arg(name);
}

void Store::setLoadCache(const QString& attached, bool on)
{
    // A load fills many pages at once: held in memory until its commit, they are written once.
    exec(u"PRAGMA %1.cache_size=%2"_s.arg(sqlQuoted(attached),
                                          on || m_bulkLoad ? u"-65536"_s : u"-8192"_s),
         attached);
}

// Changes the files attached now; later ones get the setting in attach(). SQLite refuses to change
// synchronous inside a transaction, so this has to be called outside one.
void Store::setBulkLoad(bool on)
{
    m_bulkLoad = on;
    for (const Attached& a : m_attached)
        exec(filePragmas(sqlQuoted(a.name)), a.path);
}

// BEGIN is deferred: no file is locked before the first read or write. Level 2 becomes SAVEPOINT
// veltra_2, a name that releaseLevel() and rollbackLevel() rebuild from the same number.
void Store::beginLevel(int level, bool)
{
    exec(level == 0 ? u"BEGIN"_s : u"SAVEPOINT veltra_%1"_s.arg(level), u"Transaction"_s);
}

// Empty means committed. With an error text the transaction may still be open, for instance when
// another connection's read lock blocked the commit, and has to be retried or rolled back.
QString Store::commitOutermost()
{
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    return errorText();
}

void Store::releaseLevel(int level)
{
    exec(u"RELEASE veltra_%1"_s.arg(level), u"Transaction"_s);
}

// ROLLBACK TO undoes the changes but leaves the savepoint in place, so RELEASE removes it. Results
// are ignored: nothing may be thrown out of a noexcept method.
void Store::rollbackLevel(int level) noexcept
{
    if (level == 0) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const QByteArray sp = "veltra_" + QByteArray::number(level);
        sqlite3_exec(m_db, ("ROLLBACK TO " + sp + "; RELEASE " + sp).constData(), nullptr, nullptr,
                     nullptr);
    }
}

QString Store::kurus(const QString& expr) const
{
    return StoreKeys::kurusSql(expr, StoreKeys::Dialect::Sqlite);
}

// Reads the structure from the file itself: the columns, and those by which an index or the rowid
// can deliver rows in order. `uniqueLeading` takes the first column of a unique index, which may
// go on with further columns.
TableShape Store::shape(const QString& attached, const TableSchema& schema,
                        const QString& label) const
{
    const QString schemaName = sqlQuoted(attached);
    TableShape out;
    {
        Query st = query(u"SELECT name FROM "_s + schemaName +
                             u".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"_s,
                         label);
        st->bindText(1, schema.sqlName.toUtf8());
        if (!st->next())
            throw EngineError(label + u" is not a table of Veltra (it holds no table '"_s +
                              schema.sqlName + u"')"_s);
    }
    {
        Query st =
            query(u"PRAGMA "_s + schemaName + u".table_info("_s + sqlQuoted(schema.sqlName) + u')',
                  label);
        while (st->next()) {
            TableShape::Column c{QString::fromUtf8(st->text(1)), QString::fromUtf8(st->text(2)),
                                 false};
            // An INTEGER PRIMARY KEY is the rowid itself.
            c.key = st->int64(5) != 0 &&
                    c.type.trimmed().compare(u"INTEGER"_s, Qt::CaseInsensitive) == 0;
            // index_list does not show the rowid, which is ordered and unique without an index, so
            // it is entered here.
            if (c.key) {
                out.leading.append(c.name);
                out.uniqueLeading.append(c.name);
            }
            out.columns.push_back(c);
        }
    }
    Query list = query(
        u"PRAGMA "_s + schemaName + u".index_list("_s + sqlQuoted(schema.sqlName) + u')', label);
    std::vector<std::pair<QString, bool>> indexes;
    while (list->next())
        indexes.emplace_back(QString::fromUtf8(list->text(1)), list->int64(2) != 0);
    for (const auto& [name, unique] : indexes) {
        // index_xinfo gives the column's name in 2 (null for an expression), the descending flag
        // in 3 and the key flag in 5. Only its first row is read: an index on (code, day) adds
        // code alone.
        Query info =
            query(u"PRAGMA "_s + schemaName + u".index_xinfo("_s + sqlQuoted(name) + u')', label);
        // The first key column (seqno 0), ascending.
        if (info->next() && info->int64(5) != 0 && !info->isNull(2) && info->int64(3) == 0) {
            const QString col = QString::fromUtf8(info->text(2));
            out.leading.append(col);
            if (unique)
                out.uniqueLeading.append(col);
        }
    }
    out.sumsKept = StoreKeys::sumsKept(m_db, attached, schema);
    return out;
}

// --- operations on whole tables ----------------------------------------------------------

QString Store::attachTable(const TableSchema& schema)
{
    // The name on disk may differ in letter case. The canonical path lets attach() recognise one
    // file reached by two spellings.
    const QString path = findFileNoCase(m_dir, schema.fileName);
    if (path.isEmpty())
        throw EngineError(u"Table does not exist: "_s + schema.fileName);
    return attach(QFileInfo(path).canonicalFilePath(), schema.fileName, schema.sqlName);
}

namespace {

QString textOf(sqlite3_stmt* s, int col)
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return t ? QString::fromUtf8(t, sqlite3_column_bytes(s, col)) : QString();
}

/// A value of a file as the operations on whole tables pass it (see RecordValues).
QVariant fileValue(sqlite3_stmt* s, int col, FieldKind kind)
{
    // Read before any column call that could convert the value, since the type is undefined after
    // a conversion.
    const int type = sqlite3_column_type(s, col);
    if (type == SQLITE_NULL)
        return {};
    switch (kind) {
    case FieldKind::Number:
        // A value whose stored type does not fit the field leaves the switch and passes in its own
        // form: the text "abc" in a Number stays text, 2.5 in a Counter becomes the text "2.5".
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return sqlite3_column_double(s, col);
        break;
    case FieldKind::Counter:
        if (type == SQLITE_INTEGER)
            return qint64(sqlite3_column_int64(s, col));
        break;
    case FieldKind::Picture: {
        // For an empty blob SQLite returns a null pointer; "" then gives an array that is empty
        // but not null, which keeps it apart from a blank.
        const auto* b = static_cast<const char*>(sqlite3_column_blob(s, col));
        return QByteArray(b ? b : "", sqlite3_column_bytes(s, col));
    }
    case FieldKind::Text:
    case FieldKind::Memo:
    case FieldKind::Date:
    case FieldKind::Calculated:
        return textOf(s, col);
    }
    if (type == SQLITE_BLOB) {
        const auto* b = static_cast<const char*>(sqlite3_column_blob(s, col));
        return QByteArray(b ? b : "", sqlite3_column_bytes(s, col));
    }
    return textOf(s, col);
}

// Column 0 of the select must be the key, followed by one column per kind in the same order.
// values() holds the current row until next() is called again.
class FileReader final : public RecordReader
{
public:
    FileReader(Stmt stmt, std::vector<FieldKind> kinds, QString label)
        : m_stmt(std::move(stmt))
        , m_kinds(std::move(kinds))
        , m_label(std::move(label))
    {}
    bool next() override
    {
        sqlite3_stmt* s = m_stmt.get();
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE)
            return false;
        if (rc != SQLITE_ROW)
            throw EngineError(m_label + u": "_s +
                              QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))));
        m_key = sqlite3_column_int64(s, 0);
        m_values.clear();
        for (int i = 0; i < int(m_kinds.size()); ++i)
            m_values.append(fileValue(s, i + 1, m_kinds[size_t(i)]));
        return true;
    }
    qint64 key() const override { return m_key; }
    const RecordValues& values() const override { return m_values; }

private:
    Stmt m_stmt;
    std::vector<FieldKind> m_kinds;
    QString m_label;
    qint64 m_key = 0;
    RecordValues m_values;
};

/// Binds an operation's value (see RecordValues).
void bindVariant(sqlite3_stmt* s, int i, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        sqlite3_bind_null(s, i);
        return;
    case QMetaType::Double:
        sqlite3_bind_double(s, i, v.toDouble());
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
        sqlite3_bind_int64(s, i, v.toLongLong());
        return;
    case QMetaType::QByteArray: {
        // An empty picture stays an empty blob, not a blank.
        const QByteArray b = v.toByteArray();
        if (b.isEmpty())
            sqlite3_bind_zeroblob(s, i, 0);
        else
            sqlite3_bind_blob(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QString: {
        // The text stays alive in `v` until the statement has run: no copy.
        const auto* t = static_cast<const QString*>(v.constData());
        sqlite3_bind_text16(s, i, t->utf16(), int(t->size() * 2), SQLITE_STATIC);
        return;
    }
    default: {
        if (v.isNull()) {
            sqlite3_bind_null(s, i);
            return;
        }
        // These bytes are local to the branch, so SQLite has to copy them.
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    }
    }
}

// Writes rows of one table with statements prepared once; values come in the order of the
// constructor's fields. The store and the schema are held by reference and must outlive the
// writer. finish() has to be called after the last row, as the destructor does not resume what was
// suspended.
class FileWriter final : public BulkWriter
{
public:
    FileWriter(Store& store, const TableSchema& schema, const QStringList& fields)
        : m_store(store)
        , m_schema(schema)
        , m_label(schema.fileName)
        , m_attached(store.attachTable(schema))
    {
        refuseWhenReadOnly(store);
        sqlite3* db = store.db();
        // A file without the search keys (not upgraded yet) gets none here.
        const bool keys = !StoreKeys::missing(db, m_attached, schema);
        QStringList columns;
        // With fields CODE and NAME, NAME having a search key, m_fold becomes -1, -1, 1 and three
        // columns are written: both values, then the key folded from field 1.
        for (const QString& f : fields) {
            columns.append(sqlQuoted(f));
            m_fold.push_back(-1);
        }
        for (const QString& f : StoreKeys::foldedFields(schema)) {
            // A key is written only along with its field, so an update that leaves the field out
            // does not touch its key.
            const int at = int(fields.indexOf(f));
            if (keys && at >= 0) {
                columns.append(sqlQuoted(StoreKeys::foldedColumn(f)));
                m_fold.push_back(at);
            }
        }
        m_suspended = StoreKeys::suspend(db, m_attached, schema, m_label);
        store.setLoadCache(m_attached, true);
        const QString table = sqlQuoted(m_attached) + u'.' + sqlQuoted(schema.sqlName);
        QStringList marks, sets;
        for (int i = 0; i < columns.size(); ++i) {
            marks.append(u'?' + QString::number(i + 1));
            sets.append(columns[i] + u" = ?"_s + QString::number(i + 1));
        }
        // The row's key takes the number after the last column, ?4 for three columns; m_keyColumn
        // holds the same number for write().
        const QString keyMark = u'?' + QString::number(columns.size() + 1);
        m_insert = store.prepare(u"INSERT INTO "_s + table + u" ("_s + columns.join(u", "_s) +
                                     u") VALUES ("_s + marks.join(u", "_s) + u')',
                                 m_label);
        m_insertKeyed =
            store.prepare(u"INSERT INTO "_s + table + u" ("_s +
                              (columns + QStringList{u"rowid"_s}).join(u", "_s) + u") VALUES ("_s +
                              (marks + QStringList{keyMark}).join(u", "_s) + u')',
                          m_label);
        // Without columns the SET list would be empty and not valid SQL, so m_update stays empty
        // and update() does nothing.
        if (!sets.isEmpty())
            m_update = store.prepare(u"UPDATE "_s + table + u" SET "_s + sets.join(u", "_s) +
                                         u" WHERE rowid = "_s + keyMark,
                                     m_label);
        m_keyColumn = int(columns.size()) + 1;
    }

    void insert(const RecordValues& values) override { write(m_insert, values, std::nullopt); }
    void insertKeyed(qint64 key, const RecordValues& values) override
    {
        write(m_insertKeyed, values, key);
    }
    void update(qint64 key, const RecordValues& values) override
    {
        if (m_update)
            write(m_update, values, key);
    }
    ~FileWriter() override
    {
        try {
            m_store.setLoadCache(m_attached, false);
        } catch (const EngineError&) {
            // The cache only: the file is as the transaction leaves it.
        }
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    void finish() override
    {
        // The flag is cleared only once resume() has returned; a further call then does nothing.
        if (m_suspended)
            StoreKeys::resume(m_store.db(), m_attached, m_schema, m_label);
        m_suspended = false;
    }

private:
    void write(const Stmt& st, const RecordValues& values, std::optional<qint64> key)
    {
        sqlite3_stmt* s = st.get();
        const QVariant blank;
        auto valueAt = [&](int i) -> const QVariant& {
            // A row shorter than the field list has its missing values written as blanks.
            return i < values.size() ? values.at(i) : blank;
        };
        // The folded keys live here until the statement has run.
        m_folded.clear();
        // Two passes, because bindVariant() binds text without copying it: the keys are all
        // collected before one is bound, so m_folded no longer grows while SQLite points at its
        // texts. With m_fold -1, -1, 1 the first pass binds ?1 and ?2 and folds value 1; the
        // second binds ?3 from m_folded[0].
        for (int i = 0; i < int(m_fold.size()); ++i) {
            const int from = m_fold[size_t(i)];
            if (from < 0) {
                bindVariant(s, i + 1, valueAt(i));
                continue;
            }
            const QVariant& v = valueAt(from);
            m_folded.push_back(v.isNull() ? QVariant() : QVariant(TextFold::fold(v.toString())));
        }
        for (int i = 0, k = 0; i < int(m_fold.size()); ++i) {
            if (m_fold[size_t(i)] >= 0)
                bindVariant(s, i + 1, m_folded[size_t(k++)]);
        }
        if (key)
            sqlite3_bind_int64(s, m_keyColumn, *key);
        const int rc = sqlite3_step(s);
        // The reset readies the statement for the next row and leaves the step's error on the
        // connection, where it is read below.
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) {
            const int code = sqlite3_extended_errcode(m_store.db());
            if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
                throw EngineError(u"Key violation"_s);
            m_store.fail(m_label);
        }
    }

    Store& m_store;
    const TableSchema& m_schema;
    QString m_label;
    QString m_attached;
    std::vector<int> m_fold; ///< per column: -1 a field's own value, else the field it folds
    std::vector<QVariant> m_folded;
    Stmt m_insert, m_insertKeyed, m_update;
    int m_keyColumn = 0;
    bool m_suspended = false;
};

} // namespace

std::unique_ptr<RecordReader>
Store::readRows(const QString& select, const std::vector<FieldKind>& kinds, const QString& label)
{
    return std::make_unique<FileReader>(prepare(select, label), kinds, label);
}

std::unique_ptr<BulkWriter> Store::bulkWriter(const TableSchema& schema, const QStringList& fields)
{
    return std::make_unique<FileWriter>(*this, schema, fields);
}

// --- SQL functions -------------------------------------------------------------------------

namespace {

/// veltra_match(value, pattern, flags): flags 1 = prefix, 2 = letter case ignored (the pattern
/// then comes folded). A blank value reads as the empty text.
void matchFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const char* text = "";
    int textBytes = 0;
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        textBytes = sqlite3_value_bytes(argv[0]);
    }
    const char* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int patternBytes = sqlite3_value_bytes(argv[1]);
    const int flags = sqlite3_value_int(argv[2]);
    // A NULL pattern matches nothing, not even a blank value.
    if (!text || !pattern) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    // Flags 3 sets both bits: prefix, and letter case ignored.
    sqlite3_result_int(
        ctx, TextFold::matches(text, textBytes, pattern, patternBytes, flags & 1, flags & 2));
}

} // namespace

void registerSqlFunctions(sqlite3* db)
{
    // Functions belong to one connection, so attach() calls this right after opening it.
    // Deterministic promises equal results for equal arguments, which lets SQLite save repeated
    // calls with constant arguments.
    sqlite3_create_function_v2(db, "veltra_match", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               matchFunction, nullptr, nullptr, nullptr);
}
