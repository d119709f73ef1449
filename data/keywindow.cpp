// The window of keys in view and the records read through it: the cursor never holds the
// whole table, so opening and moving cost the same on a thousand records as on millions.
#include "data/errors.h"
#include "data/storekeys.h"
#include "data/tableprivate.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace TableInternal;

// Lets go of the statements that read the current record. walk is a plain pointer to the statement
// held by walkFrom or walkAll, so it has to be cleared together with them, and walkRow and
// pointRow must not go on naming a record that no statement stands on.
void Table::Private::dropReaders()
{
    walkFrom.reset();
    walkAll.reset();
    walk = nullptr;
    walkRow = kNoRow;
    pointStmt.reset();
    pointRow = kNoRow;
}

namespace {

// With the 16 blocks below, the grid cache holds at most 64 × 16 = 1024 rows.
constexpr int kBlockRows = 64;
constexpr int kMaxBlocks = 16;
/// Keys read at a time, and how far a window is extended rather than read afresh.
constexpr int kChunk = 256;
// A place less than this far beyond either end of the window is reached by extending it; a longer
// jump replaces the window.
constexpr int kNear = 4096;
/// The most keys a window keeps: a walk over millions of records holds no more.
constexpr int kMaxWindow = 16384;

/// The columns in order, each followed by `suffix` (" DESC", how blanks come first, ...).
QString ordered(const QStringList& order, const QString& suffix)
{
    QStringList out;
    for (const QString& part : order)
        out.append(part + suffix);
    return out.join(u", "_s);
}

} // namespace

// Forgets the keys and the count but leaves the view's prepared statements alone: prepareView()
// drops those only if the SQL text turns out to differ. A total of -1 means not counted yet.
void Table::Private::resetView()
{
    win.clear();
    winBase = 0;
    total = -1;
    viewDirty = true;
    dropReaders();
    calcDone = false;
    invalidateRows();
}

// Must run before any cached view statement is used, since those carry the filter and order in
// their text. With the same text they are kept, because each use binds the filter's values again
// through bindWhere().
void Table::Private::prepareView()
{
    // Reading a record asks this each time: the SQL is compared only after the view changed.
    if (!viewDirty)
        return;
    viewDirty = false;
    const QString sig = whereClause() + u'|' + orderClause();
    if (sig == viewSql && !viewSql.isEmpty())
        return;
    // The cached statements were built from the old filter and order, so they go before the new
    // signature is stored; the walk is marked stale for the same reason.
    finalizeViewStatements();
    walkStale = true;
    walkUsable = !sig.contains(u":lo"_s) && store->readsAsItSteps();
    viewSql = sig;
}

// Tells fetch() whether to read in view order and test each record instead of going through the
// index. With 1,000,000 records and a limit of 256, the two costs meet at 16,000 passing: at
// 20,000 the ordered read takes about 12,800 records against 20,000, so the answer is true.
bool Table::Private::dense(int limit)
{
    if (walkUsable || !store->unaryPlusKeepsOffIndex())
        return false; // no folded key in the view, or no way to read it in order
    if (tableRows < 0) {
        // The highest key stands for the size: one step down the tree, where a count would
        // read the whole table. Records deleted only make it read the index more often.
        Query st =
            store->query(u"SELECT COALESCE(MAX("_s + rk + u"), 0) FROM "_s + qualified, label);
        tableRows = st->next() ? st->int64(0) : 0;
    }
    // Through the index, every record that passes is read and sorted; in order, records are
    // read until `limit` pass, about limit × table ÷ passing of them. The cheaper one wins.
    const qint64 passing = count();
    return passing * passing > qint64(std::max(limit, 1)) * tableRows;
}

// The number of records in the view, counted once and then kept in total until the view is reset.
// dropKey() and fillAround() also keep total up to date, so a change to the window must respect
// it.
int Table::Private::count()
{
    if (total >= 0)
        return total;
    prepareView();
    if (!countStmt) {
        const QString where = whereClause();
        // The whole table of a file that keeps its count: one row read, not a count.
        countStmt = store->query(where.isEmpty() && sumsKept
                                     ? u"SELECT records FROM "_s + sqlQuoted(attached) + u'.' +
                                           sqlQuoted(StoreKeys::keptSums(*schema))
                                     : u"SELECT COUNT(*) FROM "_s + qualified +
                                           (where.isEmpty() ? QString() : u" WHERE "_s + where),
                                 label);
    }
    StoreStatement* s = countStmt.get();
    s->rewind();
    bindWhere(s);
    if (!s->next())
        fail();
    // A count too large for an int is held at the largest int instead of wrapping to a negative
    // number, which would read as not counted.
    total = int(std::min<qint64>(s->int64(0), std::numeric_limits<int>::max()));
    s->rewind();
    return total;
}

