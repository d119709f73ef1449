#pragma once

#include "books/invoicedocument.h"
#include "data/table.h"

#include <QString>

#include <memory>

/// The invoice cursors of a data directory (Fatura.db, and Kalems.db as its detail by FisNo)
/// with the invoice document over them, open: what works on the invoices without the windows.
struct InvoiceBooks
{
    explicit InvoiceBooks(const QString& dir);
    Table invoices;
    Table lines;
    std::unique_ptr<InvoiceDocument> document;
};
