#pragma once

class Forms;

/// Start-up repair of what an interrupted save can leave behind. Lines under a number that no
/// invoice has are offered back, one set at a time ("Kaydedilmemiş fatura bulundu (000042,
/// 3 satır). Geri yüklensin mi?"): Yes makes the invoice from them (dated today, its totals
/// from the lines) and opens it in the entry window, No deletes them. Invoices whose stored
/// totals disagree with their lines get the totals of their lines. Each step is one
/// transaction. Returns whether anything was found.
bool recoverInvoices(Forms& forms);

/// Where other workstations enter invoices too: the lines this workstation left under a new
/// invoice it never stored (the program ended without storing or dropping it) are offered back
/// in the same words; Yes stores the invoice under the next free number and opens it, No
/// deletes them. Returns whether any were found.
bool recoverDraft(Forms& forms);
