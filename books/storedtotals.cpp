/*
 * Carries invoice totals between table records and the types that calculate with them. Lines are
 * read from the view into plain values, and totals are written to or compared with the current
 * invoice record. Neither direction posts anything: a written total stays in the record's edit
 * until the caller stores it. The VAT mode field is optional throughout, its absence read as
 * Haric.
 */
#include "books/storedtotals.h"

#include "data/errors.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace StoredTotals {

std::vector<TotalsLine> linesInView(const Table& lines)
{
    // The cast is there only to reach the table's accessors; the loop addresses rows by number, so
    // the current record stays where it is.
    auto& t = const_cast<Table&>(lines);
    const int total = t.FieldByName(u"BToplam"_s)->index();
    const int vat = t.FieldByName(u"Bkdv"_s)->index();
    const int discount = t.FieldByName(u"Bisk"_s)->index();
    std::vector<TotalsLine> out;
    const int rows = t.viewRowCount();
    out.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row) {
        TotalsLine l;
        l.BToplam = t.valueAt(row, total).toDouble();
        l.Bkdv = t.valueAt(row, vat).toDouble();
        l.Bisk = t.valueAt(row, discount).toDouble();
        out.push_back(l);
    }
    return out;
}

VatMode vatModeOf(Table& invoice)
{
    Field* mode = invoice.FindField(u"KdvModu"_s);
    return mode ? vatModeFromText(mode->AsString()) : VatMode::Haric;
}

void write(Table& invoice, const InvoiceTotals& totals, VatMode mode)
{
    invoice.FieldByName(u"Indirim"_s)->setAsFloat(Money::toDouble(totals.Indirim));
    invoice.FieldByName(u"AraToplam"_s)->setAsFloat(Money::toDouble(totals.AraToplam));
    invoice.FieldByName(u"Kdv"_s)->setAsFloat(Money::toDouble(totals.Kdv));
    invoice.FieldByName(u"Toplam"_s)->setAsFloat(Money::toDouble(totals.Toplam));
    invoice.FieldByName(u"Yazi_ile"_s)->setAsString(totals.words());
    if (Field* m = invoice.FindField(u"KdvModu"_s))
        m->setAsString(vatModeText(mode));
}

bool agree(Table& invoice, const InvoiceTotals& totals)
{
    // Reading the record into plain values lets both overloads judge by one comparison.
    Stored s;
    s.Indirim = invoice.FieldByName(u"Indirim"_s)->AsFloat();
    s.AraToplam = invoice.FieldByName(u"AraToplam"_s)->AsFloat();
    s.Kdv = invoice.FieldByName(u"Kdv"_s)->AsFloat();
    s.Toplam = invoice.FieldByName(u"Toplam"_s)->AsFloat();
    s.Yazi_ile = invoice.FieldByName(u"Yazi_ile"_s)->AsString();
    return agree(s, totals);
}

bool agree(const Stored& stored, const InvoiceTotals& totals)
{
    try {
        // The comparison is made on Money values, not on doubles, so binary noise in a stored
        // amount is no difference. An amount that Money cannot convert throws, which counts as
        // disagreement.
        if (Money::fromDouble(stored.Indirim) != totals.Indirim ||
            Money::fromDouble(stored.AraToplam) != totals.AraToplam ||
            Money::fromDouble(stored.Kdv) != totals.Kdv ||
            Money::fromDouble(stored.Toplam) != totals.Toplam)
            return false;
    } catch (const ConvertError&) {
        return false;
    }
    if (stored.Yazi_ile.isEmpty())
        return totals.Toplam == 0;
    // The field keeps at most 255 characters.
    return stored.Yazi_ile == totals.words().left(255);
}

} // namespace StoredTotals
