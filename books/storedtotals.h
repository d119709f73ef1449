#pragma once

#include "books/totals.h"

#include <vector>

class Table;

/// The totals as they live in the tables: the lines a line cursor shows, and the total fields
/// of an invoice record. Reading never moves a cursor.
namespace StoredTotals {

/// The lines in view of a line cursor, a pending change of the current line included.
std::vector<TotalsLine> linesInView(const Table& lines);
/// The invoice's stored VAT mode (its current record, pending changes included).
VatMode vatModeOf(Table& invoice);
/// Writes the totals into the invoice record, which must be in edit, in this order: `Indirim`,
/// `AraToplam`, `Kdv`, `Toplam`, `Yazi_ile`, `KdvModu`.
void write(Table& invoice, const InvoiceTotals& totals, VatMode mode);
/// True when the record's total fields read (at the kuruş) as the totals, and its amount in
/// words is theirs (a blank one passes only for a zero total).
bool agree(Table& invoice, const InvoiceTotals& totals);

/// The comparison on plain values, shared with the checking tool. Amounts that cannot be read
/// as kuruş disagree.
struct Stored
{
    double Indirim = 0;
    double AraToplam = 0;
    double Kdv = 0;
    double Toplam = 0;
    QString Yazi_ile;
};
bool agree(const Stored& stored, const InvoiceTotals& totals);

} // namespace StoredTotals
