#include "data/table.h"

#include "data/datadir.h"
#include "data/errors.h"
#include "data/format.h"
#include "data/programend.h"
#include "data/store.h"
#include "data/textfold.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBlockRows = 64;
constexpr int kMaxBlocks = 16;
/// No record: rowids may be 0 or negative in a file made elsewhere.
constexpr qint64 kNoRow = std::numeric_limits<qint64>::min();

bool isNumeric(FieldKind k)
{
    return k == FieldKind::Number || k == FieldKind::Calculated;
}

const QString& notEditing()
{
    static const QString s = u"Dataset not in edit or insert mode"_s;
    return s;
}

/// A stored value as the cursor holds it: double, QString, QDate, qlonglong or QByteArray.
QVariant readColumn(sqlite3_stmt* s, int col, FieldKind kind)
{
    const int type = sqlite3_column_type(s, col);
    if (type == SQLITE_NULL)
        return {};
    switch (kind) {
    case FieldKind::Number:
    case FieldKind::Calculated:
        return sqlite3_column_double(s, col);
    case FieldKind::Counter:
        return qlonglong(sqlite3_column_int64(s, col));
    case FieldKind::Date: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        const QDate d =
            QDate::fromString(QString::fromLatin1(t, sqlite3_column_bytes(s, col)), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldKind::Picture: {
        const void* b = sqlite3_column_blob(s, col);
        return QByteArray(static_cast<const char*>(b), sqlite3_column_bytes(s, col));
    }
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return QString::fromUtf8(t, sqlite3_column_bytes(s, col));
}

void bindValue(sqlite3_stmt* s, int i, const QVariant& v, FieldKind kind)
{
    if (v.isNull() || !v.isValid()) {
        sqlite3_bind_null(s, i);
        return;
    }
    switch (kind) {
    case FieldKind::Number:
    case FieldKind::Calculated:
        sqlite3_bind_double(s, i, v.toDouble());
        return;
    case FieldKind::Counter:
        sqlite3_bind_int64(s, i, v.toLongLong());
        return;
    case FieldKind::Date: {
        const QByteArray t = v.toDate().toString(Qt::ISODate).toLatin1();
        sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    case FieldKind::Picture: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    const QByteArray t = v.toString().toUtf8();
    sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
}

QString generalText(const QVariant& v, FieldKind kind)
{
    if (v.isNull())
        return {};
    switch (kind) {
    case FieldKind::Number:
    case FieldKind::Calculated:
        return Format::general(v.toDouble());
    case FieldKind::Counter:
        return QString::number(v.toLongLong());
    case FieldKind::Date:
        return Format::date(v.toDate());
    case FieldKind::Picture:
        return QString::fromLatin1(v.toByteArray());
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    return v.toString();
}

QString formattedText(const QVariant& v, const FieldDef& def, const QString& pattern)
{
    if (v.isNull())
        return {};
    if (isNumeric(def.kind) && !pattern.isEmpty())
        return Format::number(v.toDouble(), pattern);
    if (def.kind == FieldKind::Picture)
        return {};
    return generalText(v, def.kind);
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

/// Date text as typed into a mask: blank when nothing but separators and blanks remain.
bool blankDateText(const QString& text)
{
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            return false;
    }
    return true;
}

struct FilterSpec
{
    bool active = false;
    int field = -1;
    QByteArray pattern; ///< folded when the comparison ignores case
    bool prefix = false;
};

} // namespace

// =========================================================================================

struct Table::Private final : StoreClient
{
    explicit Private(Table* table)
        : q(table)
    {}
    ~Private() override { closeStatements(); }

    Table* q;

    // settings
    QString dirSetting;
    QString tableName;
    QString indexFieldNames;
    QString masterFields;
    QString filterText;
    QPointer<Table> master;
    QList<QPointer<Table>> details;
    int filterOptions = 0;
    bool filtered = false;

    // the table
    const TableSchema* schema = nullptr;
    std::vector<std::unique_ptr<Field>> fields;
    QHash<QString, int> fieldByName;
    /// Names looked up before, by the address of their text: a name given as a literal is
    /// found again without hashing. The copy kept here holds the text (Qt's rule for shared and
    /// raw string data), so the same address and length is the same text.
    struct NameSlot
    {
        QString name;
        int index = -1;
    };
    std::array<NameSlot, 32> nameCache;
    std::shared_ptr<Store> store;
    QString attached;  ///< schema name of the file in the store
    QString qualified; ///< "schema"."Table"
    QString label;     ///< the file name in messages
    std::vector<int>
        fullCol; ///< field -> column of the point and block statements, -1 = calculated
    std::vector<int> calcFields;
    std::vector<FieldKind> kinds;
    QString fullSelect;
    bool hasPrimary = false;
    QStringList orderFields;
    int masterFieldHere = -1;

    // records in view
    State state = dsInactive;
    std::vector<qint64> keys;
    int cur = -1;
    bool eof = true;
    bool bof = true;
    FilterSpec filter;
    QVariant masterValue;
    bool masterKnown = false;

    // statements; the current record is read from whichever is positioned on it
    Stmt keysStmt;
    QString keysSql;
    Stmt walkFrom;                ///< the ordered records from a given one on
    Stmt walkAll;                 ///< the ordered records from the first on
    sqlite3_stmt* walk = nullptr; ///< whichever of the two is stepping
    std::vector<int> walkCol;     ///< field -> column of the walk, -1 = not selected
    std::vector<char> wanted;     ///< fields read so far: the walk selects these
    bool walkStale = true;
    qint64 walkRow = kNoRow;
    Stmt pointStmt;
    qint64 pointRow = kNoRow;
    Stmt blockStmt;

    // browse record: calculated values
    // Calculated fields are numbers: the browsed record keeps them unboxed.
    std::vector<double> calcNum;
    std::vector<char> calcSet;
    bool calcDone = false;
    bool inCalc = false;
    std::vector<QVariant>* calcTarget = nullptr;

    // edit
    std::vector<QVariant> buffer;
    std::vector<char> dirty;
    bool modified = false;
    qint64 editRow = kNoRow;

    // controls
    int disabled = 0;

    // grid rows
    struct Block
    {
        int first = 0;
        quint64 used = 0;
        std::vector<std::vector<QVariant>> rows;
    };
    mutable std::vector<Block> blocks;
    mutable quint64 tick = 0;

    // --- StoreClient ---------------------------------------------------------------------
    Table* table() const override { return q; }
    QString attachedAs() const override { return attached; }
    void park() override
    {
        dropReaders();
        keysStmt.reset();
    }
    void refresh() override;

    // --- helpers -------------------------------------------------------------------------
    const FieldDef& def(int f) const { return schema->fields[f]; }
    bool active() const { return state != dsInactive; }
    bool editing() const { return state == dsEdit || state == dsInsert; }
    bool empty() const { return keys.empty(); }
    [[noreturn]] void fail() const { store->fail(label); }
    void dropReaders();

    void buildFields();
    void closeStatements();
    void checkStructure();
    void resolveOrder();
    QString whereClause() const;
    void bindWhere(sqlite3_stmt* s) const;
    QString orderClause() const;
    void loadKeys();
    int indexOfKey(qint64 key) const;
    Stmt firstInView(const QString& condition) const;
    bool moveToFound(sqlite3_stmt* s);
    qint64 currentKey() const
    {
        return cur >= 0 && cur < int(keys.size()) ? keys[size_t(cur)] : kNoRow;
    }

    sqlite3_stmt* current(int field, int& col);
    bool seekWalk(qint64 key);
    sqlite3_stmt* pointAt(qint64 key);
    QVariant value(int f);
    double number(int f);
    void ensureCalc();
    void loadCurrent(std::vector<QVariant>& rec);
    void calcInto(std::vector<QVariant>& rec);
    void setValue(int f, const QVariant& v);
    QVariant normalized(int f, const QVariant& v) const;
    QVariant parsed(int f, const QString& text) const;

    void notify(void (Table::*signal)());
    void notifyRecord(int field);
    void fire(const Event& e);
    void moveTo(int index, bool force = false);
    void afterReload(qint64 keep, int fallback);
    /// After the order or the filter changed: the records in view again, from the first.
    void reloadFromStart();
    void followDetails();
    void follow();
    QString masterFieldName() const;
    QVariant masterCurrent() const;
    void invalidateRows() const { blocks.clear(); }
    const std::vector<QVariant>* rowRecord(int row) const;
    void writeRecord();
    FilterSpec parseFilter(const QString& text) const;
};

// --- fields and structure ----------------------------------------------------------------

void Table::Private::buildFields()
{
    fields.clear();
    fieldByName.clear();
    nameCache.fill(NameSlot());
    if (!schema)
        return;
    for (int i = 0; i < schema->fields.size(); ++i) {
        fields.emplace_back(new Field(q, i));
        fieldByName.insert(schema->fields[i].name, i);
    }
    const int n = int(schema->fields.size());
    calcNum.assign(n, 0.0);
    calcSet.assign(n, 0);
    buffer.assign(n, QVariant());
    dirty.assign(n, 0);
    wanted.assign(n, 0);
    walkCol.assign(n, -1);
    fullCol.assign(n, -1);
    calcFields.clear();
    kinds.clear();
    for (const FieldDef& f : schema->fields)
        kinds.push_back(f.kind);
    QStringList cols{u"rowid"_s};
    for (int i = 0; i < n; ++i) {
        if (schema->fields[i].kind == FieldKind::Calculated)
            calcFields.push_back(i);
        else {
            fullCol[i] = int(cols.size());
            cols.append(sqlQuoted(schema->fields[i].name));
        }
    }
    fullSelect = cols.join(u", "_s);
}

void Table::Private::closeStatements()
{
    keysStmt.finalize();
    walkFrom.finalize();
    walkAll.finalize();
    walk = nullptr;
    pointStmt.finalize();
    blockStmt.finalize();
    keysSql.clear();
    walkStale = true;
    walkRow = pointRow = kNoRow;
}

namespace {

/// The declared type keywords each kind accepts.
bool typeFits(FieldKind kind, const QString& declared, bool primaryKey)
{
    const QString t = declared.trimmed().toUpper();
    const QString word = t.section(u'(', 0, 0).trimmed();
    auto any = [&](std::initializer_list<const char16_t*> words) {
        for (const char16_t* w : words) {
            if (word == QStringView(w))
                return true;
        }
        return false;
    };
    switch (kind) {
    case FieldKind::Text:
        return any({u"VARCHAR", u"CHAR", u"CHARACTER", u"NVARCHAR", u"NCHAR", u"TEXT",
                    u"VARYING CHARACTER", u"ALPHA"});
    case FieldKind::Memo:
        return any({u"MEMO", u"TEXT", u"CLOB", u"FMTMEMO"});
    case FieldKind::Number:
        return any({u"REAL", u"DOUBLE", u"DOUBLE PRECISION", u"FLOAT", u"NUMERIC", u"NUMBER",
                    u"DECIMAL", u"MONEY"});
    case FieldKind::Date:
        return any({u"DATE", u"TEXT"}); // DATE in files made before schema versions
    case FieldKind::Counter:
        return word == u"INTEGER" && primaryKey;
    case FieldKind::Picture:
        return any({u"BLOB", u"GRAPHIC", u"IMAGE"});
    case FieldKind::Calculated:
        break;
    }
    return true;
}

} // namespace

void Table::Private::checkStructure()
{
    const QString schemaName = sqlQuoted(attached);
    // The SQL table, letter case ignored.
    {
        Stmt st = store->prepare(u"SELECT name FROM "_s + schemaName +
                                     u".sqlite_master WHERE type = 'table' AND name = ?1 "
                                     u"COLLATE NOCASE"_s,
                                 label);
        const QByteArray n = schema->sqlName.toUtf8();
        sqlite3_bind_text(st.get(), 1, n.constData(), int(n.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE)
            throw EngineError(label + u" is not a table of Veltra (it holds no table '"_s +
                              schema->sqlName + u"')"_s);
        if (rc != SQLITE_ROW)
            fail();
    }
    qualified = schemaName + u'.' + sqlQuoted(schema->sqlName);

    struct Column
    {
        QString name, type;
        bool pk;
    };
    std::vector<Column> columns;
    {
        Stmt st = store->prepare(u"PRAGMA "_s + schemaName + u".table_info("_s +
                                     sqlQuoted(schema->sqlName) + u')',
                                 label);
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            columns.push_back(
                {QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1))),
                 QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2))),
                 sqlite3_column_int(st.get(), 5) != 0});
        }
        if (rc != SQLITE_DONE)
            fail();
    }
    for (const FieldDef& f : schema->fields) {
        if (f.kind == FieldKind::Calculated)
            continue;
        auto it = std::find_if(columns.begin(), columns.end(), [&](const Column& c) {
            return c.name.compare(f.name, Qt::CaseInsensitive) == 0;
        });
        if (it == columns.end())
            throw EngineError(u"Field '%1' not found in table %2"_s.arg(f.name, label));
        if (!typeFits(f.kind, it->type, it->pk))
            throw EngineError(u"Field '%1' of table %2 has the wrong type"_s.arg(f.name, label));
    }

    // Indexes: the first column of each ascending index (the counter stands for the rowid).
    QStringList leading;
    QStringList uniqueLeading;
    for (const Column& c : columns) {
        if (c.pk && c.type.trimmed().compare(u"INTEGER"_s, Qt::CaseInsensitive) == 0) {
            leading.append(c.name);
            uniqueLeading.append(c.name);
        }
    }
    {
        Stmt list = store->prepare(u"PRAGMA "_s + schemaName + u".index_list("_s +
                                       sqlQuoted(schema->sqlName) + u')',
                                   label);
        int rc;
        std::vector<std::pair<QString, bool>> indexes;
        while ((rc = sqlite3_step(list.get())) == SQLITE_ROW) {
            indexes.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(
                                     sqlite3_column_text(list.get(), 1))),
                                 sqlite3_column_int(list.get(), 2) != 0);
        }
        if (rc != SQLITE_DONE)
            fail();
        for (const auto& [name, unique] : indexes) {
            Stmt info = store->prepare(
                u"PRAGMA "_s + schemaName + u".index_xinfo("_s + sqlQuoted(name) + u')', label);
            // The first key column (seqno 0).
            if (sqlite3_step(info.get()) == SQLITE_ROW && sqlite3_column_int(info.get(), 5) != 0 &&
                sqlite3_column_type(info.get(), 2) != SQLITE_NULL &&
                sqlite3_column_int(info.get(), 3) == 0) {
                const QString col = QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 2)));
                leading.append(col);
                if (unique)
                    uniqueLeading.append(col);
            }
        }
    }
    auto led = [](const QStringList& list, const QString& f) {
        return list.contains(f, Qt::CaseInsensitive);
    };
    if (!schema->requiredIndexField.isEmpty() && !led(leading, schema->requiredIndexField))
        throw EngineError(u"%1: no index for fields '%2'"_s.arg(label, schema->requiredIndexField));
    hasPrimary =
        !schema->primaryIndexField.isEmpty() && led(uniqueLeading, schema->primaryIndexField);
    const QString named = indexFieldNames.section(u';', 0, 0).trimmed();
    if (!named.isEmpty() && !led(leading, named))
        throw EngineError(u"%1: no index for fields '%2'"_s.arg(label, indexFieldNames));
}