// Reading the first window is enough to answer, so the view is not counted here unless dense()
// needs the count to choose how to read.
bool Table::Private::empty()
{
    if (total >= 0)
        return total == 0;
    return keyAt(0) == kNoRow;
}

// Turns a place in the view into a record key, moving the window when the place lies outside it.
// Gives kNoRow for a negative place or one past the end.
qint64 Table::Private::keyAt(int pos)
{
    if (pos < 0 || (total >= 0 && pos >= total))
        return kNoRow;
    if (pos < winBase || pos >= winBase + int(win.size()))
        fillAround(pos);
    // Tested again because fillAround() may have found that the view ends before this place.
    if (pos >= winBase && pos < winBase + int(win.size()))
        return win[size_t(pos - winBase)];
    return kNoRow;
}

// Brings pos into the window in one of three ways: extend it forward, extend it backward, or
// replace it after a jump. Throughout, win[0] is the key at place winBase and the keys follow one
// another without gaps.
void Table::Private::fillAround(int pos)
{
    const int end = winBase + int(win.size());
    if (!win.empty() && pos >= end && pos - end < kNear) {
        // Reads up to the place and one chunk beyond. With places 0 to 255 held and 300 wanted,
        // end is 256 and want is 300, so places 256 to 555 are read.
        const int want = pos - end + kChunk;
        const std::vector<qint64> got = fetch(true, win.back(), end - 1, 0, want);
        win.insert(win.end(), got.begin(), got.end());
        if (int(got.size()) < want)
            total = winBase + int(win.size());
    } else if (!win.empty() && pos < winBase && winBase - pos < kNear) {
        // Never asks for more records than the window's place says come before it. With winBase
        // 1000 and pos 900, want is 356 and the window then starts at 644.
        const int want = std::min(winBase, winBase - pos + kChunk);
        std::vector<qint64> got = fetch(false, win.front(), winBase, 0, want);
        if (int(got.size()) == want) {
            // The keys came nearest first, so they are turned round before going in front of the
            // window.
            std::reverse(got.begin(), got.end());
            win.insert(win.begin(), got.begin(), got.end());
            winBase -= want;
        } else {
            // Fewer records before the window than its place says: read it afresh.
            win.clear();
            // With the window empty, the call below takes the jump branch, so it does not come
            // back here a second time.
            winBase = 0;
            total = -1;
            fillAround(pos);
            return;
        }
    } else {
        // A jump: read from whichever end of the view is nearer.
        bool fromEnd = false;
        // Places in the first chunk are read from the start without asking for a count; farther
        // ones need it to tell which end is nearer.
        if (pos >= kChunk) {
            const int n = count();
            if (pos >= n)
                return;
            fromEnd = n - 1 - pos < pos;
        }
        if (!fromEnd) {
            const int start = std::max(0, pos - kChunk / 2);
            win = fetch(true, kNoRow, -1, start, kChunk);
            winBase = start;
            if (int(win.size()) < kChunk)
                total = start + int(win.size());
        } else {
            // With 10,000 records and pos 9000, last is 9128 and the backward read skips 871
            // records. It brings places 9128 down to 8873, and after the reversal winBase is 8873.
            const int last = std::min(total - 1, pos + kChunk / 2);
            win = fetch(false, kNoRow, -1, total - 1 - last, kChunk);
            std::reverse(win.begin(), win.end());
            winBase = last + 1 - int(win.size());
        }
    }
    if (int(win.size()) > kMaxWindow) {
        // Centres the kept part on pos, then clamps it to what is held. With places 0 to 19,999
        // held and pos 19,000, the centre would give 10,808, the clamp gives 3616, and places 3616
        // to 19,999 stay.
        const int from =
            std::clamp(pos - kMaxWindow / 2, winBase, winBase + int(win.size()) - kMaxWindow);
        // The tail goes first: erasing the front would shift the keys and make the tail's index
        // wrong.
        win.erase(win.begin() + (from + kMaxWindow - winBase), win.end());
        win.erase(win.begin(), win.begin() + (from - winBase));
        winBase = from;
    }
}

