#include "data/dirlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

using namespace Qt::StringLiterals;

namespace {

QString holderOf(const QLockFile& lock)
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock.getLockInfo(&pid, &host, &app))
        return {};
    return host + u", "_s + QString::number(pid);
}

} // namespace

DirectoryLock::DirectoryLock(const QString& dir)
    // Absolute: the lock file is removed by name, whatever the working directory is by then.
    : m_path(QDir(dir).absoluteFilePath(fileName()))
    , m_lock(std::make_unique<QLockFile>(m_path))
{
    // Only a dead holder makes a lock stale, however long a shop keeps the program open.
    m_lock->setStaleLockTime(0);
}

DirectoryLock::~DirectoryLock() = default;

QString DirectoryLock::fileName()
{
    return u".veltra.lock"_s;
}

bool DirectoryLock::tryLock()
{
    if (m_lock->isLocked())
        return true;
    // A normal end removes the file: one that is there and can be taken was left by a crash.
    const bool left = QFileInfo::exists(m_path);
    if (!m_lock->tryLock(0))
        return false;
    m_tookOverStale = left;
    return true;
}

bool DirectoryLock::isLocked() const
{
    return m_lock->isLocked();
}

void DirectoryLock::unlock()
{
    m_lock->unlock();
}

QString DirectoryLock::holder() const
{
    return holderOf(*m_lock);
}

bool DirectoryLock::isHeld(const QString& dir, QString* holder)
{
    QLockFile probe(QDir(dir).absoluteFilePath(fileName()));
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    if (probe.error() != QLockFile::LockFailedError)
        return false; // no permission to look: nobody we could be told about
    qint64 pid = 0;
    QString host;
    QString app;
    if (probe.getLockInfo(&pid, &host, &app) && pid == QCoreApplication::applicationPid())
        return false;
    if (holder)
        *holder = holderOf(probe);
    return true;
}
