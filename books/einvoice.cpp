/*
 * Turns an invoice into a UBL-TR XML file and into the JSON text of its QR code. xml() first
 * gathers what is wrong with the invoice and throws Refused if there is anything, then computes
 * the totals, cuts them into amounts per line and writes the elements through Writer. The totals
 * lead and the lines follow: shares are apportioned from each rate's total, so that the rounded
 * lines still add up. The order of the writing calls is the order of the elements in the file,
 * which the schema fixes. qrPayload() computes the totals again from the same lines and does not
 * run the checks.
 */
#include "books/einvoice.h"

#include "books/gibnumber.h"
#include "books/taxnumber.h"

#include <QXmlStreamWriter>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// XML readers match namespaces by their exact text, so a changed character here makes the elements
// unknown to them.
const QString kInvoiceNs = u"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"_s;
const QString kCac = u"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"_s;
const QString kCbc = u"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"_s;
const QString kExt = u"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2"_s;
/// The element the signing replaces with the signature (the schema wants one element there).
const QString kPlaceholderNs = u"urn:tr:veltra:imza"_s;

using Money::Kurus;

/// GİB's VAT exemption codes (UBL-TR code list): those of an exemption proper, which make the
/// invoice an ISTISNA one, and the others a SATIS invoice may carry.
const QStringList& exemptionCodes()
{
    // Built once, on the first call. 351 is left out although its neighbours are in: it belongs to
    // saleCode(), and the two sets must not overlap, or a plain sale would be typed ISTISNA.
    static const QStringList codes = [] {
        QStringList c{u"001"_s};
        for (int n :
             {101, 102, 103, 104, 105, 106, 107, 108, 201, 202, 204, 205, 206, 207, 208, 209,
              211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 223, 225, 226, 227, 228,
              229, 230, 231, 232, 234, 235, 236, 237, 238, 239, 240, 241, 242, 250})
            c.append(QString::number(n));
        for (int n = 301; n <= 344; ++n)
            c.append(QString::number(n));
        c << u"350"_s << u"501"_s;
        return c;
    }();
    return codes;
}

/// Codes that leave a sale a sale: "other, no exemption" and sales outside the rate check.
bool saleCode(const QString& code)
{
    // A zero-rate line with one of these passes problems() but does not turn the invoice into an
    // ISTISNA one.
    return code == u"351"_s || code == u"555"_s || code == u"151"_s;
}

bool isExemption(const QString& code)
{
    return exemptionCodes().contains(code);
}

/// Export-registered and special-base codes need types of invoice Veltra does not write.
bool needsOtherType(const QString& code)
{
    // A code that is not a number reads as 0 and falls outside both ranges, so problems() goes on
    // to report it as invalid.
    const int n = code.toInt();
    return (n >= 701 && n <= 704) || (n >= 801 && n <= 812);
}

// A code without a name here still gets a text, so the reason element is not left empty: 101 gives
// "KDV istisnası (kod 101)".
QString exemptionReason(const QString& code)
{
    static const std::map<QString, QString> names = {
        {u"301"_s, u"11/1-a Mal ihracatı"_s},
        {u"302"_s, u"11/1-a Hizmet ihracatı"_s},
        {u"350"_s, u"Diğerleri"_s},
        {u"351"_s, u"KDV - İstisna Olmayan Diğer"_s},
    };
    const auto it = names.find(code);
    return it != names.end() ? it->second : u"KDV istisnası (kod %1)"_s.arg(code);
}

// Tests the whole rate, the same value the lines are grouped by later, so a line that needs an
// exemption code here is also one that lands under rate 0 in the subtotals.
bool zeroRate(const EInvoice::Line& line)
{
    return Money::wholeRate(line.vatRate) == 0;
}

/// The invoice's type as the file gives it: a sale with an exemption proper is ISTISNA.
QString typeCode(const EInvoice::Invoice& inv)
{
    // A return stays IADE even when its lines are exempt, so this test comes before the lines are
    // looked at.
    if (inv.type == u"IADE"_s)
        return inv.type;
    // One exempt line is enough for the whole invoice: a line at 20 percent beside one at 0 with
    // code 301 gives ISTISNA, while code 351 in its place gives SATIS.
    for (const EInvoice::Line& l : inv.lines) {
        if (zeroRate(l) && isExemption(l.exemptionCode))
            return u"ISTISNA"_s;
    }
    return u"SATIS"_s;
}

