#pragma once

#include <QString>

/// A table file reached past the program's connection, as another program would.
/// Runs statements on the file; a failure fails the test calling it.
void execOnFile(const QString& path, const QString& sql);
/// The rows a query gives on the file, values joined by '|', rows by ';' ("ERROR …" when the
/// query cannot be run).
QString queryOnFile(const QString& path, const QString& sql);
