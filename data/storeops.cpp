// The operations on whole tables that both stores share, written over what each store says
// differently (the reader, the writer, the row key, the SQL of its engine).
#include "data/datastore.h"

#include "data/errors.h"
#include "data/serverconfig.h"
#include "data/serverstore.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// Cuts the fraction and pads with zeros to six digits: 42.0 gives "000042", while a number of
// seven digits keeps them all. A blank number reaches it as 0 and gives "000000".
QString invoiceNumber(double fisNo)
{
    return QString::number(qint64(fisNo)).rightJustified(6, u'0');
}

// The fewest digits that read back as the same double, so a stored 12.345 shows as 12.345 and the
// part beyond the kuruş stays visible in the message.
QString numberText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString ContentProblem::message() const
{
    return u"%1, %2, field %3: %4"_s.arg(table, record, field, text);
}

// The server set for the run goes before the configuration, which is asked only when
// configuredServers() says so. An empty `dir` stands for the current directory; no value means the
// tables are files.
std::optional<QString> DataStore::serverFor(const QString& dir)
{
    if (!serverOfRun().isEmpty())
        return serverOfRun();
    if (configuredServers())
        return serverFromConfig(dir.isEmpty() ? QDir::currentPath() : dir);
    return std::nullopt;
}

std::shared_ptr<DataStore> DataStore::forDirectory(const QString& dir)
{
    if (const std::optional<QString> server = serverFor(dir))
        return ServerStore::forAddress(*server);
    const QString d = dir.isEmpty() ? QDir::currentPath() : dir;
    // Checked before the path is made canonical, because canonicalFilePath() gives an empty text
    // for a path that does not exist.
    if (!QFileInfo(d).isDir())
        throw EngineError(u"Directory does not exist: "_s + QDir::toNativeSeparators(d));
    // The canonical path makes a relative path, a link and the full path of one directory reach
    // the store as the same text.
    return Store::forDirectory(QFileInfo(d).canonicalFilePath());
}

// Attaches the table as a side effect, so the quoted name can go straight into a statement.
QString DataStore::tableName(const TableSchema& schema)
{
    return sqlQuoted(attachTable(schema)) + u'.' + sqlQuoted(schema.sqlName);
}

void DataStore::attachTables(const QList<const TableSchema*>& schemas)
{
    for (const TableSchema* s : schemas)
        attachTable(*s);
}

// Builds one SELECT with the row key in front of the asked fields. The reader gives the key by
// key() and the fields by values(), in the order of `fields`, so values().at(0) is the first field
// asked for. `where` goes into the SQL as it stands, so callers quote its names themselves.
std::unique_ptr<RecordReader> DataStore::read(const TableSchema& schema, const QStringList& fields,
                                              const QString& where, const QString& orderField)
{
    const QString attached = attachTable(schema);
    const QString table = sqlQuoted(attached) + u'.' + sqlQuoted(schema.sqlName);
    const TableShape held = shape(attached, schema, labelOf(schema));
    auto has = [&](const QString& name) {
        return std::any_of(held.columns.begin(), held.columns.end(),
                           [&](const TableShape::Column& c) {
                               return c.name.compare(name, Qt::CaseInsensitive) == 0;
                           });
    };
    const QString key = rowKey(schema);
    QStringList cols{key};
    std::vector<FieldKind> kinds;
    for (const QString& f : fields) {
        const FieldDef* def = schema.field(f);
        if (!def)
            throw EngineError(u"Field '%1' not found in table %2"_s.arg(f, labelOf(schema)));
        // A schema field the table lacks is read as NULL instead of failing, and it keeps its
        // place so that the callers' indexes into values() still hold. A name the schema itself
        // does not know is an error.
        cols.append(has(def->name) ? sqlQuoted(def->name) : u"NULL"_s);
        kinds.push_back(def->kind);
    }
    QString sql = u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + table;
    if (!where.isEmpty())
        sql += u" WHERE "_s + where;
    sql += u" ORDER BY "_s;
    if (!orderField.isEmpty())
        sql += sqlQuoted(orderField) + nullsFirst(false) + u", "_s;
    // The row key ends the order, so records with equal or blank values in `orderField` come out
    // in the same order each time.
    sql += key;
    return readRows(sql, kinds, labelOf(schema));
}

qint64 DataStore::count(const TableSchema& schema)
{
    Query q = query(u"SELECT count(*) FROM "_s + tableName(schema), labelOf(schema));
    // A count gives one row even for an empty table, so no row at all means the statement failed.
    if (!q->next())
        fail(labelOf(schema));
    return q->int64(0);
}

