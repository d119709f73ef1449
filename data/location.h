#pragma once

#include <QString>
#include <QStringList>

/// Where the default report templates are kept: the installed share folder
/// (`<prefix>/share/veltra/templates` beside `<prefix>/bin`), a `templates` folder next to the
/// program, or the source tree the program was built from. Empty when none is there.
QString defaultTemplatesDir();

/// Copies the default templates that `dir` lacks into it; existing templates are kept.
/// Returns the files made; a template that could not be copied lands in `failed`.
QStringList copyDefaultTemplates(const QString& dir, QStringList* failed = nullptr);

/// How many of the six table files `dir` holds (letter case ignored).
int tableFilesIn(const QString& dir);

/// The user's own data directory: `$XDG_DATA_HOME/veltra`, by default `~/.local/share/veltra`.
QString userDataDirectory();

/// True when `dir` holds none of the tables but shows that it held them: the program's lock,
/// its copies in `yedek`, or a restore cut short.
bool hasLostItsTables(const QString& dir);

/// The data directory a start works on, and whether this start made it.
struct DataLocation
{
    QString dir;
    bool created = false;
};

/// Chooses the data directory of a start: `explicitDir` when given (`--data`), else the
/// working directory when it holds any of the six tables or a veltra.conf naming a server,
/// else the user's data directory.
/// A chosen directory holding none of the tables gets them, with the default templates, as
/// `veltra-db init` makes them, unless its tables live on a server (`onServer`, or a
/// veltra.conf in it naming one), or it lost its tables (hasLostItsTables(): a working
/// directory like that is chosen too, and the start stops saying so). One holding some of them
/// is left as it is: opening it then says which table is missing or damaged, and nothing is
/// ever made over a table.
DataLocation prepareDataDirectory(const QString& explicitDir, const QString& workingDir,
                                  bool onServer = false);
