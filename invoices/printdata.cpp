#include "invoices/printdata.h"

#include "data/money.h"
#include "data/table.h"
#include "books/totals.h"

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

TfrDBDataSet::Rows vatRateRows(Table& invoices, Table& lines)
{
    if (!invoices.Active() || !lines.Active() || invoices.IsEmpty())
        return {};
    VatMode mode = VatMode::Haric;
    // The VAT mode is a field of newer files; an older one reads as "Hariç".
    if (Field* f = invoices.FindField(u"KdvModu"_s))
        mode = vatModeFromText(f->AsString());
    lines.followMaster();
    const int total = lines.FieldByName(u"BToplam"_s)->index();
    const int rate = lines.FieldByName(u"Bkdv"_s)->index();
    const int discount = lines.FieldByName(u"Bisk"_s)->index();
    std::vector<TotalsLine> in;
    for (int row = 0; row < lines.viewRowCount(); ++row) {
        if (lines.isInsertRow(row) && !lines.Modified())
            continue;
        TotalsLine l;
        l.BToplam = lines.valueAt(row, total).toDouble();
        l.Bkdv = lines.valueAt(row, rate).toDouble();
        l.Bisk = lines.valueAt(row, discount).toDouble();
        in.push_back(l);
    }
    TfrDBDataSet::Rows out;
    for (const VatRateTotal& r : computeTotals(in, mode).rates)
        out.append(QVariantList{double(r.rate), Money::toDouble(r.base), Money::toDouble(r.vat),
                                Money::toDouble(r.gross)});
    return out;
}

void setVatRates(TfrDBDataSet& dataset, Table& invoices, Table& lines)
{
    dataset.setRows(
        vatRateFields(), [&invoices, &lines] { return vatRateRows(invoices, lines); },
        u"KDV oranları"_s);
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