void Table::Private::resolveOrder()
{
    orderFields.clear();
    if (!indexFieldNames.trimmed().isEmpty()) {
        for (const QString& part : indexFieldNames.split(u';', Qt::SkipEmptyParts)) {
            const int i = schema->indexOf(part.trimmed());
            if (i < 0 || def(i).kind == FieldKind::Calculated)
                throw EngineError(u"Field '%1' not found in table %2"_s.arg(part.trimmed(), label));
            if (def(i).kind == FieldKind::Counter)
                break; // the counter is the rowid, which ends every order anyway
            orderFields.append(def(i).name);
        }
    } else if (hasPrimary && !schema->orderField.isEmpty()) {
        orderFields.append(schema->orderField);
    }
    // The detail's link field leads its index; the master's is named by MasterFields.
    const QString linked = indexFieldNames.trimmed().isEmpty()
                               ? masterFieldName()
                               : indexFieldNames.section(u';', 0, 0).trimmed();
    masterFieldHere = masterFields.trimmed().isEmpty() ? -1 : schema->indexOf(linked);
    if (!masterFields.trimmed().isEmpty() && masterFieldHere < 0)
        throw EngineError(u"Field '%1' not found in table %2"_s.arg(linked, label));
}

QString Table::Private::masterFieldName() const
{
    return masterFields.section(u';', 0, 0).trimmed();
}

