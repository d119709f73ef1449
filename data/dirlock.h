#pragma once

#include <QString>

#include <memory>

class QLockFile;

/// One program per data directory: a lock file in the directory, held while a program has it
/// open. A lock left by a process that is gone is stale: the program takes it over (and then
/// runs the recovery of an interrupted run); a lock file that tells no live process (empty,
/// damaged, written on another machine) is taken over only when the user says so.
class DirectoryLock
{
public:
    /// What the lock file of a directory says.
    enum class State {
        Free,    ///< no lock file, this process's own, or one a veltra-db command left
        Held,    ///< a live process holds it
        Stale,   ///< left by a process that is gone: the run before did not end normally
        Unknown, ///< it names no process that can be looked at (empty, damaged, another host)
    };

    explicit DirectoryLock(const QString& dir);
    ~DirectoryLock(); ///< lets go of the lock when held
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    /// Takes the lock; false when a live process holds it (holder() then says which) or when
    /// the lock file cannot be judged (holderUnknown()).
    bool tryLock();
    /// Removes a lock file that tryLock() could not judge and takes the lock: the user said no
    /// other program has the directory. Counts as a stale lock taken over.
    bool takeOver();
    /// True when the lock was taken over from a process that died (or by takeOver()): the
    /// program before this one did not end normally.
    bool tookOverStale() const { return m_tookOverStale; }
    /// True when the last tryLock() failed on a lock file that names no live process it can
    /// look at.
    bool holderUnknown() const { return m_unknown; }
    bool isLocked() const;
    void unlock();
    /// "makine, süreç" of the process holding the lock ("kasa1, 4242"); empty when free.
    QString holder() const;

    /// What the lock file of `dir` says, without changing it; `holder` gets the
    /// "makine, süreç" it names, when it names one.
    static State state(const QString& dir, QString* holder = nullptr);
    /// True when a live process other than this one holds the lock of `dir`, or when the lock
    /// file cannot be judged; `holder` gets its "makine, süreç" (or says the file is unreadable).
    /// Never removes a lock file.
    static bool isHeld(const QString& dir, QString* holder = nullptr);
    /// The lock file's name inside a data directory.
    static QString fileName();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_tookOverStale = false;
    bool m_unknown = false;
};
