#pragma once

#include <QString>

#include <functional>

/// Runs `work` while holding the lock of the data directory `dir`, as the program holds it, and
/// returns its exit code. Refuses with exit code 1 and a message naming `command` when Veltra
/// has `dir` open, when its lock file cannot be judged, and when a run that did not end
/// normally left it: the program's start-up recovery must see that directory first, and a
/// command never takes it away. A restore cut short is finished first. A directory that does
/// not exist yet is made by `work` itself.
int underLock(const QString& command, const QString& dir, const std::function<int()>& work);

/// Finishes a restore of `dir` that was cut short, saying so; call it holding the lock.
void finishRestore(const QString& dir);
