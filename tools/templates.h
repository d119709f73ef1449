#pragma once

#include <QString>
#include <QStringList>

/// The default report templates of a data directory (Rapor.frf, Finans.frf).
namespace DefaultTemplates {

/// The names of the default templates.
QStringList names();
/// The folder the defaults are read from: the source tree's, else "templates" next to the
/// program; empty when neither exists.
QString folder();
/// Copies each default into dir where no template of that name exists (letter case ignored),
/// so that a user's own design is never replaced. Returns the files made; what could not be
/// copied goes to `problems`.
QStringList copyMissing(const QString& dir, QStringList* problems = nullptr);

/// veltra-db templates DIR [--reset NAME]: copies the missing defaults, or puts the default
/// NAME back after copying the user's file aside. Returns the exit code.
int command(const QStringList& args);
extern const char16_t help[];

} // namespace DefaultTemplates
