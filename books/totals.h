#pragma once

#include "data/money.h"

#include <QString>

#include <vector>

/// How the line totals of an invoice are meant: before VAT ("Hariç") or with VAT ("Dahil").
enum class VatMode { Haric, Dahil };

/// "Dahil" gives Dahil; anything else (a blank included) gives Haric.
VatMode vatModeFromText(const QString& text);
QString vatModeText(VatMode mode); ///< "Hariç" or "Dahil"

/// One invoice line as stored: the line total and the two rates as numbers.
struct TotalsLine
{
    double BToplam = 0;
    double Bkdv = 0;
    double Bisk = 0;
};

/// One VAT rate of an invoice: the tax base after discounts and the VAT on it. `gross` is what
/// the customer pays for the lines of that rate (base + VAT).
struct VatRateTotal
{
    qint64 rate = 0;
    Money::Kurus base = 0;
    Money::Kurus vat = 0;
    Money::Kurus gross = 0;
};

/// An invoice's totals, all in kuruş. `Toplam` = `AraToplam` − `Indirim` + `Kdv` exactly;
/// `rates` is ordered by rate and lists every rate that has a line.
struct InvoiceTotals
{
    Money::Kurus AraToplam = 0;
    Money::Kurus Indirim = 0;
    Money::Kurus Kdv = 0;
    Money::Kurus Toplam = 0;
    std::vector<VatRateTotal> rates;

    Money::Kurus matrah() const { return AraToplam - Indirim; } ///< the tax base
    /// The amount in words of `Toplam` ("YüzOnSekiz Lira ").
    QString words() const;
};

/// A line's discount: `BToplam` × whole-number `Bisk` ÷ 100, rounded to the kuruş; none when the
/// whole-number rate is 0 or less.
Money::Kurus lineDiscount(Money::Kurus lineTotal, qint64 discountRate);

/// The one routine that computes an invoice's totals from its lines.
///
/// "Hariç": each line's base is its total less its discount; the VAT of each rate is computed on
/// the sum of that rate's bases. "Dahil": the discounted line totals include VAT; per rate their
/// sum is split into base (sum × 100 ÷ (100 + rate)) and VAT, so the customer pays exactly the
/// discounted line totals. In "Dahil" `AraToplam` and `Indirim` are without VAT, taken per rate
/// so that nothing is lost to rounding. Raises a ConvertError for amounts beyond 10^13 lira.
InvoiceTotals computeTotals(const std::vector<TotalsLine>& lines, VatMode mode);