/// `target` shared over the weights, each share the exact one rounded down and the kuruş
/// left over given to the largest remainders: the shares add up to `target` exactly.
std::vector<Kurus> apportion(Kurus target, const std::vector<Kurus>& weights)
{
    std::vector<Kurus> shares(weights.size(), 0);
    if (weights.empty())
        return shares;
    // The sum and the products below are taken in 128 bits, since an amount times a weight, both
    // in kuruş, can pass 64 bits.
    __int128 whole = 0;
    for (Kurus w : weights)
        whole += w;
    // Without a positive sum there are no proportions to go by. The first share takes everything,
    // so the shares still add up to the target.
    if (whole <= 0) {
        shares.front() = target;
        return shares;
    }
    std::vector<std::pair<__int128, size_t>> remainders;
    Kurus given = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        const __int128 exact = __int128(target) * weights[i];
        __int128 q = exact / whole;
        __int128 r = exact % whole;
        // C++ division rounds toward zero, so a negative product is moved down to the floor: -10
        // over 3 gives -3 remainder -1, which becomes -4 remainder 2. The kuruş left over is then
        // never negative, which the loop at the end relies on.
        if (r < 0) {
            q -= 1;
            r += whole;
        }
        shares[i] = Kurus(q);
        given += shares[i];
        remainders.emplace_back(r, i);
    }
    // A stable sort lets the earlier line win between equal remainders, so the same invoice gives
    // the same file each time.
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // 100 over three equal weights gives 33 each with 1 left, so the result is 34, 33, 33. As each
    // share lost less than one kuruş to rounding, there are fewer left over than shares, and none
    // gets more than one.
    Kurus left = target - given;
    for (size_t k = 0; left > 0; k = (k + 1) % remainders.size(), --left)
        shares[remainders[k].second] += 1;
    return shares;
}

/// A number in the file's notation with at most `decimals` places and at least `least`.
QString decimalText(double value, int decimals, int least)
{
    // QString::number writes a decimal point whatever the locale, as the file needs. Zeros are
    // then cut from the end: 12.5 with at least two places stays "12.50", with none required it
    // becomes "12.5".
    QString s = QString::number(Money::roundTo(value, decimals), 'f', decimals);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0') && s.size() - s.indexOf(u'.') - 1 > least)
            s.chop(1);
        // Reached with a bare point only when no places are required: "3.000000" shrinks to "3."
        // and then to "3".
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s == u"-0"_s)
        s = u"0"_s;
    return s;
}

/// The unit price of `amount` for `quantity`: the stored one where it gives the amount, else
/// the quotient with as many places as it takes.
QString priceText(Kurus amount, double quantity, std::optional<double> stored)
{
    // The stored price is kept only if it gives the amount back to the kuruş, so that quantity
    // times price in the file matches the line.
    if (stored && Money::multiply(quantity, *stored) == amount)
        return decimalText(*stored, 8, 2);
    // Takes the shortest price that gives the amount back. For 10.00 over 3 pieces, 3.33 gives
    // 9.99, so a further place is tried.
    for (int places = 2; places < 8; ++places) {
        const double p = Money::divide(amount, quantity, places);
        if (Money::multiply(quantity, p) == amount)
            return decimalText(p, places, 2);
    }
    // Eight places is the limit, and this last quotient is not tested against the amount. The
    // quantity must not be zero here; xml() has refused such lines through problems().
    return decimalText(Money::divide(amount, quantity, 8), 8, 2);
}

// The checks, the XML and the QR text all take their totals from here, so they work from the same
// figures. The line's total goes in, not its unit price.
InvoiceTotals totalsOf(const EInvoice::Invoice& inv)
{
    std::vector<TotalsLine> lines;
    for (const EInvoice::Line& l : inv.lines)
        lines.push_back({l.total, l.vatRate, l.discountRate});
    return computeTotals(lines, inv.mode);
}

