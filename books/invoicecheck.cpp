/*
 * Recomputes the totals of stored invoices from their lines, reports those that differ, and can
 * write the computed totals back. The check walks the store once and collects its findings in an
 * InvoiceCheck, changing nothing. The repair works from that result without computing again, so it
 * has to be given a fresh check of the same directory. Both sides rely on the one field order set
 * in totalFields.
 */
#include "books/invoicecheck.h"

#include "data/datastore.h"
#include "data/errors.h"
#include "data/store.h"
#include "data/table.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

/// The invoice fields the check reads and the repair writes, in this order.
const QStringList& totalFields()
{
    // The order is a contract: the check reads these values by position, 0 to 5, and the repair
    // builds its records in the same order. KdvModu has to stay last, because the repair drops the
    // last name when the file lacks that column.
    static const QStringList fields{u"Indirim"_s, u"AraToplam"_s, u"Kdv"_s,
                                    u"Toplam"_s,  u"Yazi_ile"_s,  u"KdvModu"_s};
    return fields;
}

} // namespace

QString invoiceNumberText(double fisNo)
{
    // Pads to six digits without cutting: 42 gives "000042" and 1234567 stays whole. A fraction is
    // dropped.
    return QString::number(qint64(fisNo)).rightJustified(6, u'0');
}

InvoiceCheck checkInvoiceTotals(DataStore& store)
{
    InvoiceCheck out;
    std::vector<TotalsLine> lines;
    store.walkInvoices(
        totalFields(), {u"BToplam"_s, u"Bkdv"_s, u"Bisk"_s}, [&](const InvoiceWithLines& g) {
            out.lines += qint64(g.lines.size());
            // Lines without an invoice have nothing to be compared with. They count in the line
            // total but not among the invoices.
            if (!g.hasInvoice) {
                out.leftOver.push_back({g.fisNo, int(g.lines.size())});
                return;
            }
            ++out.invoices;
            // The vector is shared by all calls of the callback, so the previous invoice's lines
            // must go first.
            lines.clear();
            for (const RecordValues& l : g.lines)
                lines.push_back({l.at(0).toDouble(), l.at(1).toDouble(), l.at(2).toDouble()});
            const RecordValues& v = g.invoice;
            InvoiceCheck::Disagreement d;
            d.key = g.invoiceKey;
            d.fisNo = g.fisNo;
            d.mode = vatModeFromText(v.at(5).toString());
            d.stored.Indirim = v.at(0).toDouble();
            d.stored.AraToplam = v.at(1).toDouble();
            d.stored.Kdv = v.at(2).toDouble();
            d.stored.Toplam = v.at(3).toDouble();
            d.stored.Yazi_ile = v.at(4).toString();
            // Caught here so that one invoice with impossible amounts does not end the walk. It is
            // reported with its error text and without computed totals, which the repair relies on
            // to skip it.
            try {
                d.computed = computeTotals(lines, d.mode);
            } catch (const VeltraError& e) {
                d.error = e.message();
                out.disagreements.push_back(std::move(d));
                return;
            }
            if (!StoredTotals::agree(d.stored, d.computed))
                out.disagreements.push_back(std::move(d));
        });
    return out;
}

InvoiceCheck checkInvoiceTotals(const QString& dir)
{
    return checkInvoiceTotals(*DataStore::forDirectory(dir));
}

QString repairInvoiceTotals(const QString& dir, const InvoiceCheck& check)
{
    const TableSchema& fatura = Schemas::Fatura();
    const QString path = findFileNoCase(dir, fatura.fileName);
    if (path.isEmpty())
        throw EngineError(u"Table does not exist: "_s + fatura.fileName);
    const std::shared_ptr<Store> store = Store::forDirectory(QFileInfo(dir).canonicalFilePath());
    const QString attached = store->attachTable(fatura);
    // A file of an older version may lack the VAT mode: its invoices are kept without it.
    const TableShape shape = store->shape(attached, fatura, fatura.fileName);
    // Column names are compared without regard to case.
    const bool hasMode =
        std::any_of(shape.columns.begin(), shape.columns.end(), [](const TableShape::Column& c) {
            return c.name.compare(u"KdvModu"_s, Qt::CaseInsensitive) == 0;
        });
    QStringList fields = totalFields();
    if (!hasMode)
        fields.removeLast();
    store->begin();
    // From here on a failure rolls the transaction back and is passed on to the caller. A copy
    // already written stays on disk.
    try {
        // The write lock first: nobody changes the file between the copy and the repair.
        Query lock = store->query(u"UPDATE "_s + store->tableName(fatura) +
                                      u" SET \"FisNo\" = \"FisNo\" WHERE 0"_s,
                                  fatura.fileName);
        // WHERE 0 matches no row, so the statement alters no data.
        lock->next();
        const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
        QString copy = path + u".onarim-"_s + stamp;
        // A second repair within the same second gets "-2" after the stamp, then "-3", so an
        // earlier copy is kept.
        for (int n = 2; QFileInfo::exists(copy); ++n)
            copy = path + u".onarim-"_s + stamp + u'-' + QString::number(n);
        if (!QFile::copy(path, copy))
            throw EngineError(u"Fatura.db: cannot write the copy "_s + copy);

        std::unique_ptr<BulkWriter> writer = store->bulkWriter(fatura, fields);
        for (const InvoiceCheck::Disagreement& d : check.disagreements) {
            // There are no computed totals to store here; writing them would replace the stored
            // amounts with defaults.
            if (!d.error.isEmpty())
                continue;
            const InvoiceTotals& t = d.computed;
            // Same order as totalFields, with the amount in words cut to 255 characters. The mode
            // is appended only when its column is among the writer's fields, so values and fields
            // stay equal in number.
            RecordValues v{Money::toDouble(t.Indirim), Money::toDouble(t.AraToplam),
                           Money::toDouble(t.Kdv), Money::toDouble(t.Toplam), t.words().left(255)};
            if (hasMode)
                v.append(vatModeText(d.mode));
            // The row is addressed by the key found during the check, not by its FisNo.
            writer->update(d.key, v);
        }
        writer->finish();
        store->commit();
        store->refreshAll();
        return copy;
    } catch (...) {
        store->rollback();
        throw;
    }
}