/// Up to `limit` keys in view order (backward: in reverse order) after (before) the record
/// `from` at place `fromPos`, skipping `offset`; from the first (last) record when `from` is
/// kNoRow.
std::vector<qint64> Table::Private::fetch(bool forward, qint64 from, int fromPos, int offset,
                                          int limit)
{
    // Comes before any cached statement is looked at, because it may drop them all.
    prepareView();
    const bool single = orderFields.size() == 1;
    Fetch kind = FromStart;
    // Without order fields the row key alone is the order, so the seek needs no value from the
    // record.
    if (from != kNoRow && orderFields.empty()) {
        kind = forward ? After : Before;
    } else if (from != kNoRow && single) {
        // The filter is part of this query, so a record that has left the view gives no row, and
        // kind stays FromStart.
        if (!orderValueStmt) {
            const QString where = whereClause();
            orderValueStmt =
                store->query(u"SELECT "_s + sqlQuoted(orderFields.front()) + u" FROM "_s +
                                 qualified + u" WHERE "_s + rk + u" = :k"_s +
                                 (where.isEmpty() ? QString() : u" AND "_s + where),
                             label);
        }
        StoreStatement* v = orderValueStmt.get();
        v->rewind();
        bindWhere(v);
        v->bindInt64(v->param(":k"), from);
        if (v->next()) {
            // The statement is left standing on its row, because :v is bound from its column
            // further down. Blank values need their own conditions, since comparing a blank with >
            // or < is never true in SQL.
            const bool blank = v->isNull(0);
            kind = forward ? (blank ? AfterBlank : After) : (blank ? BeforeBlank : Before);
        } else {
            v->rewind();
        }
    }
    if (from != kNoRow && kind == FromStart) {
        // No seek by key (an order of several fields, or the record went away): by place.
        if (forward) {
            // Place 255 is the 256th record, so 256 are skipped and the read begins at 256.
            offset += fromPos + 1;
        } else {
            // Counted from the end: with 1000 records and fromPos 400, skipping 600 passes over
            // places 999 down to 400 and begins at 399.
            offset += count() - fromPos;
        }
    }
    // Skipped records have to pass the filter too, so the offset counts toward the cost.
    const bool scanOrder = dense(offset + limit);
    // The SQL depends on direction, way of reading and kind, so each combination has its own
    // statement. A new Fetch value needs its place before FetchKinds, which gives the array its
    // size.
    std::array<Query, FetchKinds>& cache =
        scanOrder ? (forward ? denseStmt : denseBack) : (forward ? fetchStmt : fetchBack);
    Query& st = cache[size_t(kind)];
    if (!st) {
        QStringList parts;
        const QString where = whereClause(scanOrder);
        if (!where.isEmpty())
            parts.append(where);
        const QString f = single ? sqlQuoted(orderFields.front()) : QString();
        switch (kind) {
        case FromStart:
        case FetchKinds:
            break;
        case After:
            // After the record (Ali, 7), the records (Ali, 9) and (Can, 2) pass while (Ali, 3)
            // does not. The first test is implied by the second, but it gives an index a plain
            // range to start from.
            parts.append(single ? f + u" >= :v AND ("_s + f + u" > :v OR "_s + rk + u" > :k)"_s
                                : rk + u" > :k"_s);
            break;
        case AfterBlank:
            // Blanks come first in the view, so after a blank record come the blanks with higher
            // keys and then every record that has a value.
            parts.append(u"("_s + f + u" IS NOT NULL OR "_s + rk + u" > :k)"_s);
            break;
        case Before:
            parts.append(single ? f + u" <= :v AND ("_s + f + u" < :v OR "_s + rk + u" < :k)"_s
                                : rk + u" < :k"_s);
            break;
        case BeforeBlank:
            // Nothing but other blanks can stand before a blank record, and among them the key
            // decides.
            parts.append(f + u" IS NULL AND "_s + rk + u" < :k"_s);
            break;
        }
        QStringList order;
        for (const QString& o : orderFields)
            order.append(sqlQuoted(o));
        // The row key, never blank, ends the order as it is: a server's index then serves it.
        const QString byOrder = forward ? ordered(order, store->nullsFirst(false))
                                        : ordered(order, u" DESC"_s + store->nullsFirst(true));
        // The key turns round together with the fields, so a backward read mirrors a forward one;
        // fillAround() relies on this when it reverses the result and joins it to the window.
        const QString byKey = forward ? rk : rk + u" DESC"_s;
        st = store->query(
            u"SELECT "_s + rk + u" FROM "_s + qualified +
                (parts.isEmpty() ? QString() : u" WHERE "_s + parts.join(u" AND "_s)) +
                u" ORDER BY "_s + (byOrder.isEmpty() ? byKey : byOrder + u", "_s + byKey) +
                u" LIMIT :n OFFSET :o"_s,
            label);
    }
    StoreStatement* s = st.get();
    s->rewind();
    bindWhere(s);
    // param() gives 0 for a name the SQL does not have: FromStart has neither :k nor :v, and the
    // blank kinds have no :v.
    if (const int i = s->param(":k"))
        s->bindInt64(i, from);
    if (const int i = s->param(":v"))
        s->bindColumnOf(i, *orderValueStmt.get(), 0);
    s->bindInt64(s->param(":n"), limit);
    s->bindInt64(s->param(":o"), offset);
    std::vector<qint64> out;
    out.reserve(size_t(std::min(limit, kNear + kChunk)));
    // The order value read above is let go of whatever happens.
    struct Release
    {
        // As a destructor it also runs when next() throws below. The handle is emptied rather than
        // rewound, so the next seek prepares the statement again.
        Query& q;
        ~Release() { q.reset(); }
    } release{orderValueStmt};
    while (s->next())
        out.push_back(s->int64(0));
    s->rewind();
    return out;
}

