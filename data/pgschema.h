#pragma once

#include "data/schema.h"

#include <QString>
#include <QStringList>

class PgConnection;

/// The six tables on a database server, made from the same schemas as the files.
///
/// All of Veltra's tables live in one PostgreSQL schema, `veltra`. Each table has the fields of
/// its `TableSchema` (texts and memos `text`, numbers `double precision`, dates
/// `date`, pictures `bytea`, counters `bigint` identities), a row key (the counter, or
/// `veltra_rowid` where the table has none: what a file's rowid is), and `veltra_version`, which
/// a trigger raises on every update so that a writer can tell whether a row changed since it
/// was read. `veltra_meta` holds the schema version, `veltra_templates` the report templates.
namespace PgSchema {

QString schemaName();    ///< "veltra"
QString metaTable();     ///< "veltra_meta"
QString templateTable(); ///< "veltra_templates"
QString versionColumn(); ///< "veltra_version"
/// The channel on which the server tells every workstation which table changed (the payload
/// is the table's name), once per statement that changed it.
QString changeChannel(); ///< "veltra_changes"

/// The row key of a table on the server: its counter, else `veltra_rowid`.
QString rowKey(const TableSchema& s);
/// Whether the row key is one of the schema's fields (a counter) rather than an added column.
bool rowKeyIsField(const TableSchema& s);
/// "\"veltra\".\"Fatura\"".
QString qualified(const QString& table);
/// The server column type of a stored field.
QString columnType(const FieldDef& f);

/// Whether the database already holds any of Veltra's tables.
bool holdsTables(const PgConnection& c);
/// Makes the schema, the tables with their indexes and triggers, `veltra_meta` with the schema
/// version and `veltra_templates`, inside the caller's transaction. Nothing is filled.
void create(const PgConnection& c);
/// What is wrong with the tables on the server: missing tables and columns, columns of another
/// type, missing indexes and triggers, another schema version, a database not in UTF8. Empty
/// when all is well.
QStringList problems(const PgConnection& c);
/// The schema version recorded in `veltra_meta`; 0 when none is.
int version(const PgConnection& c);
/// Brings the tables of an older version up to the program's, in one transaction of its own:
/// texts unbounded as on a file, amounts at the kuruş, the folding of the files and every
/// search key folded by it (version 3); the e-invoice's fields and the GİB numbers' table, with
/// the unit codes, the company's city and e-mail and the old invoices' buyers filled as the
/// files' upgrade fills them (version 4). True when it upgraded; false when there was nothing
/// to do (no tables, the current version, or one the program does not know).
bool upgrade(const PgConnection& c);
/// The records whose folded search key is not their text folded: written past the program.
QStringList keyProblems(const PgConnection& c);

} // namespace PgSchema
