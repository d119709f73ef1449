#pragma once

#include <QString>

/// Fills the tables of dir with a small, realistic sample: customers, stock cards, units and
/// invoices whose totals agree with their lines. Goes through the cursor, like the program.
void fillDemoData(const QString& dir);