// Looks only at the keys already held and runs no query; -1 means not in the window, which does
// not mean absent from the view.
int Table::Private::windowPlace(qint64 key) const
{
    auto it = std::find(win.begin(), win.end(), key);
    return it == win.end() ? -1 : winBase + int(it - win.begin());
}

// Works out a place that was left unknown, on first need. If the record is no longer in the view,
// curKey is cleared as well, so the cursor stands on nothing.
int Table::Private::place()
{
    if (cur == kUnknownPlace) {
        cur = positionOf(curKey);
        if (cur < 0)
            curKey = kNoRow;
    }
    return cur;
}

// Finds the place of a key, trying the cheap ways first: the hint, the window, then the database.
// Returns -1 when the record is not in the view. A place found by query also replaces the window,
// so callers must not count on the old one.
int Table::Private::positionOf(qint64 key, int hint)
{
    if (key == kNoRow)
        return -1;
    // The hint is checked against the key held there, so a wrong one costs only the search that
    // follows.
    if (hint >= winBase && hint < winBase + int(win.size()) && win[size_t(hint - winBase)] == key)
        return hint;
    auto it = std::find(win.begin(), win.end(), key);
    if (it != win.end())
        return winBase + int(it - win.begin());
    prepareView();
    int pos = -1;
    if (orderFields.size() <= 1) {
        // Whether it is in view, then how many records come before it.
        bool blank = false;
        if (!orderFields.isEmpty()) {
            if (!orderValueStmt) {
                const QString where = whereClause();
                orderValueStmt =
                    store->query(u"SELECT "_s + sqlQuoted(orderFields.front()) + u" FROM "_s +
                                     qualified + u" WHERE "_s + rk + u" = :k"_s +
                                     (where.isEmpty() ? QString() : u" AND "_s + where),
                                 label);
            }
        } else if (!orderValueStmt) {
            // With no order field there is no value to fetch, and the statement only tells whether
            // the record passes the filter.
            const QString where = whereClause();
            orderValueStmt =
                store->query(u"SELECT "_s + rk + u" FROM "_s + qualified + u" WHERE "_s + rk +
                                 u" = :k"_s + (where.isEmpty() ? QString() : u" AND "_s + where),
                             label);
        }
        StoreStatement* v = orderValueStmt.get();
        v->rewind();
        bindWhere(v);
        v->bindInt64(v->param(":k"), key);
        if (!v->next()) {
            v->rewind();
            return -1;
        }
        blank = !orderFields.isEmpty() && v->isNull(0);
        Query& st = blank ? countBeforeBlank : countBefore;
        if (!st) {
            const QString where = whereClause();
            const QString f = orderFields.isEmpty() ? QString() : sqlQuoted(orderFields.front());
            const QString before =
                orderFields.isEmpty()
                    ? rk + u" < :k"_s
                    : (blank ? f + u" IS NULL AND "_s + rk + u" < :k"_s
                             : f + u" <= :v AND ("_s + f + u" < :v OR "_s + rk + u" < :k)"_s);
            // The number of records before is itself the place, counted from 0. With no order
            // fields and the keys 3, 8 and 12, key 12 has two before it and stands at 2.
            st = store->query(u"SELECT COUNT(*) FROM "_s + qualified + u" WHERE "_s +
                                  (where.isEmpty() ? QString() : where + u" AND "_s) + before,
                              label);
        }
        StoreStatement* c = st.get();
        c->rewind();
        bindWhere(c);
        c->bindInt64(c->param(":k"), key);
        if (const int i = c->param(":v"))
            c->bindColumnOf(i, *v, 0);
        bool counted = false;
        try {
            counted = c->next();
        } catch (...) {
            // The first statement is still open on its row, to supply :v, so it is rewound before
            // the error goes on.
            v->rewind();
            throw;
        }
        if (counted)
            pos = int(c->int64(0));
        c->rewind();
        v->rewind();
        if (!counted)
            fail();
    } else {
        // An order of several fields: counted by walking the view.
        const QString where = whereClause();
        Query st = store->query(u"SELECT "_s + rk + u" FROM "_s + qualified +
                                    (where.isEmpty() ? QString() : u" WHERE "_s + where) +
                                    u" ORDER BY "_s + orderClause(),
                                label);
        bindWhere(st.get());
        int at = 0;
        while (st->next()) {
            if (st->int64(0) == key) {
                pos = at;
                break;
            }
            ++at;
        }
        if (pos < 0)
            return -1;
    }
    // The window restarts from this one key at its known place, so reading its neighbours extends
    // from here instead of jumping.
    win.assign(1, key);
    winBase = pos;
    return pos;
}