// A thin layer over QXmlStreamWriter: cbc() writes a whole text element, while open() starts a
// group that needs its own close(). Calls through x() go to the same stream and may be mixed in
// between. The byte array passed in must outlive the writer.
class Writer
{
public:
    explicit Writer(QByteArray* out)
        : m_x(out)
    {
        m_x.setAutoFormatting(true);
        m_x.setAutoFormattingIndent(1);
    }
    QXmlStreamWriter& x() { return m_x; }
    void cbc(const QString& name, const QString& text) { m_x.writeTextElement(kCbc, name, text); }
    // The attribute has to follow the start of the element directly; once characters are written,
    // the tag is closed and takes no more attributes.
    void amount(const QString& name, Kurus value)
    {
        m_x.writeStartElement(kCbc, name);
        m_x.writeAttribute(u"currencyID"_s, u"TRY"_s);
        m_x.writeCharacters(EInvoice::amountText(value));
        m_x.writeEndElement();
    }
    void open(const QString& name) { m_x.writeStartElement(kCac, name); }
    // Ends whichever element was opened last, so a missing or extra call shifts the nesting of
    // everything after it.
    void close() { m_x.writeEndElement(); }
    void id(const QString& scheme, const QString& value)
    {
        m_x.writeStartElement(kCbc, u"ID"_s);
        m_x.writeAttribute(u"schemeID"_s, scheme);
        m_x.writeCharacters(value);
        m_x.writeEndElement();
    }

    void address(const EInvoice::Party& p)
    {
        open(u"PostalAddress"_s);
        if (!p.street.isEmpty())
            cbc(u"StreetName"_s, p.street);
        // District and city are written without a test because problems() has refused a party
        // lacking either; only the street may be missing.
        cbc(u"CitySubdivisionName"_s, p.district);
        cbc(u"CityName"_s, p.city);
        open(u"Country"_s);
        // A blank country counts as Türkiye. For another country only the name is written, as no
        // code is at hand for it.
        const QString country = p.country.isEmpty() ? u"Türkiye"_s : p.country;
        if (country.compare(u"Türkiye"_s, Qt::CaseInsensitive) == 0)
            cbc(u"IdentificationCode"_s, u"TR"_s);
        cbc(u"Name"_s, country);
        close();
        close();
    }

    void party(const EInvoice::Party& p)
    {
        // The length alone tells a person from a company, which is enough once problems() has
        // checked the number. A company gets PartyName near the top and a person gets Person at
        // the end, as the schema orders them.
        const bool person = p.taxNumber.size() == 11;
        open(u"Party"_s);
        open(u"PartyIdentification"_s);
        id(person ? u"TCKN"_s : u"VKN"_s, p.taxNumber);
        close();
        if (!person) {
            open(u"PartyName"_s);
            cbc(u"Name"_s, p.title);
            close();
        }
        address(p);
        if (!p.taxOffice.isEmpty()) {
            open(u"PartyTaxScheme"_s);
            open(u"TaxScheme"_s);
            cbc(u"Name"_s, p.taxOffice);
            close();
            close();
        }
        // Opened only when there is something to put in it, so no empty Contact is written.
        if (!p.telephone.isEmpty() || !p.email.isEmpty()) {
            open(u"Contact"_s);
            if (!p.telephone.isEmpty())
                cbc(u"Telephone"_s, p.telephone);
            if (!p.email.isEmpty())
                cbc(u"ElectronicMail"_s, p.email);
            close();
        }
        if (person) {
            open(u"Person"_s);
            cbc(u"FirstName"_s, p.firstName);
            cbc(u"FamilyName"_s, p.familyName);
            close();
        }
        close();
    }

    // Serves both the invoice's subtotals and those of single lines. An empty `exemption` leaves
    // out the reason elements, so callers pass a code only for the rate 0.
    void taxSubtotal(Kurus base, Kurus vat, qint64 rate, const QString& exemption, bool sequence)
    {
        open(u"TaxSubtotal"_s);
        amount(u"TaxableAmount"_s, base);
        amount(u"TaxAmount"_s, vat);
        // GİB's viewer prints a "Hesaplanan KDV" row only for subtotals that carry it.
        if (sequence)
            cbc(u"CalculationSequenceNumeric"_s, u"1"_s);
        cbc(u"Percent"_s, QString::number(rate));
        open(u"TaxCategory"_s);
        if (!exemption.isEmpty()) {
            cbc(u"TaxExemptionReasonCode"_s, exemption);
            cbc(u"TaxExemptionReason"_s, exemptionReason(exemption));
        }
        open(u"TaxScheme"_s);
        cbc(u"Name"_s, u"KDV"_s);
        cbc(u"TaxTypeCode"_s, u"0015"_s);
        close();
        close();
        close();
    }

private:
    QXmlStreamWriter m_x;
};

} // namespace

