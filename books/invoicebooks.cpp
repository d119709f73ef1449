#include "books/invoicebooks.h"

using namespace Qt::StringLiterals;

InvoiceBooks::InvoiceBooks(const QString& dir)
{
    invoices.setDatabaseName(dir);
    invoices.setTableName(u"Fatura.db"_s);
    lines.setDatabaseName(dir);
    lines.setTableName(u"Kalems.db"_s);
    lines.setIndexFieldNames(u"FisNo"_s);
    lines.setMasterSource(&invoices);
    lines.setMasterFields(u"FisNo"_s);
    // The document's events are in place before the cursors open.
    document = std::make_unique<InvoiceDocument>(invoices, lines);
    invoices.Open();
    lines.Open();
}