// Takes one record out of the window after it has gone from the view, without reading again. A
// place before the window moves winBase down by one, say from 100 to 99; a place after it leaves
// the window as it is. An unknown total of -1 stays unknown.
void Table::Private::dropKey(int pos)
{
    if (pos >= winBase && pos < winBase + int(win.size()))
        win.erase(win.begin() + (pos - winBase));
    else if (pos < winBase)
        --winBase;
    if (total > 0)
        --total;
    invalidateRows();
    dropReaders();
}

// Sums the given fields over the view in one query. A negative owedTotal means no owed sum;
// otherwise that sum comes first in the result and the fields follow in the order given. The
// fields must be stored ones, which the public callers check.
std::vector<Money::Kurus> Table::Private::sumKurus(const std::vector<int>& fieldsToSum,
                                                   int owedTotal, int owedPaid)
{
    const QString where = whereClause();
    const QStringList summed = StoreKeys::summedFields(*schema);
    bool kept = where.isEmpty() && sumsKept && !summed.isEmpty();
    // The kept owed sum belongs to one pair of fields in one order, so it serves only a request
    // for exactly that pair. A single field outside the kept ones sends the whole request to the
    // full query.
    if (owedTotal >= 0)
        kept = kept && summed.size() == 2 && def(owedTotal).name == summed[0] &&
               def(owedPaid).name == summed[1];
    for (int f : fieldsToSum)
        kept = kept && summed.contains(def(f).name);
    QStringList cols;
    QString sql;
    if (kept) {
        // The whole table: the row of sums the store keeps, instead of a pass over it.
        if (owedTotal >= 0)
            cols.append(u"owed"_s);
        for (int f : fieldsToSum)
            cols.append(sqlQuoted(StoreKeys::sumColumn(def(f).name)));
        sql = u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + sqlQuoted(attached) + u'.' +
              sqlQuoted(StoreKeys::keptSums(*schema));
    } else {
        QStringList parts;
        if (!where.isEmpty())
            parts.append(where);
        if (owedTotal >= 0) {
            const QString t = sqlQuoted(def(owedTotal).name);
            const QString p = sqlQuoted(def(owedPaid).name);
            // SUM over no records gives a blank, which COALESCE turns into 0.
            cols.append(u"COALESCE(SUM("_s + store->kurus(t) + u" - "_s + store->kurus(p) +
                        u"), 0)"_s);
            // Overpaid records are left out rather than set against the others. With totals 100
            // and 50 and payments 60 and 80, the result is 40, not 10. The condition also limits
            // any other field summed in the same query.
            parts.append(u"COALESCE("_s + t + u", 0) - COALESCE("_s + p + u", 0) > 0"_s);
        }
        for (int f : fieldsToSum)
            cols.append(u"COALESCE(SUM("_s + store->kurus(sqlQuoted(def(f).name)) + u"), 0)"_s);
        sql = u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + qualified +
              (parts.isEmpty() ? QString() : u" WHERE "_s + parts.join(u" AND "_s));
    }
    Query st = store->query(sql, label);
    bindWhere(st.get());
    if (!st->next())
        fail();
    std::vector<Money::Kurus> out;
    for (int i = 0; i < int(cols.size()); ++i)
        out.push_back(st->int64(i));
    return out;
}