void DataStore::walkInvoices(const QStringList& invoiceFields, const QStringList& lineFields,
                             const std::function<void(const InvoiceWithLines&)>& visit)
{
    // Both tables in the order of their number (blanks first), merged: a number's lines come
    // with its invoice, or alone when no invoice has it.
    const TableSchema& fatura = Schemas::Fatura();
    const TableSchema& kalems = Schemas::Kalems();
    // FisNo is put in front of the caller's fields in both readers: numberOf() reads it at place
    // 0, and it is removed again before the values go to `visit`.
    std::unique_ptr<RecordReader> invoices =
        read(fatura, QStringList{u"FisNo"_s} + invoiceFields, {}, u"FisNo"_s);
    std::unique_ptr<RecordReader> lines =
        read(kalems, QStringList{u"FisNo"_s} + lineFields, {}, u"FisNo"_s);
    // The order of the readers: a blank number before every other.
    using Number = std::pair<bool, double>;
    // Pairs compare by their first part, so a blank {false, 0} sorts before {true, -5} and differs
    // from a true zero {true, 0}. This must agree with the order the readers deliver, or the merge
    // would miss matches.
    auto numberOf = [](const RecordReader& r) {
        const QVariant& v = r.values().at(0);
        return Number{!v.isNull(), v.isNull() ? 0 : v.toDouble()};
    };
    // The line reader runs one record ahead: while lineThere is true, `lines` stands on a line not
    // yet given to a group.
    bool lineThere = lines->next();
    // One group is filled again for every visit, so a visitor must copy what it wants to keep
    // after it returns.
    InvoiceWithLines group;
    auto takeLines = [&](const Number& no) {
        group.lines.clear();
        // Takes lines while their number equals `no`. The first line of another number stays
        // current for the next group.
        while (lineThere && numberOf(*lines) == no) {
            RecordValues v = lines->values();
            v.removeFirst();
            group.lines.push_back(std::move(v));
            lineThere = lines->next();
        }
    };
    auto alone = [&](const Number& limit, bool all) {
        while (lineThere && (all || numberOf(*lines) < limit)) {
            const Number no = numberOf(*lines);
            group.hasInvoice = false;
            group.invoiceKey = 0;
            group.fisNo = no.second;
            group.blankNo = !no.first;
            group.invoice.clear();
            takeLines(no);
            visit(group);
        }
    };
    while (invoices->next()) {
        const Number no = numberOf(*invoices);
        alone(no, false);
        group.hasInvoice = true;
        group.fisNo = no.second;
        group.blankNo = !no.first;
        group.invoiceKey = invoices->key();
        group.invoice = invoices->values();
        group.invoice.removeFirst();
        // The lines are used up here: when two invoices share a number, the first in key order
        // gets the lines and the next is visited with none. The same goes for invoices with a
        // blank number.
        takeLines(no);
        visit(group);
    }
    // Lines numbered above the last invoice remain, or all of them when there are no invoices; the
    // limit is ignored here.
    alone({}, true);
}

// Matches each row to a stored record by its trimmed code, then inserts, updates or skips it. The
// values of a row stand in the order of `fields`, which must contain `keyField`.
UpsertCount DataStore::upsertCards(const TableSchema& schema, const QString& keyField,
                                   const QStringList& fields, const std::vector<RecordValues>& rows,
                                   bool updateExisting,
                                   const std::function<bool(int, int)>& progress)
{
    UpsertCount out;
    const int keyAt = int(fields.indexOf(keyField));
    if (keyAt < 0)
        throw EngineError(u"Field '%1' not found in table %2"_s.arg(keyField, labelOf(schema)));
    // The codes stored now, by their text; a code stored with blanks around it is the same code
    // as one without them (the first such record in key order).
    QHash<QString, qint64> existing;
    {
        std::unique_ptr<RecordReader> r = read(schema, {keyField});
        while (r->next()) {
            const QString code = r->values().at(0).toString().trimmed();
            // Blank codes stay out of the map, so a row with a blank code never matches a record
            // and is added.
            if (!code.isEmpty() && !existing.contains(code))
                existing.insert(code, r->key());
        }
    }
    std::unique_ptr<BulkWriter> writer = bulkWriter(schema, fields);
    const int all = int(rows.size());
    for (int n = 0; n < all; ++n) {
        // Asked before the first row and then at every 500th. A refusal returns without finish(),
        // and the counts then tell what had been handed to the writer.
        if (progress && n % 500 == 0 && !progress(n, all)) {
            out.cancelled = true;
            return out;
        }
        const RecordValues& row = rows[size_t(n)];
        const auto found = existing.constFind(row.at(keyAt).toString().trimmed());
        if (found == existing.constEnd()) {
            writer->insert(row);
            ++out.added;
        } else if (updateExisting) {
            writer->update(found.value(), row);
            ++out.updated;
        } else {
            ++out.skipped;
        }
    }
    writer->finish();
    // finish() has already run, so a refusal here sets only the flag and leaves the counts as they
    // are.
    if (progress && !progress(all, all))
        out.cancelled = true;
    return out;
}

