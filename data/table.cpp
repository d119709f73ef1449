// The cursor's face: its settings, opening and closing, the check of a file's structure and the
// fields by name. The rest of the cursor lives beside it (see data/tableprivate.h).
#include "data/errors.h"
#include "data/serverconfig.h"
#include "data/serverstore.h"
#include "data/storekeys.h"
#include "data/tableprivate.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace TableInternal;

// --- fields and structure ----------------------------------------------------------------

void Table::Private::buildFields()
{
    // The Field objects are made anew, so a Field pointer taken before a change of the table name
    // must not be used after it. The name cache is emptied with them because its slots hold
    // indexes into the old list.
    fields.clear();
    fieldByName.clear();
    nameCache.fill(NameSlot());
    // A name without a schema is no error yet: the table just has no fields, and Open() or
    // schema() raises it.
    if (!schema)
        return;
    for (int i = 0; i < schema->fields.size(); ++i) {
        fields.emplace_back(new Field(q, i));
        fieldByName.insert(schema->fields[i].name, i);
    }
    // The arrays below are all indexed by the field's place in the schema, calculated fields
    // included, so they must be sized together.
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
    // The row key comes first; the store names it once the table is open.
    QStringList cols{QString()};
    // fullCol gives a field's column in a full record, counting the row key as column 0. For
    // fields A, B (calculated), C it becomes 1, -1, 2, and the select list is A, C. The empty
    // first entry of `cols` only holds the key's place and is removed before joining.
    for (int i = 0; i < n; ++i) {
        if (schema->fields[i].kind == FieldKind::Calculated)
            calcFields.push_back(i);
        else {
            fullCol[i] = int(cols.size());
            cols.append(sqlQuoted(schema->fields[i].name));
        }
    }
    cols.removeFirst();
    fieldSelect = cols.join(u", "_s);
}

void Table::Private::finalizeViewStatements()
{
    for (auto* list : {&fetchStmt, &fetchBack, &denseStmt, &denseBack}) {
        for (Query& s : *list)
            s.finalize();
    }
    countStmt.finalize();
    countBefore.finalize();
    countBeforeBlank.finalize();
    orderValueStmt.finalize();
}

// Drops everything derived from the open store: the view's statements, the walk, the single-record
// and block statements, and the known record count (-1). Open() uses it to start from nothing, and
// the destructor needs it while the store is still held.
void Table::Private::closeStatements()
{
    finalizeViewStatements();
    viewSql.clear();
    viewDirty = true;
    tableRows = -1;
    walkFrom.finalize();
    walkAll.finalize();
    // Cleared together with walkFrom and walkAll, so that nothing steps on through a finalized
    // statement.
    walk = nullptr;
    pointStmt.finalize();
    blockStmt.finalize();
    walkStale = true;
    walkRow = pointRow = kNoRow;
}

// Compares the table with its schema and raises on the first mismatch. Along the way it sets the
// names, the select list and hasPrimary, which resolveOrder() reads, so it must run first. It
// needs `store` and `attached` to be set.
void Table::Private::checkStructure()
{
    const TableShape shape = store->shape(attached, *schema, label);
    qualified = sqlQuoted(attached) + u'.' + sqlQuoted(schema->sqlName);
    rk = store->rowKey(*schema);
    fullSelect = fieldSelect.isEmpty() ? rk : rk + u", "_s + fieldSelect;
    sumsKept = shape.sumsKept;
    const std::vector<TableShape::Column>& columns = shape.columns;
    // An empty entry means that this field has no folded key column in this table; that is no
    // error.
    foldedCol.assign(size_t(schema->fields.size()), QString());
    for (const QString& f : StoreKeys::foldedFields(*schema)) {
        const QString col = StoreKeys::foldedColumn(f);
        const int i = schema->indexOf(f);
        if (i >= 0 && std::any_of(columns.begin(), columns.end(), [&](const TableShape::Column& c) {
                return c.name.compare(col, Qt::CaseInsensitive) == 0;
            }))
            foldedCol[size_t(i)] = col;
    }
    for (const FieldDef& f : schema->fields) {
        if (f.kind == FieldKind::Calculated)
            continue;
        auto it = std::find_if(columns.begin(), columns.end(), [&](const TableShape::Column& c) {
            return c.name.compare(f.name, Qt::CaseInsensitive) == 0;
        });
        if (it == columns.end())
            throw EngineError(u"Field '%1' not found in table %2"_s.arg(f.name, label));
        // A calculated field is never stored, so only the others need a column, found without
        // regard to case and with a declared type that fits.
        if (!declaredTypeFits(f.kind, it->type, it->key))
            throw EngineError(u"Field '%1' of table %2 has the wrong type"_s.arg(f.name, label));
    }
    const QStringList& leading = shape.leading;
    const QStringList& uniqueLeading = shape.uniqueLeading;
    auto led = [](const QStringList& list, const QString& f) {
        return list.contains(f, Qt::CaseInsensitive);
    };
    if (!schema->requiredIndexField.isEmpty() && !led(leading, schema->requiredIndexField))
        throw EngineError(u"%1: no index for fields '%2'"_s.arg(label, schema->requiredIndexField));
    // Unlike the required index, a missing unique index raises nothing; it only takes away the
    // default order in resolveOrder().
    hasPrimary =
        !schema->primaryIndexField.isEmpty() && led(uniqueLeading, schema->primaryIndexField);
    // Only the first named field has to lead an index: "A;B" passes when some index begins with A.
    const QString named = indexFieldNames.section(u';', 0, 0).trimmed();
    if (!named.isEmpty() && !led(leading, named))
        throw EngineError(u"%1: no index for fields '%2'"_s.arg(label, indexFieldNames));
}