// --- reading the current record ---------------------------------------------------------

StoreStatement* Table::Private::pointAt(qint64 key)
{
    // Reading several fields of one record runs the query once; later calls find the statement
    // still on its row.
    if (pointRow == key && key != kNoRow)
        return pointStmt.get();
    if (!pointStmt)
        pointStmt = store->query(u"SELECT "_s + fullSelect + u" FROM "_s + qualified +
                                     u" WHERE "_s + rk + u" = ?1"_s,
                                 label);
    StoreStatement* s = pointStmt.get();
    s->rewind();
    // Cleared before the query runs, so that an error in next() cannot leave pointRow naming the
    // earlier record.
    pointRow = kNoRow;
    s->bindInt64(1, key);
    if (s->next()) {
        pointRow = key;
        return s;
    }
    s->rewind();
    return nullptr; // the record went away beneath the cursor
}

// Starts a walk at the given record: an open ordered query whose next rows are the records that
// follow. Returns false when its first row is not that record, and current() then reads the record
// by key.
bool Table::Private::seekWalk(qint64 key)
{
    if (walkStale || !walkFrom) {
        walk = nullptr;
        walkRow = kNoRow;
        // Select the fields read so far; a walk reading three fields steps like a raw SELECT.
        QStringList cols{rk};
        for (size_t i = 0; i < wanted.size(); ++i) {
            // Column 0 is the row key, so selected fields begin at 1, and -1 marks a field this
            // walk does not carry.
            walkCol[i] = -1;
            if (wanted[i] && fullCol[i] >= 0) {
                walkCol[i] = int(cols.size());
                cols.append(sqlQuoted(def(int(i)).name));
            }
        }
        const QString where = whereClause();
        QString from;
        if (orderFields.isEmpty()) {
            from = rk + u" >= :k"_s;
        } else {
            QStringList of;
            for (const QString& f : orderFields)
                of.append(sqlQuoted(f));
            const QString list = of.join(u", "_s);
            // The start is given by the record's own order values, looked up by key. If the record
            // is gone or an order field is blank, the comparison is not true for it, and the check
            // on the first row below catches that.
            from = u"("_s + list + u", "_s + rk + u") >= (SELECT "_s + list + u", "_s + rk +
                   u" FROM "_s + qualified + u" WHERE "_s + rk + u" = :k)"_s;
        }
        const QString head = u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + qualified;
        const QString order = u" ORDER BY "_s + orderClause();
        walkFrom = store->query(head + u" WHERE "_s +
                                    (where.isEmpty() ? from : where + u" AND "_s + from) + order,
                                label);
        // From the first record on, no range is needed: the plain ordered scan.
        walkAll = store->query(head + (where.isEmpty() ? QString() : u" WHERE "_s + where) + order,
                               label);
        walkStale = false;
    }
    // The earlier walk may be on the other of the two statements, so it is rewound before one is
    // chosen.
    if (walk)
        walk->rewind();
    walk = nullptr;
    walkRow = kNoRow;
    StoreStatement* s = cur == 0 ? walkAll.get() : walkFrom.get();
    bindWhere(s);
    if (const int k = s->param(":k"))
        s->bindInt64(k, key);
    if (s->next() && s->int64(0) == key) {
        walk = s;
        walkRow = key;
        return true;
    }
    s->rewind();
    return false;
}

