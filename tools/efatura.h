#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// veltra-db efatura: writes invoices as UBL-TR e-invoices. Returns the exit code when
/// `command` is "efatura", nothing otherwise.
std::optional<int> runEInvoiceCommand(const QString& command, const QStringList& args);

/// Its lines in veltra-db's command list.
QString eInvoiceCommandUsage();
