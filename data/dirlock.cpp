#include "data/dirlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;

namespace {

QString holderText(qint64 pid, const QString& host)
{
    return host + u", "_s + QString::number(pid);
}

bool processLives(qint64 pid)
{
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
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
    m_unknown = false;
    if (m_lock->isLocked())
        return true;
    // A normal end removes the file: one that is there and can be taken was left by a crash.
    const bool left = QFileInfo::exists(m_path) || QFileInfo(m_path).isSymLink();
    if (m_lock->tryLock(0)) {
        m_tookOverStale = left;
        return true;
    }
    m_unknown = m_lock->error() == QLockFile::LockFailedError &&
                state(QFileInfo(m_path).absolutePath()) == State::Unknown;
    return false;
}

bool DirectoryLock::takeOver()
{
    if (m_lock->isLocked())
        return true;
    // The file itself goes, never what a link in its place points to.
    if (!QFile::remove(m_path) && QFileInfo::exists(m_path))
        return false;
    if (!m_lock->tryLock(0))
        return false;
    m_tookOverStale = true;
    m_unknown = false;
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
    qint64 pid = 0;
    QString host;
    QString app;
    if (!m_lock->getLockInfo(&pid, &host, &app))
        return {};
    return holderText(pid, host);
}

DirectoryLock::State DirectoryLock::state(const QString& dir, QString* holder)
{
    const QString path = QDir(dir).absoluteFilePath(fileName());
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return State::Free;
    QLockFile probe(path);
    qint64 pid = 0;
    QString host;
    QString app;
    if (!info.isFile() || info.isSymLink() || !probe.getLockInfo(&pid, &host, &app) || pid <= 0) {
        if (holder)
            *holder = u"kilit dosyası okunamıyor"_s;
        return State::Unknown;
    }
    if (holder)
        *holder = holderText(pid, host);
    if (host != QSysInfo::machineHostName())
        return State::Unknown; // another machine's process cannot be looked at from here
    if (pid == QCoreApplication::applicationPid())
        return State::Free;
    if (processLives(pid))
        return State::Held;
    // A command of veltra-db leaves nothing half-stored to recover: its lock is simply taken.
    return app == u"veltra-db"_s ? State::Free : State::Stale;
}

bool DirectoryLock::isHeld(const QString& dir, QString* holder)
{
    QString who;
    const State s = state(dir, &who);
    if (s != State::Held && s != State::Unknown)
        return false;
    if (holder)
        *holder = who;
    return true;
}
