/*
 * Turns an invoice's lines into totals held in whole kuruş. computeTotals works in two passes: the
 * first rounds each line's discount and sums the lines per VAT rate, the second works out base and
 * VAT once per rate, so VAT is rounded per rate and not per line. The mode affects only the second
 * pass.
 */
#include "books/totals.h"

#include "books/yaziyacevir.h"

#include <map>

using namespace Qt::StringLiterals;

VatMode vatModeFromText(const QString& text)
{
    // The comparison is exact, so "dahil" in lower case gives Haric too.
    return text == u"Dahil"_s ? VatMode::Dahil : VatMode::Haric;
}

QString vatModeText(VatMode mode)
{
    return mode == VatMode::Dahil ? u"Dahil"_s : u"Hariç"_s;
}

QString InvoiceTotals::words() const
{
    return YaziyaCevir(Money::plainText(Toplam));
}

Money::Kurus lineDiscount(Money::Kurus lineTotal, qint64 discountRate)
{
    if (discountRate <= 0)
        return 0;
    return Money::mulDiv(lineTotal, discountRate, 100);
}

InvoiceTotals computeTotals(const std::vector<TotalsLine>& lines, VatMode mode)
{
    struct RateSums
    {
        Money::Kurus gross = 0;      // line totals before discount
        Money::Kurus discounted = 0; // line totals after discount
        Money::Kurus discount = 0;
    };
    std::map<qint64, RateSums> byRate;
    for (const TotalsLine& line : lines) {
        const Money::Kurus amount = Money::fromDouble(line.BToplam);
        const qint64 rate = Money::wholeRate(line.Bkdv);
        const Money::Kurus discount = lineDiscount(amount, Money::wholeRate(line.Bisk));
        // The first line of a rate creates its entry with zero sums, so a rate whose lines come to
        // 0 is still listed.
        RateSums& sums = byRate[rate];
        sums.gross = Money::add(sums.gross, amount);
        sums.discount = Money::add(sums.discount, discount);
        sums.discounted = Money::add(sums.discounted, amount - discount);
    }

    InvoiceTotals t;
    for (const auto& [rate, sums] : byRate) {
        VatRateTotal r;
        r.rate = rate;
        if (mode == VatMode::Haric) {
            r.base = sums.discounted;
            r.vat = Money::mulDiv(r.base, rate, 100);
            r.gross = Money::add(r.base, r.vat);
            t.AraToplam = Money::add(t.AraToplam, sums.gross);
            t.Indirim = Money::add(t.Indirim, sums.discount);
        } else {
            // A rate of -100 or below has no base to take VAT out of: the lines count as VAT-free.
            const qint64 divisor = 100 + rate;
            const bool split = divisor > 0;
            // 118.00 at 18 % VAT with 10 % discount: before = 11800 × 100 ÷ 118 = 10000, base =
            // 10620 × 100 ÷ 118 = 9000, VAT = 1620, discount = 1000.
            const Money::Kurus before =
                split ? Money::mulDiv(sums.gross, 100, divisor) : sums.gross;
            r.base = split ? Money::mulDiv(sums.discounted, 100, divisor) : sums.discounted;
            // Taken as the remainder, not computed from the rate, so that base and VAT add up to
            // the discounted sum.
            r.vat = sums.discounted - r.base;
            r.gross = sums.discounted;
            t.AraToplam = Money::add(t.AraToplam, before);
            t.Indirim = Money::add(t.Indirim, before - r.base);
        }
        t.Kdv = Money::add(t.Kdv, r.vat);
        t.rates.push_back(r);
    }
    t.Toplam = Money::add(t.AraToplam - t.Indirim, t.Kdv);
    return t;
}
