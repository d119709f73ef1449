#include "invoices/recovery.h"

#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/keys.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "books/invoicecheck.h"

#include <QDate>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

/// A left-over set offered back: Yes makes its invoice, No deletes its lines. Returns whether
/// the invoice was made.
bool offerBack(Forms& forms, const InvoiceCheck::LeftOverLines& set)
{
    TCariHareket1* reg = forms.CariHareket1;
    Table* invoice = reg->Table1;
    Table* lines = reg->Table2;
    const QString question = u"Kaydedilmemiş fatura bulundu (%1, %2 satır). Geri yüklensin mi?"_s
                                 .arg(invoiceNumberText(set.fisNo))
                                 .arg(set.lines);
    const bool restore =
        Dialogs::current().yesNo(question, Dialogs::Icon::Question) == Dialogs::Answer::Yes;

    Transaction transaction(*invoice);
    // A new invoice under the set's number shows the set in the line cursor.
    invoice->Append();
    invoice->FieldByName(u"FisNo"_s)->setAsFloat(set.fisNo);
    if (restore) {
        invoice->FieldByName(u"Tarih"_s)->setAsDate(QDate::currentDate());
        const VatMode mode = forms.FaturaIslem1->vatMode();
        StoredTotals::write(*invoice, computeTotals(StoredTotals::linesInView(*lines), mode), mode);
        invoice->Post();
    } else {
        // Dropping the new invoice takes the lines under its number along.
        invoice->Cancel();
    }
    transaction.commit();
    return restore;
}

} // namespace

bool recoverInvoices(Forms& forms)
{
    const InvoiceCheck check = checkInvoiceTotals(forms.dataDir());
    if (check.sound())
        return false;
    TCariHareket1* reg = forms.CariHareket1;
    Table* invoice = reg->Table1;

    if (!check.disagreements.empty()) {
        Transaction transaction(*invoice);
        for (const InvoiceCheck::Disagreement& d : check.disagreements) {
            if (d.error.isEmpty() && invoice->FindKey(d.fisNo))
                reg->settleTotals();
        }
        transaction.commit();
    }

    std::optional<double> restored;
    for (const InvoiceCheck::LeftOverLines& set : check.leftOver) {
        if (offerBack(forms, set))
            restored = set.fisNo;
    }
    if (restored && invoice->FindKey(*restored)) {
        showForm(forms.FaturaIslem1);
    } else {
        invoice->First();
    }
    return true;
}
