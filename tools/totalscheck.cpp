/*
 * Prints what is wrong with the invoice totals and the stored contents of a store, mends what it
 * can when asked, and returns the number of problems left. Findings are always printed before
 * anything is mended, and after a repair the check is run again, so the result is counted afresh
 * and not worked out from what was mended. Repairs apply to table files only and leave a copy of
 * the changed file beside it.
 */
#include "tools/totalscheck.h"

#include "books/invoicecheck.h"
#include "data/datastore.h"
#include "data/errors.h"
#include "data/store.h"
#include "data/table.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <set>

using namespace Qt::StringLiterals;

namespace {

// Fifteen significant digits hide the noise of binary fractions but keep a stray third decimal:
// 0.1 + 0.2 reads 0.3, 12.345 stays 12.345, and 1180.0 reads 1180.
QString amount(double v)
{
    // As stored: an unrounded amount shows its digits.
    return QString::number(v, 'g', 15);
}

QString storedText(const StoredTotals::Stored& s)
{
    return u"Indirim %1, AraToplam %2, Kdv %3, Toplam %4"_s.arg(
        amount(s.Indirim), amount(s.AraToplam), amount(s.Kdv), amount(s.Toplam));
}

QString computedText(const InvoiceTotals& t)
{
    return u"Indirim %1, AraToplam %2, Kdv %3, Toplam %4"_s.arg(
        Money::plainText(t.Indirim), Money::plainText(t.AraToplam), Money::plainText(t.Kdv),
        Money::plainText(t.Toplam));
}

void report(const InvoiceCheck& c, const QString& invoices, const QString& lines, QTextStream& out)
{
    for (const InvoiceCheck::Disagreement& d : c.disagreements) {
        const QString head = u"%1: invoice %2 (%3): "_s.arg(invoices, invoiceNumberText(d.fisNo),
                                                            vatModeText(d.mode));
        // Without totals from the lines there is nothing computed to set against the stored ones,
        // so the error is printed in their place.
        if (!d.error.isEmpty()) {
            out << head << "its lines give no totals: " << d.error << '\n';
            continue;
        }
        out << head << "totals disagree with its lines: stored " << storedText(d.stored)
            << "; computed " << computedText(d.computed);
        if (d.stored.Yazi_ile != d.computed.words())
            out << "; stored words '" << d.stored.Yazi_ile << "', computed '" << d.computed.words()
                << '\'';
        out << '\n';
    }
    for (const InvoiceCheck::LeftOverLines& l : c.leftOver)
        out << lines << ": " << l.lines << (l.lines == 1 ? " line" : " lines") << " under number "
            << invoiceNumberText(l.fisNo) << ", which no invoice has\n";
}

// Each left-over entry counts once, however many lines it has: two disagreements and one number
// with seven lines make 3.
int problemsOf(const InvoiceCheck& c)
{
    return int(c.disagreements.size() + c.leftOver.size());
}

/// A copy of a table file beside it ("Fatura.db.onarim-20250101-120000"), never over another.
QString copyBeside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString copy = path + u".onarim-"_s + stamp;
    // The stamp is only as fine as a second, so a name already taken gets '-2', then '-3'.
    // QFile::copy does not overwrite either, so a name taken in between ends in the error below.
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = path + u".onarim-"_s + stamp + u'-' + QString::number(n);
    if (!QFile::copy(path, copy))
        throw EngineError(QFileInfo(path).fileName() + u": cannot write the copy "_s + copy);
    return copy;
}

} // namespace

int checkTotals(DataStore& store, QTextStream& out)
{
    const InvoiceCheck c = checkInvoiceTotals(store);
    report(c, store.labelOf(Schemas::Fatura()), store.labelOf(Schemas::Kalems()), out);
    return problemsOf(c);
}

int checkTotals(const QString& dir, bool repair, QTextStream& out)
{
    const std::shared_ptr<DataStore> store =
        Store::forDirectory(QFileInfo(dir).canonicalFilePath());
    InvoiceCheck c = checkInvoiceTotals(*store);
    report(c, store->labelOf(Schemas::Fatura()), store->labelOf(Schemas::Kalems()), out);
    // Left-over lines alone give the repair nothing to do, so no copy of Fatura.db is made for
    // them.
    if (!repair || c.disagreements.empty())
        return problemsOf(c);

    const QString copy = repairInvoiceTotals(dir, c);
    out << "Fatura.db copied to " << QDir::toNativeSeparators(copy) << '\n';
    int mended = 0;
    // Invoices whose lines give no totals are not counted as mended: of five disagreements with
    // one such error, four are reported.
    for (const InvoiceCheck::Disagreement& d : c.disagreements) {
        if (d.error.isEmpty())
            ++mended;
    }
    out << "repaired the totals of " << mended << (mended == 1 ? " invoice" : " invoices") << '\n';
    const InvoiceCheck after = checkInvoiceTotals(*store);
    if (!after.leftOver.empty())
        out << "lines under numbers no invoice has are offered back when Veltra starts\n";
    return problemsOf(after);
}

int checkContents(DataStore& store, bool repair, QTextStream& out)
{
    std::vector<ContentProblem> found = store.contentProblems();
    for (const ContentProblem& p : found)
        out << p.message() << '\n';
    // Null for a server's store, which makes the function report only, even when repair is set.
    auto* files = dynamic_cast<Store*>(&store);
    std::set<QString> amounts;
    for (const ContentProblem& p : found) {
        if (p.text.endsWith(u"kuruş"_s))
            amounts.insert(p.table);
    }
    // Long texts alone also end here, since rounding would not change them.
    if (!repair || !files || amounts.empty())
        return int(found.size());

    // The write locks first: nobody changes the files between their copies and the rounding.
    store.attachTables(Schemas::all());
    store.begin();
    try {
        for (const QString& table : amounts) {
            const TableSchema* s = Schemas::find(table);
            // The statement changes no row, yet SQLite takes the write lock of this table's file
            // for it, and the open transaction keeps that lock after the statement is gone.
            Query lock = store.query(u"UPDATE "_s + store.tableName(*s) +
                                         u" SET rowid = rowid "
                                         u"WHERE 0"_s,
                                     table);
            lock->next();
            const QString copy = copyBeside(findFileNoCase(files->directory(), table));
            out << table << " copied to " << QDir::toNativeSeparators(copy) << '\n';
        }
        const int rounded = store.roundAmounts();
        store.commit();
        store.refreshAll();
        out << "rounded " << rounded << (rounded == 1 ? " amount" : " amounts")
            << " to the kuruş\n";
    } catch (...) {
        // Undoes the rounding only; copies already written stay beside their files.
        store.rollback();
        throw;
    }
    // Long texts are still found here, so a repair that rounded every amount can return more than
    // 0.
    found = store.contentProblems();
    return int(found.size());
}
