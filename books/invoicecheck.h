#pragma once

#include "books/storedtotals.h"
#include "books/totals.h"

#include <QString>

#include <vector>

class DataStore;

/// Whether the stored totals of a store's invoices agree with their stored lines, and which
/// lines lie under numbers no invoice has. Reads the tables as a whole, without cursors, so that
/// it is quick on large tables; the program, `veltra-db check` (files and server) and the
/// benchmark share it.
struct InvoiceCheck
{
    struct Disagreement
    {
        qint64 key = 0; ///< the invoice's row key
        double fisNo = 0;
        VatMode mode = VatMode::Haric; ///< the invoice's stored VAT mode
        StoredTotals::Stored stored;
        InvoiceTotals computed;
        QString error; ///< set when the lines give no totals (an amount beyond the range)
    };
    struct LeftOverLines
    {
        double fisNo = 0;
        int lines = 0;
    };
    std::vector<Disagreement> disagreements;
    std::vector<LeftOverLines> leftOver;
    qint64 invoices = 0;
    qint64 lines = 0;

    bool sound() const { return disagreements.empty() && leftOver.empty(); }
};

/// Checks every invoice of the store against its lines under its stored `KdvModu`. An invoice
/// whose amounts are stored unrounded but agree at the kuruş agrees. Raises an EngineError when
/// the tables cannot be read.
InvoiceCheck checkInvoiceTotals(DataStore& store);
/// The same on the store the cursors of dir work on (DataStore::forDirectory).
InvoiceCheck checkInvoiceTotals(const QString& dir);

/// Copies Fatura.db beside itself (`Fatura.db.onarim-YYYYMMDD-HHMMSS`), then stores the
/// computed totals of every disagreeing invoice in one transaction. Invoices whose lines give
/// no totals are left alone. Returns the copy's path; raises an EngineError on failure (nothing
/// is changed then).
QString repairInvoiceTotals(const QString& dir, const InvoiceCheck& check);

/// "000042".
QString invoiceNumberText(double fisNo);
