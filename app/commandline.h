#pragma once

#include <QString>

#include <optional>

/// What `veltra --help` prints: every option the program takes.
QString veltraUsage();
/// "Veltra 1.0.0.4"
QString veltraVersion();

/// `--help` and `--version` among the arguments: printed on standard output before anything is
/// opened (no display, no data directory); returns the exit code then. Nothing otherwise (the
/// toolkit takes options of its own, such as --platform).
std::optional<int> answerCommandLine(int argc, char** argv);
