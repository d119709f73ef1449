#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "data/location.h"

/// The data directory of this run: `--data DIR` among `arguments`, else the working directory
/// when it holds tables, else the user's data directory (made on first start). The working
/// directory becomes the chosen one, where the templates are read and written. Throws when
/// the directory cannot be made.
DataLocation openDataDirectory(const QStringList& arguments);

/// The server of this run: `--server URI` among `arguments`, else the `server=` line of the
/// data directory's veltra.conf; nothing when the tables are the directory's files.
std::optional<QString> serverOfRun(const QStringList& arguments, const QString& dataDir);

/// Once the loop runs: a directory this start made is said, once, in a message window.
void announceNewDataDirectory(const DataLocation& location);

/// SIGTERM, SIGINT and SIGHUP end the run as "Kapat" does (the event loop ends, the windows and
/// tables close, the copy is taken), instead of killing the program with its files open.
void endRunOnTermination();
/// A run on a server ends within a second or two of SIGTERM whatever it waits for (a server
/// that no longer answers): it has no copy of its own to take.
void endQuicklyOnTermination(bool on);

/// While the event loop runs on the files of `dataDir`: an end of the process from inside the
/// loop (the window system's, when the display is gone) still takes the copy, lets go of the
/// lock file `lockFile` and ends with exit code 0. An empty `dataDir` ends the guard.
void guardSessionEnd(const QString& dataDir, const QString& lockFile);

/// The copy taken at every normal end, with its rotation. A copy that fails is said through
/// the Dialogs seam (on the error stream when the run was ended by a signal: nobody may be
/// there to close a message window); older copies are never touched then.
void backUpAtEnd(const QString& dataDir);

/// The window icon and the desktop entry the running program belongs to.
void setUpDesktopIdentity();
