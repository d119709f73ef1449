#pragma once

#include <QString>

/// How much a generated data set holds.
struct GenerateOptions
{
    qint64 invoices = 0;
    qint64 lines = 0; ///< spread evenly over the invoices
    qint64 stock = 0;
    qint64 customers = 0;
    unsigned seed = 1;
};

/// Bulk-inserts generated customers, stock cards, invoices and lines into the tables of dir
/// (made first when missing), in one transaction. New invoices are numbered after the highest
/// existing one. Raises EngineError on failure, leaving the tables as they were.
void generateData(const QString& dir, const GenerateOptions& options);
