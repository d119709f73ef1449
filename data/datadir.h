#pragma once

#include <QString>
#include <QStringList>

class DataStore;
struct TableSchema;

/// The SQL that makes one table in a file: the table with the current declarations, its
/// indexes and the records it starts with.
QStringList createStatements(const TableSchema& s);
/// The checks `veltra-db check` runs on one table file of `dir`: the program's own opening
/// checks, the column declarations, SQLite's integrity check and the search keys.
QStringList checkTableFile(const QString& dir, const TableSchema& schema);

/// Whether the user may write the data directory and every table file in it. A directory
/// that does not exist counts as writable: opening its tables then says what is missing.
bool isDataDirectoryWritable(const QString& dir);

/// The one refusal of a change in a read-only data directory.
QString readOnlyMessage();
/// Raises the read-only refusal when the store's directory may not be written.
void refuseWhenReadOnly(const DataStore& store);

/// Removes the super-journal files ("Fatura.db-mj1A2B3C4D") that no journal of the directory
/// names any more: what commits interrupted at the wrong moment leave behind. Call it only
/// while holding the directory's lock and after every table file has been opened once, which
/// rolls back what an interrupted commit left in its journals. Returns the files removed.
QStringList removeStaleSuperJournals(const QString& dir);
