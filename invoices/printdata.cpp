/*
 * Supplies the invoice templates with the rows the register's cursors lack, and names the exported
 * files. Each of the two datasets pairs a field list with a row function, and its setter hands
 * both to the report dataset. The row function is a lambda holding the invoice by reference, so
 * the document must outlive the dataset's use of it. Rows describe whichever invoice is current
 * when the lambda runs.
 */
#include "invoices/printdata.h"

#include "books/einvoice.h"
#include "books/einvoicewriter.h"
#include "books/invoicedocument.h"
#include "books/qrcode.h"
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

// Values go in by position, so their order must stay that of vatRateFields(): rate, base, VAT,
// gross. With a cursor closed or no invoice there are no rows at all.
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

QList<FieldDef> eInvoiceFields()
{
    const auto field = [](const QString& name, FieldKind kind) {
        FieldDef f;
        f.name = name;
        f.kind = kind;
        // Only text fields get a length; the picture field keeps 0.
        f.size = kind == FieldKind::Text ? 40 : 0;
        return f;
    };
    return {field(u"Baslik"_s, FieldKind::Text), field(u"Ettn"_s, FieldKind::Text),
            field(u"GibNo"_s, FieldKind::Text), field(u"Karekod"_s, FieldKind::Picture)};
}

// Starts from a blank row and replaces it only when the writer yields a QR payload, so the result
// has exactly one row even with closed cursors. The lines must follow the current invoice before
// the writer is used.
TfrDBDataSet::Rows eInvoiceRows(InvoiceDocument& invoice)
{
    QVariantList row{QString(), QString(), QString(), QByteArray()};
    Table& invoices = invoice.invoices();
    if (invoices.Active() && !invoices.IsEmpty() && invoice.lines().Active()) {
        invoice.lines().followMaster();
        EInvoiceWriter writer(invoice);
        const QByteArray payload = writer.qrPayload();
        if (!payload.isEmpty())
            row = {u"e-Arşiv Fatura"_s, invoices.FieldByName(u"Ettn"_s)->AsString(),
                   invoices.FieldByName(u"GibNo"_s)->AsString(), QrCode::png(payload, 6)};
    }
    return {row};
}

void setEInvoice(TfrDBDataSet& dataset, InvoiceDocument& invoice)
{
    dataset.setRows(
        eInvoiceFields(), [&invoice] { return eInvoiceRows(invoice); }, u"e-Arşiv"_s);
}

QString invoiceExportName(Table& invoices)
{
    Field* no = invoices.Active() ? invoices.FindField(u"FisNo"_s) : nullptr;
    // A closed table, a missing field and a null number all end in the plain name.
    if (!no || no->IsNull())
        return u"Fatura"_s;
    return u"Fatura-"_s + no->DisplayText();
}

QString registerExportName(const QDate& day)
{
    return u"Fatura-Listesi-"_s + day.toString(u"yyyy-MM-dd"_s);
}

} // namespace PrintData
