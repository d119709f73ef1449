#pragma once

#include "books/storedtotals.h"
#include "books/totals.h"
#include "data/errors.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

/// The e-invoice of Turkish law: an unsigned UBL 2.1 Invoice of GİB's customization TR1.2
/// (e-Fatura between registered taxpayers, e-Arşiv Fatura to everybody else), which an
/// integrator signs and sends. Built from plain values: the tables are read elsewhere
/// (EInvoiceWriter), so that what the file says follows from one place.
namespace EInvoice {

/// Raised when an invoice cannot be written; the message names everything that is missing.
class Refused final : public VeltraError
{
public:
    Refused(const QStringList& problems);
    const QStringList& problems() const { return m_problems; }

private:
    QStringList m_problems;
};

/// A seller or a buyer as the e-invoice names it.
struct Party
{
    QString taxNumber; ///< 10 digits (VKN) or 11 (TCKN), leading zeros kept
    QString title;     ///< the legal title (a VKN's party name)
    QString firstName; ///< a person's (TCKN) first names
    QString familyName;
    QString street; ///< the address lines, as one line
    QString district;
    QString city;
    QString country; ///< "Türkiye" when blank
    QString taxOffice;
    QString telephone;
    QString email;
};

/// One invoice line as stored.
struct Line
{
    QString code;
    QString description;
    QString unit;     ///< the unit's name ("Adet")
    QString unitCode; ///< its UN/ECE code ("C62"); blank when the unit has none
    double quantity = 0;
    double price = 0; ///< the unit price as stored (BFiyat)
    double total = 0; ///< the line total before its discount (BToplam)
    double vatRate = 0;
    double discountRate = 0;
    QString exemptionCode; ///< the VAT exemption code of a 0 % line
};

/// One invoice with all an e-invoice gives of it.
struct Invoice
{
    QString profile; ///< "TEMELFATURA", "TICARIFATURA" or "EARSIVFATURA"
    QString type;    ///< "SATIS" or "IADE"
    QString number;  ///< the GİB number
    QString uuid;    ///< the ETTN
    QDate date;
    QString remark;
    VatMode mode = VatMode::Haric;
    Party seller;
    Party buyer;
    std::vector<Line> lines;
    QString returnedNumber; ///< IADE: the GİB number of the invoice returned
    QDate returnedDate;
    /// The totals the invoice record holds: they must be those of its lines.
    std::optional<StoredTotals::Stored> stored;
};

/// The scenarios and types written.
QString earsiv(); ///< "EARSIVFATURA"
QString temel();  ///< "TEMELFATURA"
QString ticari(); ///< "TICARIFATURA"
bool isProfile(const QString& text);
bool isType(const QString& text); ///< "SATIS" or "IADE"

/// An amount as the file writes it: "1234.50".
QString amountText(Money::Kurus amount);

/// What stops the invoice from being written (in the order the user fills them in: the
/// seller, the buyer, the return, the lines, the amounts); empty when it can be. The GİB
/// number and the ETTN are not looked at: they are given when the file is written.
QStringList problems(const Invoice& invoice);

/// The UBL-TR document of the invoice, which must have its number and ETTN. Raises Refused
/// when problems() finds anything.
QByteArray xml(const Invoice& invoice);

/// The text of the QR code of GİB's standard printed on an e-Arşiv invoice: a JSON object of
/// the seller's and buyer's numbers, scenario, type, date, number, ETTN, currency and amounts.
QByteArray qrPayload(const Invoice& invoice);

/// How a line's amounts appear in the file: before VAT, summing per rate to the invoice's own
/// totals exactly (exposed for the tests).
struct LineAmounts
{
    Money::Kurus gross = 0;    ///< before the discount, without VAT
    Money::Kurus discount = 0; ///< without VAT
    Money::Kurus base = 0;     ///< gross − discount
    Money::Kurus vat = 0;
    QString price; ///< the unit price without VAT, as written
};
std::vector<LineAmounts> lineAmounts(const Invoice& invoice, const InvoiceTotals& totals);

} // namespace EInvoice