/// The statement positioned on the current record and the column of `field` in it.
StoreStatement* Table::Private::current(int field, int& col)
{
    if (cur < 0 || curKey == kNoRow)
        return nullptr;
    const qint64 key = curKey;
    // Even a walk marked stale can answer for the fields it carries while it stands on this
    // record.
    if (walkRow == key && walkCol[field] >= 0) {
        col = walkCol[field];
        return walk;
    }
    if (!wanted[field]) {
        // The selection grows as fields are asked for. A loop reading A, B and C rebuilds the walk
        // on the first record for each new field, and from the second record on one step serves
        // all three.
        wanted[field] = 1;
        walkStale = true;
    }
    if (pointRow == key) {
        col = fullCol[field];
        return pointStmt.get();
    }
    prepareView();
    if (!walkUsable) {
        col = fullCol[field];
        return pointAt(key);
    }
    bool on = false;
    // One step is right only if the walk stands on the record just before the cursor; after any
    // other move a new seek is needed.
    if (!walkStale && walkRow != kNoRow && cur > 0 && cur != kUnknownPlace &&
        keyAt(cur - 1) == walkRow) {
        // The next record of a sequential walk: one step.
        bool row = false;
        try {
            row = walk->next();
        } catch (...) {
            // After a failed step the position is unknown, so the walk is forgotten before the
            // error goes on.
            walk = nullptr;
            walkRow = kNoRow;
            throw;
        }
        if (row && walk->int64(0) == key) {
            walkRow = key;
            on = true;
        } else {
            // The next row is not the record the window names, so the walk and the window
            // disagree; a new seek settles it.
            walk->rewind();
            walk = nullptr;
            walkRow = kNoRow;
        }
    }
    if (!on)
        on = seekWalk(key);
    if (on) {
        col = walkCol[field];
        return walk;
    }
    StoreStatement* s = pointAt(key);
    col = fullCol[field];
    return s;
}

QVariant Table::Private::value(int f)
{
    // Comes first because, while calcInto() runs the handler for a grid row, reads must go to that
    // row and not to the cursor's record.
    if (calcTarget)
        return (*calcTarget)[f];
    if (editing())
        return buffer[f];
    if (state != dsBrowse)
        return {};
    if (def(f).kind == FieldKind::Calculated) {
        ensureCalc();
        // A calculated field the handler did not set reads as an empty value here, while number()
        // gives 0 for it.
        return calcSet[size_t(f)] ? QVariant(calcNum[size_t(f)]) : QVariant();
    }
    int col = 0;
    StoreStatement* s = current(f, col);
    return s ? readColumn(s, col, def(f).kind) : QVariant();
}