// Runs one query per stored field that can be checked, limited to suspect records, and turns each
// into a problem with its place. Texts get an exact second check here; for amounts the SQL
// condition decides alone.
std::vector<ContentProblem> DataStore::contentProblems()
{
    std::vector<ContentProblem> out;
    const StoreKeys::Dialect dialect =
        speaksPostgres() ? StoreKeys::Dialect::Postgres : StoreKeys::Dialect::Sqlite;
    for (const TableSchema* s : Schemas::all()) {
        const bool invoices = s == &Schemas::Fatura() || s == &Schemas::Kalems();
        const bool cards = s->field(u"Kod"_s) != nullptr;
        // Where the record is: the invoice's number, or the card's code.
        const QString locator = invoices ? u"FisNo"_s : cards ? u"Kod"_s : QString();
        auto place = [&](const RecordReader& r) {
            if (locator.isEmpty())
                return u"record %1"_s.arg(r.key());
            // Place 1 is the locator, since the checked field is asked for first. That holds also
            // when the checked field is the locator itself and is read twice.
            const QVariant& v = r.values().at(1);
            if (s == &Schemas::Fatura())
                return u"invoice "_s + invoiceNumber(v.toDouble());
            if (invoices)
                return u"line %1 of invoice %2"_s.arg(r.key()).arg(invoiceNumber(v.toDouble()));
            return u"record %1 (code %2)"_s.arg(r.key()).arg(v.toString());
        };
        for (const FieldDef& f : s->storedFields()) {
            // A text is longer than its field in the program's units (UTF-16, as it cuts and
            // as the edits count); the engines count characters, at most twice fewer.
            QString where;
            const bool text = f.kind == FieldKind::Text && f.size > 0;
            // A wide first sieve: one character takes at most two UTF-16 units. For a field of 10,
            // a text of 5 characters can never be too long, while one of 6 is fetched and then
            // measured by size().
            if (text)
                where = u"length("_s + sqlQuoted(f.name) + u") * 2 > "_s + QString::number(f.size);
            else if (StoreKeys::kurusFields(*s).contains(f.name))
                where = StoreKeys::notAtKurusSql(sqlQuoted(f.name), dialect);
            else
                continue;
            QStringList fields{f.name};
            if (!locator.isEmpty())
                fields.append(locator);
            std::unique_ptr<RecordReader> r;
            // Only the opening of the query is guarded; an error while stepping through the
            // records still reaches the caller.
            try {
                r = read(*s, fields, where);
            } catch (const EngineError&) {
                continue; // a table missing or without the field: the structure check says so
            }
            while (r->next()) {
                const QVariant& v = r->values().at(0);
                ContentProblem p{labelOf(*s), place(*r), f.name, {}};
                if (text) {
                    const qsizetype length = v.toString().size();
                    // Fetched by the wide condition but within the field after all.
                    if (length <= f.size)
                        continue;
                    p.text = u"%1 characters, the field holds %2"_s.arg(length).arg(f.size);
                } else {
                    p.text = numberText(v.toDouble()) + u" is not at the kuruş"_s;
                }
                out.push_back(p);
            }
        }
    }
    return out;
}

int DataStore::roundAmounts()
{
    const StoreKeys::Dialect dialect =
        speaksPostgres() ? StoreKeys::Dialect::Postgres : StoreKeys::Dialect::Sqlite;
    int changed = 0;
    for (const TableSchema* s : Schemas::all()) {
        for (const QString& f : StoreKeys::kurusFields(*s)) {
            const QString col = sqlQuoted(f);
            // The amount is taken in whole kuruş and divided by 100: 12.345 becomes 1235 and then
            // 12.35. The cast makes the division a floating one, as an integer 1235 / 100 would
            // give 12. The condition leaves amounts already at the kuruş untouched, so they are
            // not counted.
            Query q = query(
                u"UPDATE "_s + tableName(*s) + u" SET "_s + col + u" = "_s + u"CAST("_s +
                    kurus(col) + u" AS "_s +
                    (dialect == StoreKeys::Dialect::Postgres ? u"double precision"_s : u"REAL"_s) +
                    u") / 100 WHERE "_s + StoreKeys::notAtKurusSql(col, dialect),
                labelOf(*s));
            // The statement runs on this step; the number of changed records is read after it.
            q->next();
            changed += int(q->changes());
        }
    }
    return changed;
}

// Copies every record under its own key, so references by key still hold in the target. Returns
// how many were copied.
qint64 DataStore::copyRecords(const TableSchema& schema, DataStore& into,
                              const std::function<void(qint64, const RecordValues&)>& check)
{
    QStringList fields;
    for (const FieldDef& f : schema.storedFields()) {
        // The counter is the row key, which insertKeyed() gets separately.
        if (f.kind != FieldKind::Counter)
            fields.append(f.name);
    }
    std::unique_ptr<RecordReader> from = read(schema, fields);
    std::unique_ptr<BulkWriter> to = into.bulkWriter(schema, fields);
    qint64 n = 0;
    RecordValues all;
    while (from->next()) {
        if (check) {
            // The counter is the row key: in its place among the fields.
            all.clear();
            int i = 0;
            // `i` moves on only for fields that were read. With stored fields counter, A, B and
            // the values [a, b], the check sees [key, a, b].
            for (const FieldDef& f : schema.storedFields())
                all.append(f.kind == FieldKind::Counter ? QVariant(from->key())
                                                        : from->values().at(i++));
            // Called before the record is written, so a check that throws stops the copy ahead of
            // that record.
            check(from->key(), all);
        }
        to->insertKeyed(from->key(), from->values());
        ++n;
    }
    to->finish();
    return n;
}