/// The master's current value of the link field; blank when it has no current record.
QVariant Table::Private::masterCurrent() const
{
    Table* m = master;
    if (!m || !m->d->active() || !m->d->schema || (!m->d->editing() && m->d->empty()))
        return {};
    const int mf = m->d->schema->indexOf(masterFieldName());
    if (mf < 0)
        return {};
    std::vector<QVariant>* saved = m->d->calcTarget;
    m->d->calcTarget = nullptr;
    const QVariant v = m->d->value(mf);
    m->d->calcTarget = saved;
    return v;
}

QString Table::Private::whereClause() const
{
    QStringList parts;
    if (master && masterFieldHere >= 0)
        parts.append(sqlQuoted(def(masterFieldHere).name) + u" = :m"_s);
    // Every record begins with the empty text, a blank one too: no need to test each.
    const bool passesAll = filter.prefix && filter.pattern.isEmpty();
    if (filtered && filter.active && !passesAll)
        parts.append(u"veltra_match("_s + sqlQuoted(def(filter.field).name) + u", :p, :f)"_s);
    return parts.join(u" AND "_s);
}

void Table::Private::bindWhere(sqlite3_stmt* s) const
{
    if (const int i = sqlite3_bind_parameter_index(s, ":m"))
        bindValue(s, i, masterValue, def(masterFieldHere).kind);
    if (const int i = sqlite3_bind_parameter_index(s, ":p")) {
        sqlite3_bind_text(s, i, filter.pattern.constData(), int(filter.pattern.size()),
                          SQLITE_TRANSIENT);
        const int flags = (filter.prefix ? 1 : 0) | ((filterOptions & foCaseInsensitive) ? 2 : 0);
        sqlite3_bind_int(s, sqlite3_bind_parameter_index(s, ":f"), flags);
    }
}

QString Table::Private::orderClause() const
{
    QStringList parts;
    for (const QString& f : orderFields)
        parts.append(sqlQuoted(f));
    parts.append(u"rowid"_s);
    return parts.join(u", "_s);
}

/// Closes the statements the current record is read from; they are made again when needed.
void Table::Private::dropReaders()
{
    walkFrom.reset();
    walkAll.reset();
    walk = nullptr;
    walkRow = kNoRow;
    pointStmt.reset();
    pointRow = kNoRow;
}

void Table::Private::loadKeys()
{
    const QString where = whereClause();
    const QString sql = u"SELECT rowid FROM "_s + qualified +
                        (where.isEmpty() ? QString() : u" WHERE "_s + where) + u" ORDER BY "_s +
                        orderClause();
    if (sql != keysSql || !keysStmt) {
        keysStmt = store->prepare(sql, label);
        keysSql = sql;
        walkStale = true;
    }
    sqlite3_stmt* s = keysStmt.get();
    sqlite3_reset(s);
    bindWhere(s);
    keys.clear();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        keys.push_back(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        fail();
    dropReaders();
    calcDone = false;
    invalidateRows();
}

int Table::Private::indexOfKey(qint64 key) const
{
    if (key == kNoRow)
        return -1;
    auto it = std::find(keys.begin(), keys.end(), key);
    return it == keys.end() ? -1 : int(it - keys.begin());
}

/// The first record in view order that also meets `condition`, the view's own parameters
/// bound; the caller binds the condition's.
Stmt Table::Private::firstInView(const QString& condition) const
{
    const QString where = whereClause();
    Stmt st = store->prepare(u"SELECT rowid FROM "_s + qualified + u" WHERE "_s +
                                 (where.isEmpty() ? QString() : where + u" AND "_s) + condition +
                                 u" ORDER BY "_s + orderClause() + u" LIMIT 1"_s,
                             label);
    bindWhere(st.get());
    return st;
}

/// Steps a statement from firstInView() and moves onto the record it names, if it is in view.
bool Table::Private::moveToFound(sqlite3_stmt* s)
{
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            fail();
        return false;
    }
    const int i = indexOfKey(sqlite3_column_int64(s, 0));
    if (i < 0)
        return false;
    bof = eof = false;
    moveTo(i);
    return true;
}

// --- reading the current record ---------------------------------------------------------

sqlite3_stmt* Table::Private::pointAt(qint64 key)
{
    if (pointRow == key && key != kNoRow)
        return pointStmt.get();
    if (!pointStmt)
        pointStmt = store->prepare(
            u"SELECT "_s + fullSelect + u" FROM "_s + qualified + u" WHERE rowid = ?1"_s, label);
    sqlite3_stmt* s = pointStmt.get();
    sqlite3_reset(s);
    pointRow = kNoRow;
    sqlite3_bind_int64(s, 1, key);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        pointRow = key;
        return s;
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        fail();
    return nullptr; // the record went away beneath the cursor
}

bool Table::Private::seekWalk(qint64 key)
{
    if (walkStale || !walkFrom) {
        walk = nullptr;
        walkRow = kNoRow;
        // Select the fields read so far; a walk reading three fields steps like a raw SELECT.
        QStringList cols{u"rowid"_s};
        for (size_t i = 0; i < wanted.size(); ++i) {
            walkCol[i] = -1;
            if (wanted[i] && fullCol[i] >= 0) {
                walkCol[i] = int(cols.size());
                cols.append(sqlQuoted(def(int(i)).name));
            }
        }
        const QString where = whereClause();
        QString from;
        if (orderFields.isEmpty()) {
            from = u"rowid >= :k"_s;
        } else {
            QStringList of;
            for (const QString& f : orderFields)
                of.append(sqlQuoted(f));
            const QString list = of.join(u", "_s);
            from = u"("_s + list + u", rowid) >= (SELECT "_s + list + u", rowid FROM "_s +
                   qualified + u" WHERE rowid = :k)"_s;
        }
        const QString head = u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + qualified;
        const QString order = u" ORDER BY "_s + orderClause();
        walkFrom = store->prepare(head + u" WHERE "_s +
                                      (where.isEmpty() ? from : where + u" AND "_s + from) + order,
                                  label);
        // From the first record on, no range is needed: the plain ordered scan.
        walkAll = store->prepare(
            head + (where.isEmpty() ? QString() : u" WHERE "_s + where) + order, label);
        walkStale = false;
    }
    if (walk)
        sqlite3_reset(walk);
    walk = nullptr;
    walkRow = kNoRow;
    sqlite3_stmt* s = (!keys.empty() && key == keys.front()) ? walkAll.get() : walkFrom.get();
    bindWhere(s);
    if (const int k = sqlite3_bind_parameter_index(s, ":k"))
        sqlite3_bind_int64(s, k, key);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW && sqlite3_column_int64(s, 0) == key) {
        walk = s;
        walkRow = key;
        return true;
    }
    sqlite3_reset(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail();
    return false;
}

