// The cursor's moves, its state machine (browse, edit, insert) and the events it sends.
#include "data/datadir.h"
#include "data/errors.h"
#include "data/programend.h"
#include "data/storekeys.h"
#include "data/tableprivate.h"

#include "data/textfold.h"
#include <optional>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace TableInternal;

// Called at the head of the public moves and edits, because on a cursor not yet opened `store` and
// `schema` are still null and the lines after the call use them.
void TableInternal::requireActive(const Table& t)
{
    if (!t.Active())
        throw EngineError(u"Cannot perform this operation on a closed dataset"_s);
}

// --- notifications and moves ----------------------------------------------------------------

void Table::Private::notify(void (Table::*signal)())
{
    // DisableControls silences signals here, and notifyRecord does the same for a field. The
    // events sent through fire() do not look at `disabled`, so AfterScroll or AfterPost still run
    // while controls are off.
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

// `index` is a place from 0, or -1 for no record. Callers set bof and eof beforehand. `force` is
// for a caller that already stands on the place: without it the move would look like no change,
// and neither the details, the signal nor AfterScroll would follow.
void Table::Private::moveTo(int index, bool force)
{
    const bool changed = index != cur;
    if (changed || force)
        standAt(index);
    if (changed || force) {
        // The details are part of where the cursor now stands: they follow before anyone hears.
        followDetails();
        notify(&Table::scrolled);
        fire(q->AfterScroll);
    }
}

// Used when a search yields a key but no place. The place stays kUnknownPlace until place() is
// asked, so a find does not pay for counting the records before it. Landing on the record already
// current sends nothing.
void Table::Private::moveToKey(qint64 key)
{
    if (cur >= 0 && key == curKey)
        return;
    cur = kUnknownPlace;
    curKey = key;
    calcDone = false;
    followDetails();
    notify(&Table::scrolled);
    fire(q->AfterScroll);
}

void Table::Private::standAt(int pos)
{
    cur = pos;
    // keyAt answers kNoRow past the end, and then the cursor stands on no record: `cur` falls back
    // to -1, so a place and a missing key never go together. Calculated values belong to the
    // record left behind and are marked for recalculation.
    curKey = pos >= 0 ? keyAt(pos) : kNoRow;
    if (curKey == kNoRow)
        cur = -1;
    calcDone = false;
}

/// After the view was read afresh: stand on `keep` when it is in view, else near `fallback`.
void Table::Private::afterReload(qint64 keep, int fallback)
{
    // `fallback` serves twice: as the hint where to look for `keep`, and as the place to take when
    // `keep` has left the view. With 5 records left and a fallback of 7, clamp gives 4, the last
    // one; a fallback of -1 gives the first.
    int i = positionOf(keep, fallback);
    if (i < 0) {
        // The first record needs no count, which may have to read the whole view.
        if (empty())
            i = -1;
        else
            i = fallback <= 0 ? 0 : std::clamp(fallback, 0, count() - 1);
    }
    standAt(i);
    eof = bof = cur < 0;
}

void Table::Private::reloadFromStart()
{
    resetView();
    afterReload(kNoRow, 0);
    notify(&Table::dataSetChanged);
    // afterReload has already set `cur`, so the move is forced: the details, scrolled and
    // AfterScroll must follow although the place is the same number.
    moveTo(cur, true);
}

void Table::Private::refresh()
{
    if (!active())
        return;
    try {
        // Key and place are taken before resetView, which forgets the window and the count they
        // are worked out from.
        const qint64 keep = currentKey();
        const int at = place();
        resetView();
        const bool e = eof;
        const bool b = bof;
        afterReload(keep, at);
        // The end flags survive only when the same record is still current; a loop that had
        // reached Eof stays there after a refresh. On a different record afterReload's flags
        // stand.
        if (cur >= 0 && curKey == keep) {
            eof = e;
            bof = b;
        }
        notify(&Table::dataSetChanged);
        notify(&Table::scrolled);
        // The record stood on may be another now (the first one arrived): the details show
        // its records.
        followDetails(true);
    } catch (const std::exception&) {
        // The store failed beneath us; the cursor keeps what it had.
    }
}

// --- storing ------------------------------------------------------------------------------

void Table::Private::writeRecord()
{
    // The columns written and their values: the changed fields (all of them for a new record)
    // and the folded key of each such field that has one, so that the key never lags.
    struct Column
    {
        QString name;
        QVariant value;
        FieldKind kind;
    };
    std::vector<Column> cols;
    const bool inserting = state == dsInsert;
    for (int i = 0; i < int(fields.size()); ++i) {
        // Calculated fields have no column in the file and counters are left out of both
        // statements, so neither is ever written from the buffer.
        if (fullCol[i] < 0 || def(i).kind == FieldKind::Counter)
            continue;
        if (!inserting && !dirty[size_t(i)])
            continue;
        const QVariant& v = buffer[size_t(i)];
        cols.push_back({def(i).name, v, def(i).kind});
        if (!foldedCol[size_t(i)].isEmpty())
            cols.push_back({foldedCol[size_t(i)],
                            v.isNull() ? QVariant() : QVariant(TextFold::fold(v.toString())),
                            FieldKind::Text});
    }
    Query st;
    if (inserting) {
        QStringList names, params;
        for (const Column& c : cols) {
            names.append(sqlQuoted(c.name));
            // Parameters are numbered from 1 in the order of `cols`, which is what the binding
            // loop below relies on.
            params.append(u'?' + QString::number(params.size() + 1));
        }
        st = store->query((cols.empty()
                               ? u"INSERT INTO "_s + qualified + u" DEFAULT VALUES"_s
                               : u"INSERT INTO "_s + qualified + u" ("_s + names.join(u", "_s) +
                                     u") VALUES ("_s + params.join(u", "_s) + u')') +
                              store->returningKey(*schema),
                          label);
    } else {
        if (cols.empty())
            return;
        QStringList sets;
        for (const Column& c : cols)
            sets.append(sqlQuoted(c.name) + u" = ?"_s + QString::number(sets.size() + 1));
        // Where others write too, only the version the edit began from is overwritten.
        const QString version = store->versionColumn();
        // The key and version parameters come after the columns. One changed field with a folded
        // key makes two columns: ?1 and ?2 are set, ?3 is the row key and ?4 the version, if the
        // store keeps one.
        st = store->query(u"UPDATE "_s + qualified + u" SET "_s + sets.join(u", "_s) +
                              u" WHERE "_s + rk + u" = ?"_s + QString::number(cols.size() + 1) +
                              (version.isEmpty() ? QString()
                                                 : u" AND "_s + version + u" = ?"_s +
                                                       QString::number(cols.size() + 2)),
                          label);
        st->bindInt64(int(cols.size() + 1), editRow);
        if (!version.isEmpty())
            st->bindInt64(int(cols.size() + 2), editVersion);
    }
    StoreStatement* s = st.get();
    for (size_t k = 0; k < cols.size(); ++k)
        bindValue(s, int(k + 1), cols[k].value, cols[k].kind);
    s->next(); // a duplicate key raises "Key violation"
    // The new row's key goes into editRow, where Post looks for it to stand on the record just
    // stored.
    if (state == dsInsert) {
        editRow = s->insertedKey();
    } else if (s->changes() == 0) {
        // No row matched. In a shared store either the row is gone or its version differs from
        // editVersion, and refuseChangedRecord finds out which; elsewhere only the row key was
        // compared, so the record is missing.
        if (store->sharedWithOthers())
            refuseChangedRecord();
        throw EngineError(u"Record not found"_s);
    }
}

// Edit calls this while the state is still browse, so the record is taken from currentKey() and
// not from editRow. A store without versions leaves editVersion untouched, and writeRecord then
// does not compare it.
void Table::Private::readEditVersion()
{
    const QString version = store->versionColumn();
    if (version.isEmpty())
        return;
    Query st = store->query(
        u"SELECT "_s + version + u" FROM "_s + qualified + u" WHERE "_s + rk + u" = ?1"_s, label);
    st->bindInt64(1, currentKey());
    if (!st->next())
        refuseChangedRecord();
    editVersion = st->int64(0);
    // The edit begins from the record as it is now, not as it was last shown.
    dropReaders();
    calcDone = false;
}

void Table::Private::refuseChangedRecord()
{
    // Reached from two sides: from writeRecord with an edit pending, where editRow is the record,
    // and from Edit before the state changes, where it is the current one. For the same reason
    // `conflicted` becomes true only in the first case.
    const qint64 key = state == dsEdit ? editRow : currentKey();
    Query st =
        store->query(u"SELECT 1 FROM "_s + qualified + u" WHERE "_s + rk + u" = ?1"_s, label);
    st->bindInt64(1, key);
    const bool exists = st->next();
    // What is shown is read afresh after the message; an edit keeps what the user typed.
    invalidateRows();
    dropReaders();
    calcDone = false;
    conflicted = editing();
    throw ChangedElsewhereError(exists ? u"Kayıt başka bir kullanıcı tarafından değiştirildi."_s
                                       : u"Kayıt başka bir kullanıcı tarafından silindi."_s);
}

// Lets Post skip reading the view again. A changed link, filter or order field may move the record
// or take it out of view, so those answer false; so does an insert, which adds a place.
bool Table::Private::editKeepsPlace() const
{
    if (state != dsEdit)
        return false;
    for (size_t i = 0; i < dirty.size(); ++i) {
        if (!dirty[i])
            continue;
        const int f = int(i);
        if (f == masterFieldHere || (filter.active && f == filter.field) ||
            orderFields.contains(def(f).name, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

void Table::First()
{
    requireActive(*this);
    CheckBrowseMode();
    // Bof and Eof first: whoever hears of the move reads them.
    const bool none = d->empty();
    d->bof = true;
    d->eof = none;
    d->moveTo(none ? -1 : 0);
}

void Table::Last()
{
    requireActive(*this);
    CheckBrowseMode();
    const bool none = d->empty();
    // Standing on the last record is not yet Eof: the flag is set by a Next that finds nothing
    // further, so a loop that starts here still sees this record.
    d->bof = d->eof = none;
    d->moveTo(none ? -1 : d->count() - 1);
}

void Table::Next()
{
    requireActive(*this);
    CheckBrowseMode();
    // place() has to come before `cur + 1`: after a find `cur` may be kUnknownPlace, the largest
    // int, and adding 1 would overflow. Without a further record the cursor stays, sets eof and
    // sends neither scrolled nor AfterScroll.
    if (d->place() >= 0 && d->has(d->cur + 1)) {
        d->bof = false;
        d->eof = false;
        d->moveTo(d->cur + 1);
    } else {
        d->eof = true;
        if (d->empty())
            d->bof = true;
    }
}

void Table::Prior()
{
    requireActive(*this);
    CheckBrowseMode();
    d->eof = d->empty();
    if (d->place() > 0) {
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
    if (d->empty()) {
        d->eof = d->bof = true;
        return;
    }
    // Added as 64-bit, since a large distance could overflow an int.
    const qint64 target = qint64(d->place()) + distance;
    // Within reach of the window no count is needed.
    const bool inView =
        target >= 0 && target <= std::numeric_limits<int>::max() && d->has(int(target));
    const int n = inView ? int(target) + 1 : d->count();
    // Overshooting sets the flag and stops at the end record. With 10 records and the cursor at
    // place 8, MoveBy(5) aims at 13: eof is set and the cursor goes to 9. MoveBy(-20) aims at -12:
    // bof is set and it goes to 0.
    d->bof = target < 0;
    d->eof = !inView && target >= n;
    d->moveTo(int(std::clamp<qint64>(target, 0, n - 1)));
}

bool Table::Eof() const
{
    return d->eof || (Active() && d->state != dsInsert && d->empty());
}

bool Table::Bof() const
{
    return d->bof || (Active() && d->state != dsInsert && d->empty());
}

bool Table::IsEmpty() const
{
    // A record being inserted counts, so a cursor with nothing stored is not empty during Append.
    return (!Active() || d->empty()) && d->state != dsInsert;
}

int Table::RecNo() const
{
    if (d->state == dsInsert || d->cur < 0)
        return 0;
    return d->place() + 1;
}

void Table::setRecNo(int recNo)
{
    requireActive(*this);
    CheckBrowseMode();
    if (d->empty())
        return;
    d->bof = d->eof = false;
    // Numbers below 1 mean the first record and numbers past the end the last: with 10 records, 99
    // lands on record 10. The count is asked for only in the second case.
    const int target = std::max(recNo, 1) - 1;
    d->moveTo(d->has(target) ? target : d->count() - 1);
}

int Table::RecordCount() const
{
    return Active() ? d->count() : 0;
}

bool Table::FindKey(double key)
{
    requireActive(*this);
    // Checked before CheckBrowseMode, so the error leaves a pending edit as it was. A key that is
    // merely not found has already ended the edit.
    if (!d->hasPrimary)
        throw EngineError(u"Table does not have a primary index"_s);
    CheckBrowseMode();
    Query st = d->firstInView(sqlQuoted(d->schema->primaryIndexField) + u" = :v"_s);
    st->bindDouble(st->param(":v"), key);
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
        // Empty text is searched as a blank. It needs IS NULL below, because in SQL a comparison
        // `= NULL` is true for no record.
        v = s.isEmpty() ? QVariant() : QVariant(s);
    } else {
        v = d->normalized(f, value);
    }
    Query st =
        d->firstInView(sqlQuoted(d->def(f).name) + (v.isNull() ? u" IS NULL"_s : u" = :v"_s));
    if (!v.isNull())
        bindValue(st.get(), st->param(":v"), v, d->def(f).kind);
    return d->moveToFound(st.get());
}

void Table::Append()
{
    requireActive(*this);
    refuseWhenReadOnly(*d->store);
    CheckBrowseMode();
    d->fire(BeforeInsert);
    // `cur` is not touched by the insert: it still names the record stood on before, which is
    // where Cancel returns to without having to move.
    std::fill(d->buffer.begin(), d->buffer.end(), QVariant());
    std::fill(d->dirty.begin(), d->dirty.end(), 0);
    d->editRow = kNoRow;
    d->state = dsInsert;
    d->modified = false;
    d->conflicted = false;
    // A detail's link field comes from the master before anything else sees the record.
    if (d->master && d->masterFieldHere >= 0) {
        d->buffer[size_t(d->masterFieldHere)] =
            d->normalized(d->masterFieldHere, d->masterCurrent());
        d->dirty[size_t(d->masterFieldHere)] = 1;
    }
    for (int i = 0; i < int(d->fields.size()); ++i) {
        // Defaults fill only fields still blank, so a link value taken from the master is not
        // overwritten by one.
        if (!d->def(i).defaultText.isEmpty() && d->buffer[size_t(i)].isNull()) {
            d->buffer[size_t(i)] = d->def(i).defaultText;
            d->dirty[size_t(i)] = 1;
        }
    }
    d->calcInto(d->buffer);
    d->followDetails();
    d->fire(OnNewRecord);
    // Values set by OnNewRecord do not count as the user's changes. Leaving the record without
    // touching a field therefore makes CheckBrowseMode drop it instead of storing it.
    d->modified = false;
    d->conflicted = false;
    d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
    d->fire(AfterInsert);
}

void Table::Refresh()
{
    if (Active() && !d->editing())
        d->refresh();
}

void Table::Edit()
{
    requireActive(*this);
    if (d->editing())
        return;
    if (d->empty()) {
        Append();
        return;
    }
    refuseWhenReadOnly(*d->store);
    CheckBrowseMode();
    d->fire(BeforeEdit);
    // The version is read before the values. If another program stores the record between the two
    // reads, the version held is the older one and Post is refused; the other way round, its
    // change would be overwritten unnoticed.
    d->readEditVersion();
    d->loadCurrent(d->buffer);
    std::fill(d->dirty.begin(), d->dirty.end(), 0);
    d->editRow = d->currentKey();
    d->state = dsEdit;
    d->calcInto(d->buffer);
    d->modified = false;
    d->conflicted = false;
    d->notify(&Table::stateChanged);
    d->fire(AfterEdit);
}

void Table::Post()
{
    // A closed cursor is not editing either, so it gets this same message.
    if (!d->editing())
        throw EngineError(notEditing());
    if (programEnding()) {
        Cancel(); // nothing the user did not save is stored while the program ends
        return;
    }
    // The loop runs over a copy of the list, since storing a detail fires its events, and those
    // may alter the list. The QPointer is null for a detail destroyed meanwhile.
    for (const QPointer<Table>& detail : QList<QPointer<Table>>(d->details)) {
        if (detail)
            detail->CheckBrowseMode();
    }
    // Where others write too, what BeforePost does in the store (a number taken, lines moved)
    // is stored together with the record, or not at all.
    std::optional<Transaction> around;
    if (d->store->sharedWithOthers())
        around.emplace(*this);
    // If the handler raises, `around` is destroyed uncommitted, what the handler stored is rolled
    // back, and the edit stays pending.
    d->fire(BeforePost);
    if (!d->editing()) {
        if (around)
            around->commit();
        return; // BeforePost ended the edit itself
    }
    for (int i = 0; i < int(d->fields.size()); ++i) {
        const FieldDef& f = d->def(i);
        const QVariant& v = d->buffer[size_t(i)];
        // Checked after BeforePost so that values the handler filled in are included. Blanks pass,
        // and the limits themselves are allowed: with a minimum of 0, 0 is stored and -0.01
        // raises.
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
        // When this raises, the state and the buffer are still those of the edit, so the user can
        // correct the record and post again.
        d->writeRecord();
        t.commit();
    }
    if (around)
        around->commit();
    // Place and editKeepsPlace are read before the state turns to browse and the view is reset; in
    // browse state editKeepsPlace would answer false.
    const int at = d->place();
    const bool keepsPlace = d->editKeepsPlace();
    const bool inserted = d->state == dsInsert;
    d->state = dsBrowse;
    d->modified = false;
    d->conflicted = false;
    if (keepsPlace) {
        d->invalidateRows();
        d->dropReaders();
        d->standAt(at);
    } else {
        d->resetView();
        // A new record that sorts last (a new invoice) is placed by the count alone.
        const std::vector<qint64> last =
            inserted ? d->fetch(false, kNoRow, -1, 0, 1) : std::vector<qint64>();
        // Reading one key backward from the end shows whether the new record sorts last. If so,
        // with 501 records now in view, it stands at place 500. Otherwise it is looked up by key,
        // and if the filter hides it the cursor stays near its old place.
        if (!last.empty() && last.front() == d->editRow)
            d->standAt(d->count() - 1);
        else
            d->afterReload(d->editRow, at);
    }
    d->bof = d->eof = d->cur < 0;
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
    // Changed details are stored here, not dropped: CheckBrowseMode posts them even though the
    // master's own edit is being cancelled.
    for (const QPointer<Table>& detail : QList<QPointer<Table>>(d->details)) {
        if (detail)
            detail->CheckBrowseMode();
    }
    d->fire(BeforeCancel);
    // BeforeCancel may have ended the edit itself; then nothing is left to undo or announce.
    if (!d->editing())
        return;
    d->state = dsBrowse;
    d->modified = false;
    d->conflicted = false;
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
    if (d->empty())
        throw EngineError(u"Cannot perform this operation on an empty dataset"_s);
    refuseWhenReadOnly(*d->store);
    // Kept before BeforeDelete runs, so the statement deletes the record the call was made for
    // even if the handler moves the cursor.
    const qint64 key = d->currentKey();
    const int at = d->place();
    {
        Transaction t(*this);
        // Inside the transaction, so that whatever the handler deletes along with the record is
        // rolled back if it or the statement raises.
        d->fire(BeforeDelete);
        Query st = d->store->query(
            u"DELETE FROM "_s + d->qualified + u" WHERE "_s + d->rk + u" = ?1"_s, d->label);
        st->bindInt64(1, key);
        st->next();
        t.commit();
    }
    const bool wasEditing = d->editing();
    d->state = dsBrowse;
    d->modified = false;
    d->conflicted = false;
    // Taking the key out shifts the later ones down a place. Deleting place 2 of 0 to 4 leaves the
    // old 3 at 2; deleting place 4 finds nothing there and steps back to 3; deleting the sole
    // record gives -1.
    d->dropKey(at);
    // The following record, else the one before it.
    const int next = d->has(at) ? at : (at > 0 && d->has(at - 1) ? at - 1 : -1);
    d->standAt(next);
    d->bof = d->eof = d->cur < 0;
    d->store->refreshAttached(d->attached, d.get());
    if (wasEditing)
        d->notify(&Table::stateChanged);
    d->notify(&Table::dataSetChanged);
    d->notify(&Table::scrolled);
    // Fired directly instead of through moveTo, which compares places: the following record
    // usually has the same place as the deleted one.
    d->fire(AfterScroll);
    d->followDetails();
    d->fire(AfterDelete);
}

qint64 Table::replaceAll(const QString& field, const QVariant& from, const QVariant& to)
{
    requireActive(*this);
    refuseWhenReadOnly(*d->store);
    const int f = d->schema->indexOf(field);
    if (f < 0 || d->fullCol[size_t(f)] < 0)
        throw EngineError(u"Field '%1' not found in table %2"_s.arg(field, d->label));
    // The statement below sets the field alone, so a folded key beside it would keep the old text
    // and filters would find the wrong records.
    if (!d->foldedCol[size_t(f)].isEmpty())
        throw EngineError(u"Field '%1' cannot be modified"_s.arg(field));
    CheckBrowseMode();
    qint64 changed = 0;
    {
        Transaction t(*this);
        // This goes past Post: no BeforePost or AfterPost fires and no range is checked. A `from`
        // bound as NULL matches no record, since SQL's `=` is not true for NULL.
        Query st =
            d->store->query(u"UPDATE "_s + d->qualified + u" SET "_s + sqlQuoted(d->def(f).name) +
                                u" = ?1 WHERE "_s + sqlQuoted(d->def(f).name) + u" = ?2"_s,
                            d->label);
        bindValue(st.get(), 1, d->normalized(f, to), d->def(f).kind);
        bindValue(st.get(), 2, d->normalized(f, from), d->def(f).kind);
        st->next();
        changed = st->changes();
        t.commit();
    }
    d->refresh();
    d->store->refreshAttached(d->attached, d.get());
    return changed;
}

void Table::CheckBrowseMode()
{
    if (!d->editing())
        return;
    // Post may raise, for instance on a value out of range or a duplicate key. The calling move
    // then does not happen and the edit remains, which is why callers run this before changing
    // their own state.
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
    // Calls nest: after two DisableControls the first EnableControls sends nothing and the second
    // sends the full refresh. A surplus call is ignored above, so the count cannot go negative.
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

bool Table::Conflicted() const
{
    return d->conflicted && d->editing();
}