namespace EInvoice {

// The message carries the problems one per line for showing as it is, while the list is kept apart
// for a caller that needs them singly.
Refused::Refused(const QStringList& problems)
    : VeltraError(u"e-Fatura yazılamadı:\n"_s + problems.join(u'\n'))
    , m_problems(problems)
{}

QString earsiv()
{
    return u"EARSIVFATURA"_s;
}

QString temel()
{
    return u"TEMELFATURA"_s;
}

QString ticari()
{
    return u"TICARIFATURA"_s;
}

bool isProfile(const QString& text)
{
    return text == earsiv() || text == temel() || text == ticari();
}

// ISTISNA is not accepted as input: an exempt sale comes in as SATIS and typeCode() works out the
// rest from the lines.
bool isType(const QString& text)
{
    return text == u"SATIS"_s || text == u"IADE"_s;
}

// Amounts in the XML and in the QR text both pass through here, so the same amount reads the same
// in each.
QString amountText(Kurus amount)
{
    return Money::plainText(amount);
}

// Gathers the problems instead of stopping at the first, so the user can mend them in one go. An
// empty list is what xml() needs to go on.
QStringList problems(const Invoice& inv)
{
    QStringList out;
    auto party = [&out](const Party& p, const QString& whose, bool seller) {
        const QString number = p.taxNumber;
        // Without a number it is unknown whether a company or a person is meant, and the checks
        // below depend on that, so the party's other problems wait.
        if (number.isEmpty()) {
            out << u"%1 vergi numarası yok."_s.arg(whose);
            return;
        }
        const TaxNumber::Kind kind = TaxNumber::kindOf(number);
        // An invalid number skips the checks on names, which need the kind, but the address and
        // e-mail are still looked at.
        if (kind == TaxNumber::Kind::None)
            out << u"%1 vergi numarası geçersiz (kontrol hanesi)."_s.arg(whose);
        if (kind == TaxNumber::Kind::Vkn && p.title.trimmed().isEmpty())
            out << u"%1 ünvanı yok."_s.arg(whose);
        if (kind == TaxNumber::Kind::Tckn &&
            (p.firstName.trimmed().isEmpty() || p.familyName.trimmed().isEmpty()))
            out << u"%1 adı ve soyadı yok (TCKN)."_s.arg(whose);
        if (p.district.trimmed().isEmpty())
            out << u"%1 ilçesi yok."_s.arg(whose);
        if (p.city.trimmed().isEmpty())
            out << u"%1 ili yok."_s.arg(whose);
        // Only a seller that is a company must have a tax office; for a buyer or a person it is
        // written when present.
        if (seller && kind == TaxNumber::Kind::Vkn && p.taxOffice.trimmed().isEmpty())
            out << u"%1 vergi dairesi yok."_s.arg(whose);
        if (!p.email.isEmpty() && !p.email.contains(u'@'))
            out << u"%1 e-posta adresi geçersiz: '%2'."_s.arg(whose, p.email);
    };
    party(inv.seller, u"Firmanın"_s, true);
    party(inv.buyer, u"Alıcının"_s, false);

    if (!isProfile(inv.profile))
        out << u"Senaryo geçersiz: '%1'."_s.arg(inv.profile);
    if (!isType(inv.type))
        out << u"Fatura tipi geçersiz: '%1'."_s.arg(inv.type);
    // The tests form a chain, so at most one problem with the date is reported. Today's date is
    // accepted.
    if (!inv.date.isValid())
        out << u"Fatura tarihi yok."_s;
    else if (inv.date > QDate::currentDate())
        out << u"Fatura tarihi ileri bir gün olamaz."_s;
    else if (inv.date.year() < 2005)
        out << u"Fatura tarihi 2005'ten önce olamaz."_s;
    // A return has to point at the invoice it returns, and xml() writes this number and date into
    // the BillingReference.
    if (inv.type == u"IADE"_s) {
        if (inv.profile == ticari())
            out << u"İade faturası TICARIFATURA senaryosuyla yazılamaz."_s;
        if (inv.returnedNumber.isEmpty())
            out << u"İade edilen faturanın GİB numarası yok."_s;
        else if (!GibNumber::isValid(inv.returnedNumber))
            out << u"İade edilen faturanın GİB numarası geçersiz: '%1'."_s.arg(inv.returnedNumber);
        if (!inv.returnedDate.isValid())
            out << u"İade edilen faturanın tarihi yok."_s;
    }

    if (inv.lines.empty())
        out << u"Faturada satır yok."_s;
    // Lines are counted from 1 in the messages, matching the ID each InvoiceLine gets in the file.
    for (size_t i = 0; i < inv.lines.size(); ++i) {
        const Line& l = inv.lines[i];
        const QString n = QString::number(i + 1);
        if (l.unit.trimmed().isEmpty())
            out << u"Satır %1: birimi yok."_s.arg(n);
        else if (l.unitCode.trimmed().isEmpty())
            out << u"Satır %1: '%2' biriminin kodu yok (Birimler)."_s.arg(n, l.unit);
        // Written as a negated test so that NaN is refused too; `quantity <= 0` would be false for
        // it and let it through.
        if (!(l.quantity > 0))
            out << u"Satır %1: miktar sıfırdan büyük olmalı."_s.arg(n);
        if (l.total < 0)
            out << u"Satır %1: tutar eksi olamaz."_s.arg(n);
        const qint64 discount = Money::wholeRate(l.discountRate);
        // The message is joined with + because arg() would take the "%0" and "%100" in it for
        // place markers. The same holds for the "%0" message below.
        if (discount < 0 || discount > 100)
            out << u"Satır "_s + n + u": iskonto %0 ile %100 arasında olmalı."_s;
        // The code matters only at the rate 0; on a taxed line it is ignored here and left out of
        // the file. Codes that need another type of invoice are tested first, as they would
        // otherwise be reported as merely invalid.
        if (zeroRate(l)) {
            if (l.exemptionCode.isEmpty())
                out << u"Satır "_s + n + u": %0 KDV'li satırın istisna kodu yok."_s;
            else if (needsOtherType(l.exemptionCode))
                out << u"Satır %1: istisna kodu '%2' bu fatura tipiyle yazılamaz."_s.arg(
                    n, l.exemptionCode);
            else if (!isExemption(l.exemptionCode) && !saleCode(l.exemptionCode))
                out << u"Satır %1: istisna kodu '%2' geçersiz."_s.arg(n, l.exemptionCode);
        }
    }
    // An invoice without lines has been reported above, so its totals are not tried.
    if (!inv.lines.empty()) {
        // An error raised while totalling becomes one more entry in the list, so the user sees it
        // together with the other problems. Stored totals are compared only when the invoice has
        // them.
        try {
            const InvoiceTotals totals = totalsOf(inv);
            if (inv.stored && !StoredTotals::agree(*inv.stored, totals))
                out << u"Faturanın kayıtlı toplamları satırlarıyla uyuşmuyor: faturayı açıp "
                       u"kaydedin."_s;
        } catch (const VeltraError& e) {
            out << e.message();
        }
    }
    return out;
}

// Works rate by rate: each group's VAT or base comes from `totals` and is shared over its lines,
// so rounding line by line cannot drift from the invoice. `totals` must have been computed from
// this same invoice.
std::vector<LineAmounts> lineAmounts(const Invoice& inv, const InvoiceTotals& totals)
{
    const size_t n = inv.lines.size();
    std::vector<LineAmounts> out(n);
    std::vector<Kurus> gross(n), discount(n);
    // Groups hold the positions of their lines, so the results go back into `out` in the invoice's
    // own order.
    std::map<qint64, std::vector<size_t>> byRate;
    for (size_t i = 0; i < n; ++i) {
        const Line& l = inv.lines[i];
        gross[i] = Money::fromDouble(l.total);
        discount[i] = lineDiscount(gross[i], Money::wholeRate(l.discountRate));
        byRate[Money::wholeRate(l.vatRate)].push_back(i);
    }
    for (const auto& [rate, members] : byRate) {
        const auto found =
            std::find_if(totals.rates.begin(), totals.rates.end(),
                         [rate = rate](const VatRateTotal& r) { return r.rate == rate; });
        const VatRateTotal rt = found != totals.rates.end() ? *found : VatRateTotal{};
        std::vector<Kurus> g, d;
        for (size_t i : members) {
            g.push_back(gross[i]);
            d.push_back(discount[i]);
        }
        // Here the amounts are already without VAT, so gross and discount stand as they are and
        // only the VAT is shared: 5 kuruş of VAT over three equal lines becomes 2, 2 and 1.
        if (inv.mode == VatMode::Haric) {
            std::vector<Kurus> weights;
            for (size_t k = 0; k < members.size(); ++k)
                weights.push_back((g[k] - d[k]) * rate);
            const std::vector<Kurus> vat = apportion(rt.vat, weights);
            for (size_t k = 0; k < members.size(); ++k) {
                LineAmounts& a = out[members[k]];
                a.gross = g[k];
                a.discount = d[k];
                a.base = g[k] - d[k];
                a.vat = vat[k];
            }
        } else {
            // The VAT comes out of the amounts with it, per rate, as the totals take it out.
            Kurus grossSum = 0;
            for (Kurus v : g)
                grossSum = Money::add(grossSum, v);
            const qint64 divisor = 100 + rate;
            // At 18 percent the divisor is 118, so a gross of 118.00 becomes 100.00. The test on
            // the divisor avoids dividing by zero or less for a rate of -100 or below.
            const Kurus before = divisor > 0 ? Money::mulDiv(grossSum, 100, divisor) : grossSum;
            const std::vector<Kurus> g2 = apportion(before, g);
            // What lies between the gross without VAT and the rate's base is the discount without
            // VAT. With 118.00 gross, 11.80 discount and 18 percent, that is 100.00 less 90.00, so
            // 10.00.
            const std::vector<Kurus> d2 = apportion(before - rt.base, d);
            for (size_t k = 0; k < members.size(); ++k) {
                LineAmounts& a = out[members[k]];
                a.gross = g2[k];
                a.discount = d2[k];
                a.base = g2[k] - d2[k];
                // The VAT is what remains of the discounted amount after its base, so base and VAT
                // add up to it exactly on each line: 106.20 less 90.00 leaves 16.20.
                a.vat = (g[k] - d[k]) - a.base;
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const Line& l = inv.lines[i];
        // The price belongs to the gross, since the discount is written separately. In the mode
        // with VAT included, the stored price contains VAT and cannot be used, so the price is
        // worked out from the amount.
        out[i].price =
            priceText(out[i].gross, l.quantity,
                      inv.mode == VatMode::Haric ? std::optional<double>(l.price) : std::nullopt);
    }
    return out;
}

QByteArray xml(const Invoice& inv)
{
    // Checked before anything is written, so a refused invoice yields no partial file.
    const QStringList wrong = problems(inv);
    if (!wrong.isEmpty())
        throw Refused(wrong);
    const InvoiceTotals totals = totalsOf(inv);
    const std::vector<LineAmounts> amounts = lineAmounts(inv, totals);

    QByteArray out;
    Writer w(&out);
    QXmlStreamWriter& x = w.x();
    x.writeStartDocument();
    // Declared before the root element starts, these land on the root, and the elements below can
    // use the short prefixes instead of declaring their own.
    x.writeDefaultNamespace(kInvoiceNs);
    x.writeNamespace(kCac, u"cac"_s);
    x.writeNamespace(kCbc, u"cbc"_s);
    x.writeNamespace(kExt, u"ext"_s);
    x.writeStartElement(kInvoiceNs, u"Invoice"_s);

    x.writeStartElement(kExt, u"UBLExtensions"_s);
    x.writeStartElement(kExt, u"UBLExtension"_s);
    x.writeStartElement(kExt, u"ExtensionContent"_s);
    // Called while the tag of ExtensionContent is still open, so the declaration goes on that
    // element and the placeholder uses the prefix.
    x.writeNamespace(kPlaceholderNs, u"imza"_s);
    x.writeEmptyElement(kPlaceholderNs, u"ImzaYeri"_s);
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndElement();

    w.cbc(u"UBLVersionID"_s, u"2.1"_s);
    w.cbc(u"CustomizationID"_s, u"TR1.2"_s);
    w.cbc(u"ProfileID"_s, inv.profile);
    w.cbc(u"ID"_s, inv.number);
    w.cbc(u"CopyIndicator"_s, u"false"_s);
    w.cbc(u"UUID"_s, inv.uuid);
    w.cbc(u"IssueDate"_s, inv.date.toString(Qt::ISODate));
    // The derived type is written, not the invoice's own field, so an exempt sale appears as
    // ISTISNA.
    w.cbc(u"InvoiceTypeCode"_s, typeCode(inv));
    w.cbc(u"Note"_s, u"Yalnız: "_s + totals.words().trimmed());
    if (!inv.remark.trimmed().isEmpty())
        w.cbc(u"Note"_s, inv.remark.trimmed());
    w.cbc(u"DocumentCurrencyCode"_s, u"TRY"_s);
    w.cbc(u"LineCountNumeric"_s, QString::number(inv.lines.size()));

    if (inv.type == u"IADE"_s) {
        w.open(u"BillingReference"_s);
        w.open(u"InvoiceDocumentReference"_s);
        w.cbc(u"ID"_s, inv.returnedNumber);
        w.cbc(u"IssueDate"_s, inv.returnedDate.toString(Qt::ISODate));
        w.cbc(u"DocumentTypeCode"_s, u"IADE"_s);
        w.close();
        w.close();
    }

    // The seller is also the signatory. The outer ID uses the combined scheme, while the inner one
    // names the kind of number by the same length test as Writer::party().
    const bool sellerPerson = inv.seller.taxNumber.size() == 11;
    w.open(u"Signature"_s);
    w.id(u"VKN_TCKN"_s, inv.seller.taxNumber);
    w.open(u"SignatoryParty"_s);
    w.open(u"PartyIdentification"_s);
    w.id(sellerPerson ? u"TCKN"_s : u"VKN"_s, inv.seller.taxNumber);
    w.close();
    w.address(inv.seller);
    w.close();
    w.open(u"DigitalSignatureAttachment"_s);
    w.open(u"ExternalReference"_s);
    // A reference within the same document, to the element whose Id is "Signature".
    w.cbc(u"URI"_s, u"#Signature"_s);
    w.close();
    w.close();
    w.close();

    w.open(u"AccountingSupplierParty"_s);
    w.party(inv.seller);
    w.close();
    w.open(u"AccountingCustomerParty"_s);
    w.party(inv.buyer);
    w.close();

    // One subtotal per rate, the rate 0 one per exemption code.
    struct Subtotal
    {
        Kurus base = 0;
        Kurus vat = 0;
    };
    // Lines at 0 with codes 301 and 302 and one at 20 give three subtotals. The code is part of
    // the key only at the rate 0, so a stray code on a taxed line does not split its rate. The
    // map's order puts lower rates first.
    std::map<std::pair<qint64, QString>, Subtotal> subtotals;
    for (size_t i = 0; i < inv.lines.size(); ++i) {
        const Line& l = inv.lines[i];
        const qint64 rate = Money::wholeRate(l.vatRate);
        Subtotal& s = subtotals[{rate, rate == 0 ? l.exemptionCode : QString()}];
        s.base += amounts[i].base;
        s.vat += amounts[i].vat;
    }
    w.open(u"TaxTotal"_s);
    w.amount(u"TaxAmount"_s, totals.Kdv);
    for (const auto& [key, s] : subtotals)
        w.taxSubtotal(s.base, s.vat, key.first, key.second, true);
    w.close();

    // As GİB's own samples give them: the lines before their discounts, the discounts, the
    // base, the total.
    w.open(u"LegalMonetaryTotal"_s);
    // This is the amount before discounts, while the element of the same name on a line is after
    // its discount: a line of 100.00 without VAT at 10 percent off shows 100.00 here and 90.00
    // there.
    w.amount(u"LineExtensionAmount"_s, totals.AraToplam);
    w.amount(u"TaxExclusiveAmount"_s, totals.matrah());
    w.amount(u"TaxInclusiveAmount"_s, totals.Toplam);
    w.amount(u"AllowanceTotalAmount"_s, totals.Indirim);
    w.amount(u"PayableAmount"_s, totals.Toplam);
    w.close();

    for (size_t i = 0; i < inv.lines.size(); ++i) {
        const Line& l = inv.lines[i];
        const LineAmounts& a = amounts[i];
        const qint64 rate = Money::wholeRate(l.vatRate);
        w.open(u"InvoiceLine"_s);
        w.cbc(u"ID"_s, QString::number(i + 1));
        x.writeStartElement(kCbc, u"InvoicedQuantity"_s);
        x.writeAttribute(u"unitCode"_s, l.unitCode.trimmed());
        // Up to six places and no padding: 2 is written as "2" and 1.5 as "1.5".
        x.writeCharacters(decimalText(l.quantity, 6, 0));
        x.writeEndElement();
        w.amount(u"LineExtensionAmount"_s, a.base);
        // A line without a discount gets no AllowanceCharge at all. Where there is one, BaseAmount
        // less Amount gives the line's LineExtensionAmount.
        if (a.discount != 0) {
            w.open(u"AllowanceCharge"_s);
            w.cbc(u"ChargeIndicator"_s, u"false"_s);
            // The file wants the discount as a fraction, so 10 percent is written as "0.10".
            w.cbc(u"MultiplierFactorNumeric"_s,
                  QString::number(double(Money::wholeRate(l.discountRate)) / 100.0, 'f', 2));
            w.amount(u"Amount"_s, a.discount);
            w.amount(u"BaseAmount"_s, a.gross);
            w.close();
        }
        w.open(u"TaxTotal"_s);
        w.amount(u"TaxAmount"_s, a.vat);
        w.taxSubtotal(a.base, a.vat, rate, rate == 0 ? l.exemptionCode : QString(), false);
        w.close();
        w.open(u"Item"_s);
        // A line without a description is named by its code, so the item is not left nameless
        // while it has one.
        w.cbc(u"Name"_s, l.description.trimmed().isEmpty() ? l.code : l.description);
        if (!l.code.trimmed().isEmpty()) {
            w.open(u"SellersItemIdentification"_s);
            w.cbc(u"ID"_s, l.code);
            w.close();
        }
        w.close();
        w.open(u"Price"_s);
        x.writeStartElement(kCbc, u"PriceAmount"_s);
        x.writeAttribute(u"currencyID"_s, u"TRY"_s);
        // Written as prepared by priceText() and not through amount(), which takes whole kuruş and
        // would lose the further places a unit price may need.
        x.writeCharacters(a.price);
        x.writeEndElement();
        w.close();
        w.close();
    }

    x.writeEndElement();
    x.writeEndDocument();
    return out;
}

QByteArray qrPayload(const Invoice& inv)
{
    const InvoiceTotals totals = totalsOf(inv);
    // A list keeps the fields in the order given here, whereas a QJsonObject would sort them by
    // key.
    QList<std::pair<QString, QString>> fields{
        {u"vkntckn"_s, inv.seller.taxNumber},
        {u"avkntckn"_s, inv.buyer.taxNumber},
        {u"senaryo"_s, inv.profile},
        {u"tip"_s, typeCode(inv)},
        {u"tarih"_s, inv.date.toString(Qt::ISODate)},
        {u"no"_s, inv.number},
        {u"ettn"_s, inv.uuid},
        {u"parabirimi"_s, u"TRY"_s},
        {u"malhizmettoplam"_s, amountText(totals.AraToplam)},
    };
    // One pair for each rate. Unlike the XML's subtotals, the rate 0 is not split by exemption
    // code here.
    for (const VatRateTotal& r : totals.rates) {
        fields.append({u"kdvmatrah(%1)"_s.arg(r.rate), amountText(r.base)});
        fields.append({u"hesaplanankdv(%1)"_s.arg(r.rate), amountText(r.vat)});
    }
    fields.append({u"vergidahil"_s, amountText(totals.Toplam)});
    fields.append({u"odenecek"_s, amountText(totals.Toplam)});
    auto quoted = [](const QString& s) {
        QString out = u"\""_s;
        for (QChar c : s) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            if (c.unicode() < 0x20)
                out += u"\\u%1"_s.arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
        return out + u'"';
    };
    // Keys and values are both quoted, so amounts and rates travel as text and not as JSON
    // numbers.
    QStringList parts;
    for (const auto& [key, value] : fields)
        parts.append(quoted(key) + u':' + quoted(value));
    return (u'{' + parts.join(u',') + u'}').toUtf8();
}

} // namespace EInvoice