/// The statement positioned on the current record and the column of `field` in it.
sqlite3_stmt* Table::Private::current(int field, int& col)
{
    if (cur < 0 || cur >= int(keys.size()))
        return nullptr;
    const qint64 key = keys[size_t(cur)];
    if (walkRow == key && walkCol[field] >= 0) {
        col = walkCol[field];
        return walk;
    }
    if (!wanted[field]) {
        wanted[field] = 1;
        walkStale = true;
    }
    if (pointRow == key) {
        col = fullCol[field];
        return pointStmt.get();
    }
    bool on = false;
    if (!walkStale && walkRow != kNoRow && cur > 0 && keys[size_t(cur - 1)] == walkRow) {
        // The next record of a sequential walk: one step.
        const int rc = sqlite3_step(walk);
        if (rc == SQLITE_ROW && sqlite3_column_int64(walk, 0) == key) {
            walkRow = key;
            on = true;
        } else {
            sqlite3_reset(walk);
            walk = nullptr;
            walkRow = kNoRow;
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                fail();
        }
    }
    if (!on)
        on = seekWalk(key);
    if (on) {
        col = walkCol[field];
        return walk;
    }
    sqlite3_stmt* s = pointAt(key);
    col = fullCol[field];
    return s;
}

QVariant Table::Private::value(int f)
{
    if (calcTarget)
        return (*calcTarget)[f];
    if (editing())
        return buffer[f];
    if (state != dsBrowse)
        return {};
    if (def(f).kind == FieldKind::Calculated) {
        ensureCalc();
        return calcSet[size_t(f)] ? QVariant(calcNum[size_t(f)]) : QVariant();
    }
    int col = 0;
    sqlite3_stmt* s = current(f, col);
    return s ? readColumn(s, col, def(f).kind) : QVariant();
}

double Table::Private::number(int f)
{
    if (state == dsBrowse && !calcTarget) {
        const FieldKind k = kinds[size_t(f)];
        if (k == FieldKind::Number) {
            // A blank column reads 0.
            if (walkRow != kNoRow && cur >= 0 && walkRow == keys[size_t(cur)] &&
                walkCol[size_t(f)] >= 0)
                return sqlite3_column_double(walk, walkCol[size_t(f)]);
            int col = 0;
            sqlite3_stmt* s = current(f, col);
            return s ? sqlite3_column_double(s, col) : 0.0;
        }
        if (k == FieldKind::Calculated) {
            ensureCalc();
            return calcNum[size_t(f)];
        }
    }
    return value(f).toDouble();
}

void Table::Private::ensureCalc()
{
    if (calcDone)
        return;
    calcDone = true;
    for (int i : calcFields) {
        calcSet[size_t(i)] = 0;
        calcNum[size_t(i)] = 0;
    }
    if (!q->OnCalcFields)
        return;
    struct Scope
    {
        bool& flag;
        explicit Scope(bool& f)
            : flag(f)
        {
            flag = true;
        }
        ~Scope() { flag = false; }
    } scope(inCalc);
    q->OnCalcFields(*q);
}

/// The stored fields of the current record, read whole (not through the walk's selection).
void Table::Private::loadCurrent(std::vector<QVariant>& rec)
{
    sqlite3_stmt* s = cur >= 0 ? pointAt(keys[size_t(cur)]) : nullptr;
    if (!s)
        throw EngineError(u"Record not found"_s);
    for (size_t f = 0; f < rec.size(); ++f)
        rec[f] = fullCol[f] >= 0 ? readColumn(s, fullCol[f], def(int(f)).kind) : QVariant();
}

/// Runs OnCalcFields with the fields reading and writing `rec`.
void Table::Private::calcInto(std::vector<QVariant>& rec)
{
    if (!q->OnCalcFields)
        return;
    for (int i : calcFields)
        rec[size_t(i)] = QVariant();
    std::vector<QVariant>* before = calcTarget;
    const bool wasInCalc = inCalc;
    calcTarget = &rec;
    inCalc = true;
    try {
        q->OnCalcFields(*q);
    } catch (...) {
        calcTarget = before;
        inCalc = wasInCalc;
        throw;
    }
    calcTarget = before;
    inCalc = wasInCalc;
}

// --- writing fields ------------------------------------------------------------------------

