#pragma once

#include <QString>
#include <QStringList>

class PgConnection;

/// The report templates a server keeps, so that every workstation prints with one design.
namespace ServerTemplates {

/// A template name from the server is a plain file name of the directory, nothing more.
bool isPlainFileName(const QString& name);
/// A name the program takes for a template: a plain file name ending in ".frf" that is no
/// table's file, no veltra.conf and no lock file, in any letter case.
bool isTemplateName(const QString& name);

/// What fetch() did.
struct Fetched
{
    QStringList written;
    QStringList skipped; ///< why each row with a name that is no template's was left out
};

/// Writes every template the server holds into `dir` as a plain file, over a file of the same
/// name (letter case ignored; a link there is replaced, never written through). A row whose
/// name is no template's is skipped and said.
Fetched fetch(const PgConnection& server, const QString& dir);
/// Keeps the file as the server's template of its name (letter case ignored).
void store(const PgConnection& server, const QString& path);

} // namespace ServerTemplates
