/*
 * Brings the default report templates into a data directory, or puts one of them back over a
 * changed file. command() chooses by the number of arguments: DIR alone goes to copyMissing(), DIR
 * --reset NAME to reset(), and the rest prints the usage. Exit codes are 0 when done, 1 when a
 * file or folder fails and 2 for bad arguments.
 */
#include "tools/templates.h"

#include "data/location.h"
#include "data/table.h"
#include "tools/console.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace DefaultTemplates {

const char16_t help[] =
    u"Usage: veltra-db templates DIR [--reset NAME]\n"
    u"\n"
    u"Copies the default report templates (Rapor.frf, Finans.frf) into DIR where no template\n"
    u"of that name exists; a template the user changed is kept.\n"
    u"With --reset NAME the default NAME is put back: the user's file is first copied aside\n"
    u"as NAME-YYYYMMDD-HHMMSS.frf in DIR, then replaced by the default.\n";

namespace {

using Console::err;
using Console::out;

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

/// The default of that name as the defaults spell it; empty when NAME is not one of them.
QString defaultName(const QString& name)
{
    // Typing rapor.FRF gives Rapor.frf, and file names in reset() are built from this spelling.
    for (const QString& n : names()) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    }
    return {};
}

int reset(const QString& dir, const QString& asked)
{
    const QString name = defaultName(asked);
    if (name.isEmpty()) {
        err() << "veltra-db templates: '" << asked << "' is not a default template ("
              << names().join(u", "_s) << ")\n";
        return 2;
    }
    const QString from = defaultTemplatesDir();
    // With no defaults folder the search is skipped, so that case and a missing file end in the
    // same message.
    const QString source = from.isEmpty() ? QString() : findFileNoCase(from, name);
    if (source.isEmpty()) {
        err() << "veltra-db templates: the default " << name << " is not installed\n";
        return 1;
    }
    if (!QFileInfo(dir).isDir()) {
        err() << "veltra-db templates: " << shown(dir) << " is not a folder\n";
        return 1;
    }
    const QDir d(dir);
    const QString existing = findFileNoCase(dir, name);
    QString target = d.filePath(name);
    if (!existing.isEmpty()) {
        // The user's own spelling is kept: if DIR holds rapor.FRF, that file is replaced, and a
        // case-sensitive file system does not end up with Rapor.frf beside it.
        target = d.filePath(QFileInfo(existing).fileName());
        const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
        QString aside = d.filePath(u"%1-%2.frf"_s.arg(QFileInfo(name).completeBaseName(), stamp));
        // A second reset within the same second finds the name taken and gets -2 before .frf, the
        // next -3; QFile::copy would refuse an existing name.
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside =
                d.filePath(u"%1-%2-%3.frf"_s.arg(QFileInfo(name).completeBaseName(), stamp).arg(n));
        // The user's design is copied aside before anything else: a failure leaves it as it was.
        if (!QFile::copy(target, aside)) {
            err() << "veltra-db templates: cannot copy " << shown(target) << " to " << shown(aside)
                  << '\n';
            return 1;
        }
        out() << "kept " << shown(aside) << '\n';
    }
    const QString fresh = target + u".new"_s;
    // QFile::copy does not overwrite, so a .new left by an interrupted run has to go first.
    QFile::remove(fresh);
    if (!QFile::copy(source, fresh)) {
        err() << "veltra-db templates: cannot write " << shown(fresh) << '\n';
        return 1;
    }
    // The copy takes over the permissions of the installed default; if that is read-only, the user
    // could not edit the template.
    QFile::setPermissions(fresh, QFile::permissions(fresh) | QFileDevice::WriteOwner);
    // QFile::rename does not replace a file, so the old one is removed, but only once the new one
    // is completely written.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        QFile::remove(fresh);
        err() << "veltra-db templates: cannot replace " << shown(target) << '\n';
        return 1;
    }
    if (!QFile::rename(fresh, target)) {
        err() << "veltra-db templates: cannot write " << shown(target) << '\n';
        return 1;
    }
    out() << "restored " << shown(target) << '\n';
    return 0;
}

} // namespace

QStringList names()
{
    return {u"Rapor.frf"_s, u"Finans.frf"_s};
}

bool copyMissing(const QString& dir)
{
    QStringList failed;
    for (const QString& made : copyDefaultTemplates(dir, &failed))
        out() << "made " << shown(made) << '\n';
    for (const QString& name : failed)
        err() << "veltra-db: cannot copy " << name << " into " << shown(dir) << '\n';
    return failed.isEmpty();
}

int command(const QStringList& args)
{
    // The count includes DIR, so --reset without a NAME makes two arguments and gets the usage.
    if (args.size() == 1)
        return copyMissing(args.first()) ? 0 : 1;
    if (args.size() == 3 && args.at(1) == u"--reset"_s)
        return reset(args.first(), args.at(2));
    err() << QString::fromUtf16(help);
    return 2;
}

} // namespace DefaultTemplates
