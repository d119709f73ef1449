#pragma once

#include <QString>

#include <memory>

class QLockFile;

/// One program per data directory: a lock file in the directory, held while a program has it
/// open. A lock left by a process that is gone is taken over without asking.
class DirectoryLock
{
public:
    explicit DirectoryLock(const QString& dir);
    ~DirectoryLock(); ///< lets go of the lock when held
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    /// Takes the lock; false when a live process holds it (holder() then says which).
    bool tryLock();
    /// True when tryLock() took over a lock left by a process that died: the program before
    /// this one did not end normally.
    bool tookOverStale() const { return m_tookOverStale; }
    bool isLocked() const;
    void unlock();
    /// "makine, süreç" of the process holding the lock ("kasa1, 4242"); empty when free.
    QString holder() const;

    /// True when a live process other than this one holds the lock of `dir`; `holder` gets
    /// its "makine, süreç".
    static bool isHeld(const QString& dir, QString* holder = nullptr);
    /// The lock file's name inside a data directory.
    static QString fileName();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_tookOverStale = false;
};
