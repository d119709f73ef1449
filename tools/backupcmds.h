#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The copy commands of veltra-db: `backup`, `restore` and `backups`. Returns the exit code
/// when `command` is one of them, nothing otherwise.
std::optional<int> runBackupCommand(const QString& command, const QStringList& args);

/// Their lines in veltra-db's command list.
QString backupCommandsUsage();
