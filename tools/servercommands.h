#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The server commands of veltra-db: `push` and `pull`, and `init` and `check` when given
/// `--server URI` or a directory whose veltra.conf names a server. Returns the exit code when
/// the command is one of them, nothing otherwise.
std::optional<int> runServerCommand(const QString& command, const QStringList& args);

/// Their lines in veltra-db's command list.
QString serverCommandsUsage();
