#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

/// Copies of a data directory in its `yedek` folder: one folder per copy, named after the
/// moment it was taken ("2026-12-21_130501"), holding the six tables and the templates.
namespace Backup {

/// The folder under a data directory that holds its copies.
QString folderOf(const QString& dataDir);
/// "2026-12-21_130501"
QString stampName(const QDateTime& at);

/// Writes a copy of `dataDir` taken at `at`, through SQLite's online backup inside one read
/// transaction over all six tables, so the copy is whole even while another program reads
/// the files. It is checked (the program's own table checks and `integrity_check`) under a
/// temporary name and gets its real name only then. Returns the copy's folder; throws
/// EngineError when anything fails, leaving every older copy as it was.
QString make(const QString& dataDir, const QDateTime& at);

/// Keeps the 10 newest copies and the newest of each of the 12 calendar months before the
/// month of `now`; deletes the other copies. Returns the folders deleted.
QStringList rotate(const QString& dataDir, const QDateTime& now);

/// make() then rotate(): what the program does at every normal end.
QString makeAndRotate(const QString& dataDir, const QDateTime& at);

struct Copy
{
    QString path;
    QDateTime at;
    qint64 bytes = 0;
    qint64 invoices = -1; ///< -1 when the copy's invoice table cannot be read
};
/// The complete copies of `dataDir`, oldest first.
QList<Copy> list(const QString& dataDir);

/// What is wrong with a copy (the checks `veltra-db check` runs); empty when it is sound.
QStringList problems(const QString& copyDir);

/// Puts the copy `copyDir` in place of the tables and templates of `dataDir`. The copy is
/// checked first; the current files are moved aside to `yedek/onceki-<stamp of at>`. Refused
/// (EngineError, nothing changed) while a program has `dataDir` open or when the copy is
/// damaged. Returns the folder the previous files went to.
QString restore(const QString& copyDir, const QString& dataDir, const QDateTime& at);

} // namespace Backup
