#pragma once

#include <QString>
#include <QStringList>

class PgConnection;

/// The report templates a server keeps, so that every workstation prints with one design.
namespace ServerTemplates {

/// A template name from the server is a plain file name of the directory, nothing more.
bool isPlainFileName(const QString& name);

/// Writes every template the server holds into `dir`, over a file of the same name (letter
/// case ignored); returns the names written. A name that is no plain file name is refused.
QStringList fetch(const PgConnection& server, const QString& dir);
/// Keeps the file as the server's template of its name (letter case ignored).
void store(const PgConnection& server, const QString& path);

} // namespace ServerTemplates
