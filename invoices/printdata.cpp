#include "invoices/printdata.h"

#include "books/invoicedocument.h"
#include "books/totals.h"
#include "data/money.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace PrintData {

QList<FieldDef> vatRateFields()
{
    const auto number = [](const QString& name, const QString& format) {
        FieldDef f;
        f.name = name;
        f.kind = FieldKind::Number;
        f.displayFormat = format;
        return f;
    };
    const QString amount = u"##,###.00"_s;
    return {number(u"Oran"_s, u"%00"_s), number(u"Matrah"_s, amount), number(u"Kdv"_s, amount),
            number(u"Toplam"_s, amount)};
}

TfrDBDataSet::Rows vatRateRows(const InvoiceDocument& invoice)
{
    Table& invoices = invoice.invoices();
    if (!invoices.Active() || !invoice.lines().Active() || invoices.IsEmpty())
        return {};
    // The report walks the invoices with the views held: the lines are the current one's.
    invoice.lines().followMaster();
    TfrDBDataSet::Rows out;
    for (const VatRateTotal& r : invoice.totals().rates)
        out.append(QVariantList{double(r.rate), Money::toDouble(r.base), Money::toDouble(r.vat),
                                Money::toDouble(r.gross)});
    return out;
}

void setVatRates(TfrDBDataSet& dataset, const InvoiceDocument& invoice)
{
    dataset.setRows(
        vatRateFields(), [&invoice] { return vatRateRows(invoice); }, u"KDV oranları"_s);
}

QString invoiceExportName(Table& invoices)
{
    Field* no = invoices.Active() ? invoices.FindField(u"FisNo"_s) : nullptr;
    if (!no || no->IsNull())
        return u"Fatura"_s;
    return u"Fatura-"_s + no->DisplayText();
}

QString registerExportName(const QDate& day)
{
    return u"Fatura-Listesi-"_s + day.toString(u"yyyy-MM-dd"_s);
}

} // namespace PrintData
