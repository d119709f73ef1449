#pragma once

#include "data/schema.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;

/// A step of every table upgrade, run inside the upgrade's one transaction after the table was
/// rebuilt with the current declarations and before the new version is recorded. The file is
/// the connection's main database and holds the table `schema.sqlName`. A step that raises an
/// EngineError abandons the upgrade of that file: nothing of it is changed.
using UpgradeStep = std::function<void(sqlite3* db, const TableSchema& schema)>;

/// The steps every upgrade runs, in this order; add to it before the program opens its data.
QList<UpgradeStep>& upgradeSteps();

/// The schema version a table file records: 0 for files made before versions were recorded,
/// -1 when the file cannot be read as a database.
int schemaVersionOf(const QString& path);

/// Brings one table file of an older version up to the current one: writes a copy of it
/// beside it ("Fatura.db.v1", never over an existing copy), then in one transaction rebuilds
/// the table with the current declarations (rows, row ids and indexes kept, columns the
/// schema does not know kept as they were), adds the fields newer than the file, runs `steps`
/// and records the version. Returns the copy; empty when the file is current, or is not one the
/// program can use (a field of its own version missing, a field of another kind: opening it
/// then says what is wrong). Raises an EngineError when the upgrade fails; the file is then
/// unchanged and no copy is left.
QString upgradeTableFile(const QString& path, const TableSchema& schema,
                         const QList<UpgradeStep>& steps = upgradeSteps());

/// What an upgrade of a data directory did.
struct DirectoryUpgrade
{
    QStringList files;  ///< names of the files upgraded ("Fatura.db")
    QStringList copies; ///< names of their copies ("Fatura.db.v1")
    bool isEmpty() const { return files.isEmpty(); }
    /// The one message that tells the user (empty when nothing was upgraded).
    QString message() const;
};

/// Upgrades every table file of an older version in dir (which must be writable and locked).
DirectoryUpgrade upgradeDataDirectory(const QString& dir);

/// The files of dir of an older version that lack fields newer than they are: without an
/// upgrade the program cannot open them.
QStringList filesLackingNewerFields(const QString& dir);

/// What `veltra-db check` reports about a file's version and declarations: a version other
/// than the program's, a field whose declared type gives SQLite an affinity that changes what
/// is stored ("00123" kept as 123 in a memo declared MEMO).
QStringList declarationProblems(const QString& path, const TableSchema& schema);
