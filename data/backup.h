#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// Copies of a data directory in its `yedek` folder: one folder per copy, named after the
/// moment it was taken ("2026-12-21_130501"), holding the six tables and the templates; and the
/// copies an import takes of the tables it changes ("ice-aktarma-2026-12-21_130501").
namespace Backup {

/// Who took a copy.
enum class Kind { AtEnd, ByCommand, BeforeImport };
/// "program sonunda", "komutla", "içe aktarmadan önce"
QString kindName(Kind kind);

/// The folder under a data directory that holds its copies.
QString folderOf(const QString& dataDir);
/// "2026-12-21_130501"
QString stampName(const QDateTime& at);

/// The check of a template file: empty when it loads, else why not. The report engine sets it
/// (data/ cannot read templates itself); without one, templates are taken as they are.
void setTemplateCheck(std::function<QString(const QString& path)> check);
/// What is wrong with the templates (*.frf) of a directory, by the check set.
QStringList templateProblems(const QString& dir);

/// Writes a copy of `dataDir` taken at `at`, through SQLite's online backup inside one read
/// transaction over all six tables, so the copy is whole even while another program reads
/// the files. It is checked (the program's own table checks and `integrity_check`) under a
/// temporary name and gets its real name only then. Returns the copy's folder; throws
/// EngineError when anything fails, leaving every older copy as it was.
QString make(const QString& dataDir, const QDateTime& at, Kind kind = Kind::ByCommand);

/// What a rotation did.
struct Rotation
{
    QStringList removed; ///< the folders deleted
    /// Why nothing was deleted because the time looks wrong; empty when the rule was applied.
    QString clockProblem;
};

/// The text the program ends with when the clock looked wrong.
QString clockMessage();

/// Keeps the 10 newest copies and the newest of each of the 12 calendar months before the
/// month of `now`, and the 10 newest copies taken before imports; deletes the others. A copy
/// stamped later than `now` is set aside (neither deleted nor counted); `keep` is never
/// deleted. When the time looks wrong (earlier than the newest copy, more than a day after
/// the real clock `realNow`, or more than 400 days after the newest copy) nothing is deleted
/// and the result says why.
Rotation rotate(const QString& dataDir, const QDateTime& now,
                const QDateTime& realNow = QDateTime::currentDateTime(),
                const QString& keep = QString());

/// What backUp() did.
struct Outcome
{
    QString made;
    Rotation rotation;
};
/// make() then rotate(), the copy marked when the clock looks wrong so that later runs do not
/// take its time for the newest: what the program does at every normal end, and `backup`.
Outcome backUp(const QString& dataDir, const QDateTime& at, Kind kind,
               const QDateTime& realNow = QDateTime::currentDateTime());
/// backUp() at the program's end, returning the copy's folder.
QString makeAndRotate(const QString& dataDir, const QDateTime& at);

struct Copy
{
    QString path;
    QDateTime at;
    Kind kind = Kind::AtEnd;
    qint64 bytes = 0;
    /// The records of the copy's tables; -1 where the copy holds no such table or it cannot
    /// be read.
    qint64 invoices = -1;
    qint64 customers = -1;
    qint64 stock = -1;
    double lastInvoice = -1; ///< the highest invoice number; -1 when none
    QDate lastInvoiceDate;
    bool clockWrong = false; ///< taken while the clock looked wrong
};
/// The complete copies of `dataDir`, both kinds, oldest first.
QList<Copy> list(const QString& dataDir);

/// What is wrong with a copy (the checks `veltra-db check` runs, templates included, over the
/// tables the copy holds); empty when it is sound.
QStringList problems(const QString& copyDir);

/// Puts the copy `copyDir` in place of the tables and templates of `dataDir` (a copy taken
/// before an import: the tables it holds). The copy is checked first; the current files are
/// moved aside to `yedek/onceki-<stamp of at>`. Refused (EngineError, nothing changed) while
/// another program has `dataDir` open or when the copy is damaged. `lockHeld`: the caller
/// holds the directory's lock itself (the running program). Returns the folder the previous
/// files went to.
QString restore(const QString& copyDir, const QString& dataDir, const QDateTime& at,
                bool lockHeld = false);

/// Finishes a restore of `dataDir` that was cut short (its journal is there): the files not yet
/// in place are put there. Call it while holding the directory's lock, before anything else
/// opens the tables. Returns the folder of the previous files; nothing when there was none.
std::optional<QString> finishInterruptedRestore(const QString& dataDir);

/// The check that tells whether the invoices of a data directory disagree with their lines
/// (the books set it; data/ cannot compute totals): a directory restored from such a copy is
/// marked, and the next start runs the recovery of an interrupted run on it.
void setCopyNeedsRepair(std::function<bool(const QString& dir)> check);
/// True while a restored directory waits for that recovery.
bool needsRepair(const QString& dataDir);
/// The recovery ran: the mark goes.
void repaired(const QString& dataDir);
QString repairMarkName();

} // namespace Backup
