/*
 * Brings unfinished or inconsistent invoices back into order, asking the user before restoring
 * lines. Both functions return whether they found something to deal with, not whether anything was
 * restored, and show the invoice window only after a restore.
 */
#include "invoices/recovery.h"

#include "books/invoicecheck.h"
#include "books/invoicedocument.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/keys.h"
#include "data/table.h"
#include "invoices/faturaislem.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace {

/// A left-over set offered back: Yes makes its invoice, No deletes its lines. Returns whether
/// the invoice was made.
bool offerBack(InvoiceDocument& invoice, const InvoiceCheck::LeftOverLines& set)
{
    const QString question = u"Kaydedilmemiş fatura bulundu (%1, %2 satır). Geri yüklensin mi?"_s
                                 .arg(invoiceNumberText(set.fisNo))
                                 .arg(set.lines);
    // Any answer but Yes counts as a refusal.
    const bool restore =
        Dialogs::current().yesNo(question, Dialogs::Icon::Question) == Dialogs::Answer::Yes;
    invoice.takeLeftOverLines(set.fisNo, restore);
    return restore;
}

} // namespace

bool recoverInvoices(Forms& forms)
{
    const InvoiceCheck check = checkInvoiceTotals(forms.dataDir());
    if (check.sound())
        return false;
    InvoiceDocument& document = *forms.invoice();
    Table* invoice = forms.invoiceTable();

    if (!check.disagreements.empty()) {
        // One transaction spans all the corrections, committed once after the loop. An invoice
        // whose check reported an error is not even opened, and totals are settled only on one
        // that opened.
        Transaction transaction(*invoice);
        for (const InvoiceCheck::Disagreement& d : check.disagreements) {
            if (d.error.isEmpty() && document.open(d.fisNo))
                document.settleTotals();
        }
        transaction.commit();
    }

    // Keeps the last accepted set: with 12 and 15 both accepted, 15 is opened; with 15 declined,
    // 12 is.
    std::optional<double> restored;
    for (const InvoiceCheck::LeftOverLines& set : check.leftOver) {
        if (offerBack(document, set))
            restored = set.fisNo;
    }
    // If nothing was restored, or the invoice cannot be opened, the register goes to its first
    // record.
    if (restored && document.open(*restored)) {
        showForm(forms.FaturaIslem1);
    } else {
        invoice->First();
    }
    return true;
}

bool recoverDraft(Forms& forms)
{
    InvoiceDocument& document = *forms.invoice();
    const std::optional<std::pair<double, int>> draft = document.draftLeftBehind();
    if (!draft)
        return false;
    // The number it would get now; the store takes the next free one.
    Table* invoice = forms.invoiceTable();
    invoice->Last();
    // Used only in the question: a last number of 16 shows 17, an empty register 1. The draft
    // itself is taken by its own key, draft->first.
    const double next = (invoice->IsEmpty() ? 0 : invoice->FieldByName(u"FisNo"_s)->AsFloat()) + 1;
    const QString question = u"Kaydedilmemiş fatura bulundu (%1, %2 satır). Geri yüklensin mi?"_s
                                 .arg(invoiceNumberText(next))
                                 .arg(draft->second);
    const bool restore =
        Dialogs::current().yesNo(question, Dialogs::Icon::Question) == Dialogs::Answer::Yes;
    document.takeLeftOverLines(draft->first, restore);
    if (restore)
        showForm(forms.FaturaIslem1);
    return true;
}