// The fields named by IndexFieldNames come first. Without them the schema's order field is used if
// its unique index is there; otherwise orderFields stays empty and the row key alone gives the
// order.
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
    // With IndexFieldNames "A;B" the link field is A; without index fields it is the one
    // masterFieldName() gives. -1 means no link to a master, which Open() tests before it reads
    // the master's value.
    masterFieldHere = masterFields.trimmed().isEmpty() ? -1 : schema->indexOf(linked);
    if (!masterFields.trimmed().isEmpty() && masterFieldHere < 0)
        throw EngineError(u"Field '%1' not found in table %2"_s.arg(linked, label));
}

QString Table::Private::orderClause() const
{
    QStringList parts;
    for (const QString& f : orderFields)
        parts.append(sqlQuoted(f) + store->nullsFirst(false));
    // The row key makes the order total: records with equal order fields still have one fixed
    // sequence, which "first in view" depends on.
    parts.append(rk);
    return parts.join(u", "_s);
}

/// The first record in view order that also meets `condition`, the view's own parameters
/// bound; the caller binds the condition's.
Query Table::Private::firstInView(const QString& condition)
{
    // The view's own condition stands before the caller's, so its parameters come first in the
    // statement.
    const QString where = whereClause();
    Query st = store->query(u"SELECT "_s + rk + u" FROM "_s + qualified + u" WHERE "_s +
                                (where.isEmpty() ? QString() : where + u" AND "_s) + condition +
                                u" ORDER BY "_s + orderClause() + u" LIMIT 1"_s,
                            label);
    bindWhere(st.get());
    return st;
}

/// Steps a statement from firstInView() and moves onto the record it names, if it is in view.
bool Table::Private::moveToFound(StoreStatement* s)
{
    // Nothing found leaves the position and the bof and eof marks as they were.
    if (!s->next())
        return false;
    const qint64 key = s->int64(0);
    bof = eof = false;
    // Its place is counted only when someone asks for it.
    const int i = windowPlace(key);
    // A record in the loaded window is reached by its place there, any other by its key.
    if (i >= 0)
        moveTo(i);
    else
        moveToKey(key);
    return true;
}

// =========================================================================================
// Table

