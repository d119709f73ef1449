#include "tools/totalscheck.h"

#include "books/invoicecheck.h"

#include <QDir>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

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

void report(const InvoiceCheck& c, QTextStream& out)
{
    for (const InvoiceCheck::Disagreement& d : c.disagreements) {
        const QString head =
            u"Fatura.db: invoice %1 (%2): "_s.arg(invoiceNumberText(d.fisNo), vatModeText(d.mode));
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
        out << "Kalems.db: " << l.lines << (l.lines == 1 ? " line" : " lines") << " under number "
            << invoiceNumberText(l.fisNo) << ", which no invoice has\n";
}

} // namespace

int checkTotals(const QString& dir, bool repair, QTextStream& out)
{
    InvoiceCheck c = checkInvoiceTotals(dir);
    report(c, out);
    if (!repair || c.disagreements.empty())
        return int(c.disagreements.size() + c.leftOver.size());

    const QString copy = repairInvoiceTotals(dir, c);
    out << "Fatura.db copied to " << QDir::toNativeSeparators(copy) << '\n';
    int mended = 0;
    for (const InvoiceCheck::Disagreement& d : c.disagreements) {
        if (d.error.isEmpty())
            ++mended;
    }
    out << "repaired the totals of " << mended << (mended == 1 ? " invoice" : " invoices") << '\n';
    const InvoiceCheck after = checkInvoiceTotals(dir);
    if (!after.leftOver.empty())
        out << "lines under numbers no invoice has are offered back when Veltra starts\n";
    return int(after.disagreements.size() + after.leftOver.size());
}
