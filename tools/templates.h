#pragma once

#include <QString>
#include <QStringList>

/// The default report templates of a data directory (Rapor.frf, Finans.frf).
namespace DefaultTemplates {

/// The names of the default templates.
QStringList names();
/// Copies each default into dir where no template of that name exists (letter case ignored),
/// so that a user's own design is never replaced, and says what it made and what it could not
/// copy. False when a template could not be copied.
bool copyMissing(const QString& dir);

/// veltra-db templates DIR [--reset NAME]: copies the missing defaults, or puts the default
/// NAME back after copying the user's file aside. Returns the exit code.
int command(const QStringList& args);
extern const char16_t help[];

} // namespace DefaultTemplates