QVariant Table::Private::parsed(int f, const QString& text) const
{
    const FieldDef& d = def(f);
    switch (d.kind) {
    case FieldKind::Number:
    case FieldKind::Calculated: {
        if (text.trimmed().isEmpty())
            return {};
        double v = 0;
        if (!Format::parseNumber(text, &v))
            throw EngineError(u"'%1' is not a valid floating point value"_s.arg(text));
        return v;
    }
    case FieldKind::Date: {
        if (blankDateText(text))
            return {};
        QDate date = Format::parseDate(text.trimmed());
        if (!date.isValid())
            date = QDate::fromString(text.trimmed(), Qt::ISODate);
        if (!date.isValid())
            throw EngineError(u"'%1' is not a valid date"_s.arg(text));
        return date;
    }
    case FieldKind::Counter: {
        if (text.trimmed().isEmpty())
            return {};
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw EngineError(u"'%1' is not a valid integer value"_s.arg(text));
        return v;
    }
    case FieldKind::Picture:
        return text.isEmpty() ? QVariant() : QVariant(text.toLatin1());
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    return normalized(f, text);
}

QVariant Table::Private::normalized(int f, const QVariant& v) const
{
    if (!v.isValid() || v.isNull())
        return {};
    const FieldDef& d = def(f);
    switch (d.kind) {
    case FieldKind::Text: {
        const QString s = v.toString();
        if (s.isEmpty())
            return {};
        return d.size > 0 && s.size() > d.size ? cutToWholeCharacters(s, d.size) : s;
    }
    case FieldKind::Memo: {
        const QString s = v.toString();
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FieldKind::Number:
    case FieldKind::Calculated: {
        if (v.typeId() == QMetaType::QString)
            return parsed(f, v.toString());
        bool ok = false;
        const double x = v.toDouble(&ok);
        if (!ok)
            throw EngineError(u"'%1' is not a valid floating point value"_s.arg(v.toString()));
        return x;
    }
    case FieldKind::Date: {
        if (v.typeId() == QMetaType::QString)
            return parsed(f, v.toString());
        const QDate date = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case FieldKind::Counter:
        return qlonglong(v.toLongLong());
    case FieldKind::Picture: {
        const QByteArray b = v.toByteArray();
        return b.isEmpty() ? QVariant() : QVariant(b);
    }
    }
    return v;
}

void Table::Private::setValue(int f, const QVariant& v)
{
    const FieldDef& d = def(f);
    const bool calculated = d.kind == FieldKind::Calculated;
    if (calcTarget) {
        if (!calculated)
            throw EngineError(notEditing());
        (*calcTarget)[f] = normalized(f, v);
        return;
    }
    if (calculated && state == dsBrowse && inCalc) {
        const QVariant n = v.typeId() == QMetaType::Double ? v : normalized(f, v);
        calcSet[size_t(f)] = !n.isNull();
        calcNum[size_t(f)] = n.toDouble();
        return;
    }
    if (!editing())
        throw EngineError(notEditing());
    if (d.readOnly)
        throw EngineError(u"Field '%1' cannot be modified"_s.arg(d.name));
    buffer[f] = normalized(f, v);
    if (calculated) {
        notifyRecord(f);
        return;
    }
    dirty[f] = 1;
    modified = true;
    if (q->OnCalcFields && !inCalc) {
        calcInto(buffer);
        notifyRecord(f);
        for (int i = 0; i < int(buffer.size()); ++i) {
            if (def(i).kind == FieldKind::Calculated)
                notifyRecord(i);
        }
    } else {
        notifyRecord(f);
    }
    // A master's link field changed: its details show the new value's records.
    for (const QPointer<Table>& detail : details) {
        if (detail && detail->d->masterFieldHere >= 0 &&
            detail->d->masterFieldName().compare(d.name, Qt::CaseInsensitive) == 0 && disabled == 0)
            detail->d->follow();
    }
}

// --- notifications and moves ----------------------------------------------------------------

void Table::Private::notify(void (Table::*signal)())
{
    if (disabled == 0)
        (q->*signal)();
}

void Table::Private::notifyRecord(int field)
{
    if (disabled == 0)
        Q_EMIT q->recordChanged(field);
}

void Table::Private::fire(const Event& e)
{
    if (e)
        e(*q);
}

void Table::Private::moveTo(int index, bool force)
{
    const bool changed = index != cur;
    cur = index;
    if (changed) {
        calcDone = false;
    }
    if (changed || force) {
        // The details are part of where the cursor now stands: they follow before anyone hears.
        followDetails();
        notify(&Table::scrolled);
        fire(q->AfterScroll);
    }
}

/// After the keys were reloaded: stand on `keep` when it is in view, else near `fallback`.
void Table::Private::afterReload(qint64 keep, int fallback)
{
    int i = indexOfKey(keep);
    if (i < 0)
        i = keys.empty() ? -1 : std::clamp(fallback, 0, int(keys.size()) - 1);
    cur = i;
    calcDone = false;
    eof = bof = keys.empty();
}

void Table::Private::reloadFromStart()
{
    loadKeys();
    afterReload(kNoRow, 0);
    notify(&Table::dataSetChanged);
    moveTo(cur, true);
}

void Table::Private::followDetails()
{
    if (disabled > 0)
        return;
    const QList<QPointer<Table>> list = details;
    for (const QPointer<Table>& detail : list) {
        if (detail)
            detail->d->follow();
    }
}

void Table::Private::follow()
{
    if (!master || !active() || masterFieldHere < 0)
        return;
    const QVariant v = masterCurrent();
    q->CheckBrowseMode();
    if (masterKnown && sameValue(v, masterValue))
        return;
    masterValue = v;
    masterKnown = true;
    loadKeys();
    cur = keys.empty() ? -1 : 0;
    eof = keys.empty();
    bof = true;
    notify(&Table::dataSetChanged);
    notify(&Table::scrolled);
    fire(q->AfterScroll);
    followDetails();
}

void Table::Private::refresh()
{
    if (!active())
        return;
    try {
        const qint64 keep = currentKey();
        const int at = cur;
        loadKeys();
        const bool e = eof;
        const bool b = bof;
        afterReload(keep, at);
        if (!keys.empty() && indexOfKey(keep) >= 0) {
            eof = e;
            bof = b;
        }
        notify(&Table::dataSetChanged);
        notify(&Table::scrolled);
    } catch (const std::exception&) {
        // The store failed beneath us; the cursor keeps what it had.
    }
}

// --- grid rows ----------------------------------------------------------------------------

const std::vector<QVariant>* Table::Private::rowRecord(int row) const
{
    const int first = row - row % kBlockRows;
    for (Block& b : blocks) {
        if (b.first == first) {
            b.used = ++tick;
            return &b.rows[size_t(row - first)];
        }
    }
    auto* self = const_cast<Private*>(this);
    if (!blockStmt) {
        QStringList params;
        for (int i = 1; i <= kBlockRows; ++i)
            params.append(u'?' + QString::number(i));
        self->blockStmt = store->prepare(u"SELECT "_s + fullSelect + u" FROM "_s + qualified +
                                             u" WHERE rowid IN ("_s + params.join(u", "_s) + u')',
                                         label);
    }
    Block block;
    block.first = first;
    block.used = ++tick;
    const int count = std::min(kBlockRows, int(keys.size()) - first);
    block.rows.assign(size_t(std::max(count, 0)), std::vector<QVariant>(fields.size()));
    sqlite3_stmt* s = blockStmt.get();
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    QHash<qint64, int> where;
    for (int i = 0; i < count; ++i) {
        sqlite3_bind_int64(s, i + 1, keys[size_t(first + i)]);
        where.insert(keys[size_t(first + i)], i);
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const int at = where.value(sqlite3_column_int64(s, 0), -1);
        if (at < 0)
            continue;
        std::vector<QVariant>& rec = block.rows[size_t(at)];
        for (size_t f = 0; f < fields.size(); ++f) {
            if (fullCol[f] >= 0)
                rec[f] = readColumn(s, fullCol[f], def(int(f)).kind);
        }
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        fail();
    if (q->OnCalcFields) {
        for (auto& rec : block.rows)
            self->calcInto(rec);
    }
    if (int(blocks.size()) >= kMaxBlocks) {
        auto oldest =
            std::min_element(blocks.begin(), blocks.end(),
                             [](const Block& a, const Block& b) { return a.used < b.used; });
        *oldest = std::move(block);
        return &oldest->rows[size_t(row - first)];
    }
    blocks.push_back(std::move(block));
    return &blocks.back().rows[size_t(row - first)];
}

// --- storing ------------------------------------------------------------------------------

void Table::Private::writeRecord()
{
    sqlite3_stmt* s = nullptr;
    Stmt st;
    if (state == dsInsert) {
        QStringList cols, params;
        std::vector<int> which;
        for (int i = 0; i < int(fields.size()); ++i) {
            if (fullCol[i] >= 0 && def(i).kind != FieldKind::Counter) {
                cols.append(sqlQuoted(def(i).name));
                params.append(u'?' + QString::number(params.size() + 1));
                which.push_back(i);
            }
        }
        st = store->prepare(u"INSERT INTO "_s + qualified + u" ("_s + cols.join(u", "_s) +
                                u") VALUES ("_s + params.join(u", "_s) + u')',
                            label);
        s = st.get();
        for (size_t k = 0; k < which.size(); ++k)
            bindValue(s, int(k + 1), buffer[size_t(which[k])], def(which[k]).kind);
    } else {
        QStringList sets;
        std::vector<int> which;
        for (int i = 0; i < int(fields.size()); ++i) {
            if (fullCol[i] >= 0 && dirty[size_t(i)] && def(i).kind != FieldKind::Counter) {
                sets.append(sqlQuoted(def(i).name) + u" = ?"_s + QString::number(sets.size() + 1));
                which.push_back(i);
            }
        }
        if (which.empty())
            return;
        st = store->prepare(u"UPDATE "_s + qualified + u" SET "_s + sets.join(u", "_s) +
                                u" WHERE rowid = ?"_s + QString::number(which.size() + 1),
                            label);
        s = st.get();
        for (size_t k = 0; k < which.size(); ++k)
            bindValue(s, int(k + 1), buffer[size_t(which[k])], def(which[k]).kind);
        sqlite3_bind_int64(s, int(which.size() + 1), editRow);
    }
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(store->db());
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw EngineError(u"Key violation"_s);
        fail();
    }
    if (state == dsInsert) {
        editRow = sqlite3_last_insert_rowid(store->db());
    } else if (sqlite3_changes(store->db()) == 0) {
        throw EngineError(u"Record not found"_s);
    }
}

// --- filters ------------------------------------------------------------------------------

FilterSpec Table::Private::parseFilter(const QString& text) const
{
    FilterSpec out;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return out;
    const QString bad = u"Invalid filter: %1"_s.arg(text);
    int i = 0;
    auto skip = [&] {
        while (i < t.size() && t[i].isSpace())
            ++i;
    };
    if (t[i] != u'[')
        throw EngineError(bad);
    const int close = t.indexOf(u']', i);
    if (close < 0)
        throw EngineError(bad);
    const QString name = t.mid(1, close - 1).trimmed();
    i = close + 1;
    skip();
    if (i >= t.size() || t[i] != u'=')
        throw EngineError(bad);
    ++i;
    skip();
    if (i >= t.size() || t[i] != u'\'')
        throw EngineError(bad);
    ++i;
    QString value;
    bool closed = false;
    while (i < t.size()) {
        if (t[i] == u'\'') {
            if (i + 1 < t.size() && t[i + 1] == u'\'') {
                value.append(u'\'');
                i += 2;
                continue;
            }
            closed = true;
            ++i;
            break;
        }
        value.append(t[i++]);
    }
    skip();
    if (!closed || i != t.size())
        throw EngineError(bad);
    const int f = schema ? schema->indexOf(name) : -1;
    if (f < 0)
        throw EngineError(u"Field '%1' not found in table %2"_s.arg(name, label));
    if (def(f).kind == FieldKind::Calculated)
        throw EngineError(u"Cannot filter on the calculated field '%1'"_s.arg(def(f).name));
    out.active = true;
    out.field = f;
    if (value.endsWith(u'*')) {
        out.prefix = true;
        value.chop(1);
    }
    out.pattern = ((filterOptions & foCaseInsensitive) ? TextFold::fold(value) : value).toUtf8();
    return out;
}

// =========================================================================================
// Field

const FieldDef& Field::def() const
{
    return m_table->d->def(m_index);
}

QString Field::FieldName() const
{
    return def().name;
}

FieldKind Field::kind() const
{
    return m_table->d->kinds[size_t(m_index)];
}

bool Field::IsNull() const
{
    return m_table->d->value(m_index).isNull();
}

QVariant Field::Value() const
{
    return m_table->d->value(m_index);
}

void Field::setValue(const QVariant& value)
{
    m_table->d->setValue(m_index, value);
}

double Field::AsFloat() const
{
    Table::Private* d = m_table->d.get();
    const FieldKind k = d->kinds[size_t(m_index)];
    if (isNumeric(k))
        return d->number(m_index);
    const QVariant v = d->value(m_index);
    if (v.isNull())
        return 0;
    switch (k) {
    case FieldKind::Counter:
        return double(v.toLongLong());
    case FieldKind::Date:
        return double(v.toDate().toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    default: {
        double x = 0;
        if (!Format::parseNumber(v.toString(), &x))
            throw ConvertError(u"'%1' is not a valid floating point value"_s.arg(v.toString()));
        return x;
    }
    }
}

void Field::setAsFloat(double value)
{
    Table::Private* d = m_table->d.get();
    if (d->inCalc && !d->calcTarget && d->state == Table::dsBrowse &&
        d->kinds[size_t(m_index)] == FieldKind::Calculated) {
        d->calcNum[size_t(m_index)] = value;
        d->calcSet[size_t(m_index)] = 1;
        return;
    }
    if (kind() == FieldKind::Text || kind() == FieldKind::Memo)
        m_table->d->setValue(m_index, Format::general(value));
    else
        m_table->d->setValue(m_index, value);
}

qint64 Field::AsInteger() const
{
    const FieldKind k = kind();
    if (isNumeric(k))
        return Format::roundHalfEven(AsFloat());
    const QVariant v = m_table->d->value(m_index);
    if (v.isNull())
        return 0;
    if (k == FieldKind::Counter)
        return v.toLongLong();
    if (k == FieldKind::Date)
        return qint64(AsFloat());
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (!ok)
        throw ConvertError(u"'%1' is not a valid integer value"_s.arg(v.toString()));
    return n;
}

void Field::setAsInteger(qint64 value)
{
    if (kind() == FieldKind::Text || kind() == FieldKind::Memo)
        m_table->d->setValue(m_index, QString::number(value));
    else
        m_table->d->setValue(m_index, double(value));
}

QString Field::AsString() const
{
    return generalText(m_table->d->value(m_index), kind());
}

void Field::setAsString(const QString& value)
{
    Table::Private* d = m_table->d.get();
    d->setValue(m_index, d->parsed(m_index, value));
}

QDateTime Field::AsDateTime() const
{
    const QDate date = AsDate();
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}

void Field::setAsDateTime(const QDateTime& value)
{
    setAsDate(value.isValid() ? value.date() : QDate());
}

QDate Field::AsDate() const
{
    const QVariant v = m_table->d->value(m_index);
    if (v.isNull())
        return {};
    if (kind() == FieldKind::Date)
        return v.toDate();
    if (kind() == FieldKind::Text || kind() == FieldKind::Memo) {
        const QDate date = Format::parseDate(v.toString().trimmed());
        if (!date.isValid())
            throw ConvertError(u"'%1' is not a valid date"_s.arg(v.toString()));
        return date;
    }
    if (isNumeric(kind()))
        return QDate(1899, 12, 30).addDays(qint64(std::floor(v.toDouble())));
    return {};
}

void Field::setAsDate(const QDate& value)
{
    if (kind() == FieldKind::Text || kind() == FieldKind::Memo)
        m_table->d->setValue(m_index, value.isValid() ? Format::date(value) : QString());
    else
        m_table->d->setValue(m_index, value.isValid() ? QVariant(value) : QVariant());
}

QByteArray Field::AsBytes() const
{
    const QVariant v = m_table->d->value(m_index);
    if (v.isNull())
        return {};
    return kind() == FieldKind::Picture ? v.toByteArray() : v.toString().toUtf8();
}

void Field::setAsBytes(const QByteArray& value)
{
    m_table->d->setValue(m_index, value.isEmpty() ? QVariant() : QVariant(value));
}

void Field::Clear()
{
    m_table->d->setValue(m_index, QVariant());
}

void Field::LoadFromFile(const QString& path)
{
    if (!m_table->d->editing())
        throw EngineError(notEditing());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError(u"Cannot open file %1"_s.arg(QDir::toNativeSeparators(path)));
    const QByteArray bytes = file.readAll();
    m_table->d->setValue(m_index, bytes.isEmpty() ? QVariant() : QVariant(bytes));
}

QString Field::DisplayText() const
{
    return formattedText(m_table->d->value(m_index), def(), def().displayFormat);
}

QString Field::EditText() const
{
    return formattedText(m_table->d->value(m_index), def(), def().editFormat);
}

// =========================================================================================
// Table

Table::Table(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{}

Table::~Table()
{
    if (d->master)
        d->master->d->details.removeAll(QPointer<Table>(this));
    for (const QPointer<Table>& detail : std::as_const(d->details)) {
        if (detail)
            detail->d->master = nullptr;
    }
    d->closeStatements();
    if (d->store)
        d->store->removeClient(d.get());
}

void Table::setDatabaseName(const QString& dir)
{
    d->dirSetting = dir;
}

QString Table::DatabaseName() const
{
    return d->dirSetting;
}

void Table::setTableName(const QString& name)
{
    if (Active())
        throw EngineError(u"Cannot perform this operation on an open dataset"_s);
    d->tableName = name;
    d->schema = Schemas::find(QFileInfo(name).fileName());
    d->label = name;
    d->buildFields();
}

QString Table::TableName() const
{
    return d->tableName;
}

void Table::setIndexFieldNames(const QString& fields)
{
    if (!Active()) {
        d->indexFieldNames = fields;
        return;
    }
    CheckBrowseMode();
    const QString before = d->indexFieldNames;
    d->indexFieldNames = fields;
    try {
        d->checkStructure();
        d->resolveOrder();
    } catch (...) {
        d->indexFieldNames = before;
        d->resolveOrder();
        throw;
    }
    d->reloadFromStart();
}

QString Table::IndexFieldNames() const
{
    return d->indexFieldNames;
}

void Table::setMasterSource(Table* master)
{
    if (d->master == master)
        return;
    if (master == this)
        throw EngineError(u"Circular datalinks are not allowed"_s);
    if (d->master)
        d->master->d->details.removeAll(QPointer<Table>(this));
    d->master = master;
    if (master)
        master->d->details.append(QPointer<Table>(this));
    d->masterKnown = false;
    if (Active()) {
        d->resolveOrder();
        d->follow();
    }
}

Table* Table::MasterSource() const
{
    return d->master;
}

void Table::setMasterFields(const QString& fields)
{
    d->masterFields = fields;
    d->masterKnown = false;
    if (Active()) {
        d->resolveOrder();
        d->follow();
    }
}

QString Table::MasterFields() const
{
    return d->masterFields;
}

void Table::setFilterOptions(int options)
{
    if (options == d->filterOptions)
        return;
    d->filterOptions = options;
    if (!d->filterText.isEmpty() && d->schema)
        d->filter = d->parseFilter(d->filterText);
    if (Active() && d->filtered && d->filter.active) {
        CheckBrowseMode();
        d->reloadFromStart();
    }
}

int Table::FilterOptions() const
{
    return d->filterOptions;
}

void Table::Open()
{
    if (Active())
        return;
    if (d->tableName.isEmpty())
        throw EngineError(u"Missing TableName property"_s);
    const QString dir = d->dirSetting.isEmpty() ? QDir::currentPath() : d->dirSetting;
    const QString path = findFileNoCase(dir, QFileInfo(d->tableName).fileName());
    if (path.isEmpty())
        throw EngineError(u"Table does not exist: "_s + d->tableName);
    if (!d->schema)
        throw EngineError(d->tableName + u" is not a table of Veltra"_s);
    std::shared_ptr<Store> store = Store::forDirectory(QFileInfo(dir).canonicalFilePath());
    d->attached = store->attach(QFileInfo(path).canonicalFilePath(), d->label, d->schema->sqlName);
    d->store = store;
    try {
        d->checkStructure();
        d->resolveOrder();
        if (!d->filterText.isEmpty())
            d->filter = d->parseFilter(d->filterText);
        d->closeStatements();
        std::fill(d->wanted.begin(), d->wanted.end(), 0);
        if (d->master && d->masterFieldHere >= 0) {
            d->masterValue = d->masterCurrent();
            d->masterKnown = true;
        }
        d->loadKeys();
    } catch (...) {
        d->closeStatements();
        d->store.reset();
        throw;
    }
    store->addClient(d.get());
    d->state = dsBrowse;
    d->modified = false;
    d->cur = d->keys.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->keys.empty();
    d->calcDone = false;
    d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
    d->notify(&Table::scrolled);
    d->fire(AfterScroll);
    d->followDetails();
}

void Table::Close()
{
    if (!Active())
        return;
    d->state = dsInactive;
    d->modified = false;
    d->closeStatements();
    d->keys.clear();
    d->cur = -1;
    d->eof = d->bof = true;
    d->invalidateRows();
    if (d->store) {
        d->store->removeClient(d.get());
        d->store.reset();
    }
    d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
}

bool Table::Active() const
{
    return d->state != dsInactive;
}

const TableSchema& Table::schema() const
{
    if (!d->schema)
        throw EngineError(u"Table does not exist: "_s + d->tableName);
    return *d->schema;
}

Table::State Table::state() const
{
    return d->state;
}

namespace {
void requireActive(const Table& t)
{
    if (!t.Active())
        throw EngineError(u"Cannot perform this operation on a closed dataset"_s);
}
} // namespace

void Table::First()
{
    requireActive(*this);
    CheckBrowseMode();
    // Bof and Eof first: whoever hears of the move reads them.
    d->bof = true;
    d->eof = d->keys.empty();
    d->moveTo(d->keys.empty() ? -1 : 0);
}

void Table::Last()
{
    requireActive(*this);
    CheckBrowseMode();
    d->bof = d->eof = d->keys.empty();
    d->moveTo(int(d->keys.size()) - 1);
}

void Table::Next()
{
    requireActive(*this);
    CheckBrowseMode();
    if (d->cur + 1 < int(d->keys.size())) {
        d->bof = false;
        d->eof = false;
        d->moveTo(d->cur + 1);
    } else {
        d->eof = true;
        if (d->keys.empty())
            d->bof = true;
    }
}

void Table::Prior()
{
    requireActive(*this);
    CheckBrowseMode();
    d->eof = d->keys.empty();
    if (d->cur > 0) {
        d->bof = false;
        d->moveTo(d->cur - 1);
    } else {
        d->bof = true;
    }
}

void Table::MoveBy(int distance)
{
    requireActive(*this);
    CheckBrowseMode();
    if (d->keys.empty()) {
        d->eof = d->bof = true;
        return;
    }
    const int n = int(d->keys.size());
    const qint64 target = qint64(d->cur) + distance;
    d->bof = target < 0;
    d->eof = target >= n;
    d->moveTo(int(std::clamp<qint64>(target, 0, n - 1)));
}

bool Table::Eof() const
{
    return d->eof || (Active() && d->state != dsInsert && d->keys.empty());
}

bool Table::Bof() const
{
    return d->bof || (Active() && d->state != dsInsert && d->keys.empty());
}

bool Table::IsEmpty() const
{
    return d->keys.empty() && d->state != dsInsert;
}

int Table::RecNo() const
{
    if (d->state == dsInsert || d->cur < 0)
        return 0;
    return d->cur + 1;
}

void Table::setRecNo(int recNo)
{
    requireActive(*this);
    CheckBrowseMode();
    if (d->keys.empty())
        return;
    d->bof = d->eof = false;
    d->moveTo(std::clamp(recNo, 1, int(d->keys.size())) - 1);
}

int Table::RecordCount() const
{
    return int(d->keys.size());
}

bool Table::FindKey(double key)
{
    requireActive(*this);
    if (!d->hasPrimary)
        throw EngineError(u"Table does not have a primary index"_s);
    CheckBrowseMode();
    Stmt st = d->firstInView(sqlQuoted(d->schema->primaryIndexField) + u" = :v"_s);
    sqlite3_bind_double(st.get(), sqlite3_bind_parameter_index(st.get(), ":v"), key);
    return d->moveToFound(st.get());
}

bool Table::Locate(const QString& field, const QVariant& value)
{
    requireActive(*this);
    const int f = d->schema->indexOf(field);
    if (f < 0)
        throw EngineError(u"Field '%1' not found in table %2"_s.arg(field, d->label));
    CheckBrowseMode();
    if (d->def(f).kind == FieldKind::Calculated)
        return false;
    QVariant v;
    if (d->def(f).kind == FieldKind::Text || d->def(f).kind == FieldKind::Memo) {
        const QString s = value.toString();
        v = s.isEmpty() ? QVariant() : QVariant(s);
    } else {
        v = d->normalized(f, value);
    }
    Stmt st = d->firstInView(sqlQuoted(d->def(f).name) + (v.isNull() ? u" IS NULL"_s : u" = :v"_s));
    if (!v.isNull())
        bindValue(st.get(), sqlite3_bind_parameter_index(st.get(), ":v"), v, d->def(f).kind);
    return d->moveToFound(st.get());
}

void Table::Append()
{
    requireActive(*this);
    refuseWhenReadOnly(*d->store);
    CheckBrowseMode();
    d->fire(BeforeInsert);
    std::fill(d->buffer.begin(), d->buffer.end(), QVariant());
    std::fill(d->dirty.begin(), d->dirty.end(), 0);
    d->editRow = kNoRow;
    d->state = dsInsert;
    d->modified = false;
    // A detail's link field comes from the master before anything else sees the record.
    if (d->master && d->masterFieldHere >= 0) {
        d->buffer[size_t(d->masterFieldHere)] =
            d->normalized(d->masterFieldHere, d->masterCurrent());
        d->dirty[size_t(d->masterFieldHere)] = 1;
    }
    d->calcInto(d->buffer);
    d->followDetails();
    d->fire(OnNewRecord);
    d->modified = false;
    d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
    d->fire(AfterInsert);
}

void Table::Edit()
{
    requireActive(*this);
    if (d->editing())
        return;
    if (d->keys.empty()) {
        Append();
        return;
    }
    refuseWhenReadOnly(*d->store);
    CheckBrowseMode();
    d->fire(BeforeEdit);
    d->loadCurrent(d->buffer);
    std::fill(d->dirty.begin(), d->dirty.end(), 0);
    d->editRow = d->currentKey();
    d->state = dsEdit;
    d->calcInto(d->buffer);
    d->modified = false;
    d->notify(&Table::stateChanged);
    d->fire(AfterEdit);
}

void Table::Post()
{
    if (!d->editing())
        throw EngineError(notEditing());
    if (programEnding()) {
        Cancel(); // nothing the user did not save is stored while the program ends
        return;
    }
    for (const QPointer<Table>& detail : QList<QPointer<Table>>(d->details)) {
        if (detail)
            detail->CheckBrowseMode();
    }
    d->fire(BeforePost);
    if (!d->editing())
        return; // BeforePost ended the edit itself
    for (int i = 0; i < int(d->fields.size()); ++i) {
        const FieldDef& f = d->def(i);
        const QVariant& v = d->buffer[size_t(i)];
        if (v.isNull() || !isNumeric(f.kind))
            continue;
        const double x = v.toDouble();
        if ((f.minValue && x < *f.minValue) || (f.maxValue && x > *f.maxValue))
            throw EngineError(f.rangeMessage.isEmpty()
                                  ? u"Value of field '%1' is out of range"_s.arg(f.name)
                                  : f.rangeMessage);
    }
    {
        Transaction t(*this);
        d->writeRecord();
        t.commit();
    }
    const int at = d->cur;
    d->state = dsBrowse;
    d->modified = false;
    d->loadKeys();
    d->afterReload(d->editRow, at);
    d->bof = d->eof = d->keys.empty();
    d->store->refreshAttached(d->attached, d.get());
    d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
    d->notify(&Table::scrolled);
    d->followDetails();
    d->fire(AfterPost);
}

void Table::Cancel()
{
    if (!d->editing())
        return;
    for (const QPointer<Table>& detail : QList<QPointer<Table>>(d->details)) {
        if (detail)
            detail->CheckBrowseMode();
    }
    d->fire(BeforeCancel);
    if (!d->editing())
        return;
    d->state = dsBrowse;
    d->modified = false;
    std::fill(d->buffer.begin(), d->buffer.end(), QVariant());
    std::fill(d->dirty.begin(), d->dirty.end(), 0);
    d->calcDone = false;
    d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
    d->notify(&Table::scrolled);
    d->followDetails();
    d->fire(AfterCancel);
}

void Table::Delete()
{
    requireActive(*this);
    if (d->state == dsInsert) {
        Cancel();
        return;
    }
    if (d->keys.empty())
        throw EngineError(u"Cannot perform this operation on an empty dataset"_s);
    refuseWhenReadOnly(*d->store);
    const qint64 key = d->currentKey();
    const int at = d->cur;
    {
        Transaction t(*this);
        d->fire(BeforeDelete);
        Stmt st =
            d->store->prepare(u"DELETE FROM "_s + d->qualified + u" WHERE rowid = ?1"_s, d->label);
        sqlite3_bind_int64(st.get(), 1, key);
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            d->fail();
        t.commit();
    }
    const bool wasEditing = d->editing();
    d->state = dsBrowse;
    d->modified = false;
    d->loadKeys();
    d->afterReload(kNoRow, at);
    d->bof = d->eof = d->keys.empty();
    d->store->refreshAttached(d->attached, d.get());
    if (wasEditing)
        d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
    d->notify(&Table::scrolled);
    d->fire(AfterScroll);
    d->followDetails();
    d->fire(AfterDelete);
}

void Table::CheckBrowseMode()
{
    if (!d->editing())
        return;
    if (d->modified && !programEnding())
        Post();
    else
        Cancel();
}

bool Table::Modified() const
{
    return d->modified;
}

void Table::DisableControls()
{
    ++d->disabled;
}

void Table::EnableControls()
{
    if (d->disabled == 0)
        return;
    if (--d->disabled > 0)
        return;
    Q_EMIT stateChanged();
    Q_EMIT dataSetChanged();
    Q_EMIT scrolled();
    d->followDetails();
}

bool Table::ControlsDisabled() const
{
    return d->disabled > 0;
}

void Table::setFilter(const QString& filter)
{
    const FilterSpec parsed = d->schema ? d->parseFilter(filter) : FilterSpec();
    if (Active())
        CheckBrowseMode();
    d->filterText = filter;
    d->filter = parsed;
    if (Active() && d->filtered) {
        d->reloadFromStart();
    }
}

QString Table::Filter() const
{
    return d->filterText;
}

void Table::setFiltered(bool filtered)
{
    if (Active())
        CheckBrowseMode();
    d->filtered = filtered;
    if (Active()) {
        d->reloadFromStart();
    }
}

bool Table::Filtered() const
{
    return d->filtered;
}

int Table::FieldCount() const
{
    return int(d->fields.size());
}

Field* Table::Fields(int index)
{
    if (index < 0 || index >= int(d->fields.size()))
        throw EngineError(u"List index out of bounds (%1)"_s.arg(index));
    return d->fields[size_t(index)].get();
}

Field* Table::FieldByName(const QString& name)
{
    if (Field* f = FindField(name))
        return f;
    throw EngineError(u"Field '%1' not found in table %2"_s.arg(name, d->label));
}

Field* Table::FindField(const QString& name)
{
    Private::NameSlot& slot =
        d->nameCache[(reinterpret_cast<quintptr>(name.constData()) >> 3) % d->nameCache.size()];
    if (slot.index >= 0 && slot.name.constData() == name.constData() &&
        slot.name.size() == name.size())
        return d->fields[size_t(slot.index)].get();
    auto it = d->fieldByName.constFind(name);
    if (it != d->fieldByName.constEnd()) {
        slot.name = name;
        slot.index = *it;
        return d->fields[size_t(*it)].get();
    }
    const int i = d->schema ? d->schema->indexOf(name) : -1;
    return i < 0 ? nullptr : d->fields[size_t(i)].get();
}

int Table::viewRowCount() const
{
    return int(d->keys.size()) + (d->state == dsInsert ? 1 : 0);
}

int Table::currentRow() const
{
    if (d->state == dsInsert)
        return int(d->keys.size());
    return d->cur;
}

bool Table::isInsertRow(int row) const
{
    return d->state == dsInsert && row == int(d->keys.size());
}

QVariant Table::valueAt(int row, int field) const
{
    if (field < 0 || field >= int(d->fields.size()) || row < 0 || row >= viewRowCount())
        return {};
    if (d->editing() && row == currentRow())
        return d->buffer[size_t(field)];
    if (const std::vector<QVariant>* rec = d->rowRecord(row))
        return (*rec)[size_t(field)];
    return {};
}

QString Table::displayTextAt(int row, int field) const
{
    if (field < 0 || field >= int(d->fields.size()))
        return {};
    const FieldDef& def = d->def(field);
    return formattedText(valueAt(row, field), def, def.displayFormat);
}

void Table::followMaster()
{
    if (!d->master || !Active())
        return;
    d->follow();
}

// =========================================================================================
// Transaction

Transaction::Transaction(Table& table)
    : m_store(Store::of(&table))
{
    if (!m_store)
        throw EngineError(u"Cannot perform this operation on a closed dataset"_s);
    m_store->begin();
}

Transaction::~Transaction()
{
    if (!m_done)
        m_store->rollback();
}

void Transaction::commit()
{
    if (m_done)
        return;
    m_done = true;
    m_store->commit();
}
