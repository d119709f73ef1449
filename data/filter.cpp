// Reading a filter text and the SQL that keeps the records it passes.
#include "data/errors.h"
#include "data/storekeys.h"
#include "data/tableprivate.h"
#include "data/textfold.h"

using namespace Qt::StringLiterals;
using namespace TableInternal;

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
    out.folded = TextFold::fold(value).toUtf8();
    out.pattern = (filterOptions & foCaseInsensitive) ? out.folded : value.toUtf8();
    return out;
}

namespace {

/// A text that sorts after every text beginning with `prefix`: the prefix followed by the last
/// code point (a noncharacter no text holds), which is still valid UTF-8 for a server.
QByteArray prefixEnd(const QByteArray& prefix)
{
    return prefix + "\xF4\x8F\xBF\xBF";
}

} // namespace

QString Table::Private::whereClause(bool scanOrder) const
{
    QStringList parts;
    if (master && masterFieldHere >= 0)
        parts.append(sqlQuoted(def(masterFieldHere).name) + u" = :m"_s);
    // Every record begins with the empty text, a blank one too: no need to test each.
    const bool passesAll = filter.prefix && filter.pattern.isEmpty();
    if (filtered && filter.active && !passesAll) {
        const QString folded =
            StoreKeys::foldedSearch() ? foldedCol[size_t(filter.field)] : QString();
        const QString match = store->match(sqlQuoted(def(filter.field).name));
        // The empty text matches blank fields, which have no folded key: the field is read.
        if (folded.isEmpty() || filter.folded.isEmpty()) {
            parts.append(match);
        } else {
            // The folded key narrows to the records that match ignoring case, through its
            // index; a comparison that heeds letter case then tests those few.
            // A unary plus keeps SQLite off the index: for a filter most records pass, the
            // records in order are read until enough pass instead of sorting them all.
            const QString col = (scanOrder ? u"+"_s : QString()) + sqlQuoted(folded);
            parts.append(filter.prefix ? col + u" >= :lo AND "_s + col + u" < :hi"_s
                                       : col + u" = :lo"_s);
            if (!(filterOptions & foCaseInsensitive))
                parts.append(match);
        }
    }
    return parts.join(u" AND "_s);
}

void Table::Private::bindWhere(StoreStatement* s) const
{
    if (const int i = s->param(":m"))
        bindValue(s, i, masterValue, def(masterFieldHere).kind);
    if (const int i = s->param(":p")) {
        s->bindText(i, filter.pattern);
        const int flags = (filter.prefix ? 1 : 0) | ((filterOptions & foCaseInsensitive) ? 2 : 0);
        s->bindInt64(s->param(":f"), flags);
    }
    if (const int i = s->param(":lo"))
        s->bindText(i, filter.folded);
    if (const int i = s->param(":hi"))
        s->bindText(i, prefixEnd(filter.folded));
}
