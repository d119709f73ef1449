#pragma once

#include "reports/engine/report.h"

#include <QDate>
#include <QString>

class InvoiceDocument;
class Table;

/// What the invoice templates print beside the register's cursors.
namespace PrintData {

/// The fields of the VAT per rate dataset: `Oran` (the whole-number rate), `Matrah` (the base),
/// `Kdv` (the VAT on it) and `Toplam` (base + VAT), amounts in lira rounded to the kuruş.
QList<FieldDef> vatRateFields();

/// The current invoice's VAT per rate, as the invoice's totals have them (its lines as the
/// line cursor shows them, an untouched new line left out, in its VAT mode). Ordered by rate.
TfrDBDataSet::Rows vatRateRows(const InvoiceDocument& invoice);

/// Sets `dataset` up as the VAT per rate of the invoice's current invoice.
void setVatRates(TfrDBDataSet& dataset, const InvoiceDocument& invoice);

/// The fields of the e-invoice dataset: `Baslik` ("e-Arşiv Fatura"), `Ettn`, `GibNo` and
/// `Karekod`, the QR code of GİB's standard as a picture.
QList<FieldDef> eInvoiceFields();
/// The current invoice's e-Arşiv print: one row, its fields blank unless the invoice is an
/// e-Arşiv invoice whose e-invoice was written (it has its GİB number).
TfrDBDataSet::Rows eInvoiceRows(InvoiceDocument& invoice);
/// Sets `dataset` up as the e-Arşiv print of the invoice's current invoice.
void setEInvoice(TfrDBDataSet& dataset, InvoiceDocument& invoice);

/// The name an invoice's export is offered under: "Fatura-" and its number as shown
/// ("Fatura-000016"); "Fatura" when it has no number.
QString invoiceExportName(Table& invoices);
/// The name the register's export is offered under: "Fatura-Listesi-2026-12-21".
QString registerExportName(const QDate& day);

} // namespace PrintData