Table::Table(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{}

Table::~Table()
{
    // Unlinks both ways: the master forgets this table, and the details lose their master, so
    // neither is left with a pointer to a dead object. Close() is not called, so no signal goes
    // out from here.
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
    // Read only by Open(): an already open table stays where it is. Empty means the current
    // directory.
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
    // Only the file name counts for the schema, so a path in front of it does no harm. An unknown
    // name leaves the schema null.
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
    // On a closed table the names are only kept; Open() checks them.
    if (!Active()) {
        d->indexFieldNames = fields;
        return;
    }
    CheckBrowseMode();
    const QString before = d->indexFieldNames;
    // Set before the checks because both read it. If either raises, the old names come back and
    // the order is resolved again from them, so the open table goes on in its former order.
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

void Table::setFilterOptions(int options)
{
    if (options == d->filterOptions)
        return;
    d->filterOptions = options;
    // The parsed filter depends on the options, so the text is parsed again even while the filter
    // is off. Records are reloaded only when the filter is in force.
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

// Finds the store and attaches the table, checks the structure, resolves the order and sets up the
// view, and only then registers as a client and becomes active. A failure after the store is taken
// releases it again and leaves the table closed. Opening an open table does nothing.
void Table::Open()
{
    if (Active())
        return;
    if (d->tableName.isEmpty())
        throw EngineError(u"Missing TableName property"_s);
    const QString dir = d->dirSetting.isEmpty() ? QDir::currentPath() : d->dirSetting;
    // A directory whose veltra.conf names a server keeps its tables there.
    const std::optional<QString> server = DataStore::serverFor(dir);
    std::shared_ptr<DataStore> store;
    QString path;
    // On a server there is no file to look for, so `path` stays empty and the schema alone names
    // the table.
    if (server) {
        if (!d->schema)
            throw EngineError(d->tableName + u" is not a table of Veltra"_s);
        store = ServerStore::forAddress(*server);
    } else {
        // A table held in another's file (GibNumara in Ayar.db) is found in that file.
        path = findFileNoCase(dir,
                              d->schema ? d->schema->fileName : QFileInfo(d->tableName).fileName());
        if (path.isEmpty())
            throw EngineError(u"Table does not exist: "_s + d->tableName);
        if (!d->schema)
            throw EngineError(d->tableName + u" is not a table of Veltra"_s);
        path = QFileInfo(path).canonicalFilePath();
        store = Store::forDirectory(QFileInfo(dir).canonicalFilePath());
    }
    d->attached = store->attach(path, d->label, d->schema->sqlName);
    // Set before the checks, which read the table's shape through it.
    d->store = store;
    try {
        // Opening never writes: an older file gets its search keys from the upgrade at start,
        // and a file without them is searched field by field.
        d->checkStructure();
        d->resolveOrder();
        if (!d->filterText.isEmpty())
            d->filter = d->parseFilter(d->filterText);
        d->closeStatements();
        std::fill(d->wanted.begin(), d->wanted.end(), 0);
        // resolveOrder() has just set masterFieldHere. The master's current value must be known
        // before resetView(), so that the view starts on the right detail records.
        if (d->master && d->masterFieldHere >= 0) {
            d->masterValue = d->masterCurrent();
            d->masterKnown = true;
        }
        d->resetView();
    } catch (...) {
        d->closeStatements();
        d->store.reset();
        throw;
    }
    store->addClient(d.get());
    d->state = dsBrowse;
    d->modified = false;
    const bool none = d->empty();
    // An empty view stands at -1 with both bof and eof true; otherwise the cursor is on the first
    // record with bof alone true.
    d->standAt(none ? -1 : 0);
    d->bof = true;
    d->eof = none;
    // Signals go out only now, when state and position are complete, so a receiver may read the
    // table at once. The details follow last.
    d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
    d->notify(&Table::scrolled);
    d->fire(AfterScroll);
    d->followDetails();
}

// Nothing here posts an edit under way. The statements are finalized before the store is let go,
// and the signals come last, when the table already reads as closed.
void Table::Close()
{
    if (!Active())
        return;
    d->state = dsInactive;
    d->modified = false;
    d->closeStatements();
    d->resetView();
    d->cur = -1;
    d->curKey = kNoRow;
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

void Table::setFilter(const QString& filter)
{
    // Parsed before anything is changed: if the text is refused, the old filter stays in force.
    // Without a schema the text is only kept, and Open() parses it.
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
    // An open table is reloaded from the start even when the value does not change.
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

// For names that must exist: raises where FindField() returns null.
Field* Table::FieldByName(const QString& name)
{
    if (Field* f = FindField(name))
        return f;
    throw EngineError(u"Field '%1' not found in table %2"_s.arg(name, d->label));
}

Field* Table::FindField(const QString& name)
{
    // The cache goes by the address of the characters, not their text, so a literal used again and
    // again is found without hashing. The slot's own QString shares the data and keeps it alive,
    // so the same address and size mean the same text. Two names falling into one slot just
    // replace each other.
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
    // A spelling the map does not hold gets a second try through the schema. Its result is not
    // cached, so such a name takes this longer way on every call.
    const int i = d->schema ? d->schema->indexOf(name) : -1;
    return i < 0 ? nullptr : d->fields[size_t(i)].get();
}

// =========================================================================================
// Transaction

Transaction::Transaction(Table& table)
    : m_store(DataStore::of(&table))
{
    // A closed table has no store to begin on. Raising here means no transaction was started, and
    // the destructor does not run.
    if (!m_store)
        throw EngineError(u"Cannot perform this operation on a closed dataset"_s);
    m_store->begin();
}

Transaction::~Transaction()
{
    // Leaving the scope without commit(), by return or by exception, rolls back.
    if (!m_done)
        m_store->rollback();
}

void Transaction::commit()
{
    if (m_done)
        return;
    // Set before the store commits, so the destructor sends no rollback once a commit has been
    // tried, even if it throws. A second commit() does nothing.
    m_done = true;
    m_store->commit();
}
