/*
 * Makes a directory read-only for the lifetime of an object, by permission bits for an ordinary
 * user and by a read-only bind mount for root, and undoes it in the destructor.
 */
#include "tests/data/readonlymount.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool run(const QStringList& args, QString* error)
{
    QProcess p;
    p.start(u"mount"_s, args);
    // A timeout, a failed start and a crash count as failure just like a non-zero exit code; if
    // mount printed nothing, the process's own error text is given.
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        if (error->isEmpty())
            *error = p.errorString();
        return false;
    }
    return true;
}

void setWritable(const QString& dir, bool writable)
{
    const auto file = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto exec = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        QFile::setPermissions(QDir(dir).filePath(name), writable ? file | QFile::WriteOwner : file);
    // The directory keeps its execute bits either way, since without them the files inside could
    // not be reached.
    QFile::setPermissions(dir, writable ? file | exec | QFile::WriteOwner : file | exec);
}

} // namespace

ReadOnlyView::ReadOnlyView(const QString& dir)
    : m_source(dir)
{
    if (::geteuid() != 0) {
        setWritable(dir, false);
        m_path = dir;
        return;
    }
    // Root writes whatever the permission bits say: only a read-only mount stops it.
    QString error;
    if (!m_mountPoint.isValid()) {
        m_reason = u"no temporary directory for the mount"_s;
        return;
    }
    if (!run({u"--bind"_s, dir, m_mountPoint.path()}, &error)) {
        m_reason = u"running as root and a bind mount is not allowed here: "_s + error;
        return;
    }
    // Set as soon as the bind succeeds, so the destructor unmounts even when the remount below
    // fails.
    m_mounted = true;
    if (!run({u"-o"_s, u"remount,bind,ro"_s, m_mountPoint.path()}, &error)) {
        m_reason = u"running as root and the bind mount cannot be made read-only: "_s + error;
        return;
    }
    m_path = m_mountPoint.path();
}

ReadOnlyView::~ReadOnlyView()
{
    if (m_mounted) {
        QProcess::execute(u"umount"_s, {m_mountPoint.path()});
    } else if (::geteuid() != 0) {
        setWritable(m_source, true);
    }
}