// Reads stored and calculated numbers without building a QVariant while browsing. The first test
// takes the value straight from the walk if it already stands on this record; other states and
// kinds go through value().
double Table::Private::number(int f)
{
    if (state == dsBrowse && !calcTarget) {
        const FieldKind k = kinds[size_t(f)];
        if (k == FieldKind::Number) {
            // A blank column reads 0.
            if (walkRow != kNoRow && cur >= 0 && walkRow == curKey && walkCol[size_t(f)] >= 0)
                return walk->real(walkCol[size_t(f)]);
            int col = 0;
            StoreStatement* s = current(f, col);
            return s ? s->real(col) : 0.0;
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
    // Set before the handler runs: a handler that reads a calculated field comes back through
    // here, and would otherwise call itself without end.
    calcDone = true;
    for (int i : calcFields) {
        // Clears the previous record's results, so a field the handler skips does not keep an old
        // value.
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
    // Fields without a column, such as calculated ones, are left empty in rec.
    StoreStatement* s = cur >= 0 ? pointAt(curKey) : nullptr;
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
    // The earlier target is put back on both ways out, so that a call made while another
    // calculation is running returns to that one's record.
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

// --- grid rows ----------------------------------------------------------------------------

const std::vector<QVariant>* Table::Private::rowRecord(int row)
{
    // Blocks start at multiples of 64: row 130 belongs to the block that starts at 128, at index
    // 2. The pointer returned goes into the cache and does not outlive its block, which a later
    // call may replace.
    const int first = row - row % kBlockRows;
    for (Block& b : blocks) {
        if (b.first == first) {
            b.used = ++tick;
            // A block read before another workstation took records away holds fewer rows.
            return row - first < int(b.rows.size()) ? &b.rows[size_t(row - first)] : nullptr;
        }
    }
    Private* self = this;
    if (!blockStmt) {
        QStringList params;
        for (int i = 1; i <= kBlockRows; ++i)
            params.append(u'?' + QString::number(i));
        self->blockStmt =
            store->query(u"SELECT "_s + fullSelect + u" FROM "_s + qualified + u" WHERE "_s + rk +
                             u" IN ("_s + params.join(u", "_s) + u')',
                         label);
    }
    Block block;
    block.first = first;
    block.used = ++tick;
    const int count = std::min(kBlockRows, this->count() - first);
    block.rows.assign(size_t(std::max(count, 0)), std::vector<QVariant>(fields.size()));
    StoreStatement* s = blockStmt.get();
    s->rewind();
    // The last block may use fewer than 64 parameters. With 130 records the block at 128 binds
    // two; the others must be blank, which matches no key, and not keep keys from the block read
    // before.
    s->clearBindings();
    // An IN list does not return rows in the order of its keys, so each row is put in place by its
    // key.
    QHash<qint64, int> where;
    for (int i = 0; i < count; ++i) {
        const qint64 key = keyAt(first + i);
        s->bindInt64(i + 1, key);
        where.insert(key, i);
    }
    while (s->next()) {
        const int at = where.value(s->int64(0), -1);
        if (at < 0)
            continue;
        std::vector<QVariant>& rec = block.rows[size_t(at)];
        for (size_t f = 0; f < fields.size(); ++f) {
            if (fullCol[f] >= 0)
                rec[f] = readColumn(s, fullCol[f], def(int(f)).kind);
        }
    }
    s->rewind();
    if (q->OnCalcFields) {
        for (auto& rec : block.rows)
            self->calcInto(rec);
    }
    // The view may have lost records to another workstation since its rows were counted: a
    // row beyond them reads nothing until the view is read again.
    const bool inBlock = row - first < int(block.rows.size());
    // When the cache is full, the block with the lowest tick, the one unused for longest, gives
    // way to the new one.
    if (int(blocks.size()) >= kMaxBlocks) {
        auto oldest =
            std::min_element(blocks.begin(), blocks.end(),
                             [](const Block& a, const Block& b) { return a.used < b.used; });
        *oldest = std::move(block);
        return inBlock ? &oldest->rows[size_t(row - first)] : nullptr;
    }
    blocks.push_back(std::move(block));
    return inBlock ? &blocks.back().rows[size_t(row - first)] : nullptr;
}

int Table::viewRowCount() const
{
    if (!Active())
        return 0;
    // A record being inserted is shown as one more row after the last; currentRow() and
    // isInsertRow() place it at count() to match.
    return d->count() + (d->state == dsInsert ? 1 : 0);
}

int Table::currentRow() const
{
    if (d->state == dsInsert)
        return d->count();
    return d->place();
}

bool Table::hasRowBefore() const
{
    if (!Active())
        return false;
    if (d->state == dsInsert)
        return !d->empty();
    if (d->cur < 0)
        return false;
    if (d->cur != Private::kUnknownPlace || d->orderFields.size() > 1)
        return d->place() > 0;
    return !d->fetch(false, d->curKey, -1, 0, 1).empty();
}

bool Table::hasRowAfter() const
{
    if (!Active() || d->state == dsInsert || d->cur < 0)
        return false;
    // With several order fields the cursor's place may still be unknown, so place() must come
    // first: it fills in cur, which the second test uses.
    if (d->cur != Private::kUnknownPlace || d->orderFields.size() > 1)
        return d->place() >= 0 && d->has(d->cur + 1);
    return !d->fetch(true, d->curKey, -1, 0, 1).empty();
}

bool Table::isInsertRow(int row) const
{
    return d->state == dsInsert && row == d->count();
}

QVariant Table::valueAt(int row, int field) const
{
    if (field < 0 || field >= int(d->fields.size()) || row < 0 || row >= viewRowCount())
        return {};
    // The row being edited shows its unsaved buffer. This comes before rowRecord(), which knows
    // stored records only and has none for an inserted row.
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

std::vector<Money::Kurus> Table::sumAtKurus(const QStringList& fieldNames)
{
    requireActive(*this);
    std::vector<int> which;
    for (const QString& name : fieldNames) {
        const int f = d->schema->indexOf(name);
        // Names are checked before any SQL is built; a field with no column in the table is
        // refused like an unknown one. The sums come back in the order of the names.
        if (f < 0 || d->fullCol[size_t(f)] < 0)
            throw EngineError(u"Field '%1' not found in table %2"_s.arg(name, d->label));
        which.push_back(f);
    }
    return d->sumKurus(which, -1, -1);
}

Money::Kurus Table::owedAtKurus(const QString& total, const QString& paid)
{
    requireActive(*this);
    const int t = d->schema->indexOf(total);
    const int p = d->schema->indexOf(paid);
    for (const auto& [f, name] : {std::pair(t, total), std::pair(p, paid)}) {
        if (f < 0 || d->fullCol[size_t(f)] < 0)
            throw EngineError(u"Field '%1' not found in table %2"_s.arg(name, d->label));
    }
    // No further fields are asked for, so the owed sum is the only value returned.
    return d->sumKurus({}, t, p).front();
}
