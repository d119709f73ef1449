#include "data/location.h"

#include "data/errors.h"

#include "data/serverconfig.h"

#include "data/schema.h"
#include "data/table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

#ifndef VELTRA_TEMPLATES_DIR
#define VELTRA_TEMPLATES_DIR ""
#endif
#ifndef VELTRA_INSTALLED_TEMPLATES
#define VELTRA_INSTALLED_TEMPLATES "../share/veltra/templates"
#endif

QString defaultTemplatesDir()
{
    // An installed program first: a source tree left on the build machine must not win over
    // the templates its own package brought.
    const QDir bin(QCoreApplication::applicationDirPath());
    const QStringList candidates{
        bin.absoluteFilePath(QStringLiteral(VELTRA_INSTALLED_TEMPLATES)),
        bin.absoluteFilePath(u"templates"_s),
        QStringLiteral(VELTRA_TEMPLATES_DIR),
    };
    for (const QString& c : candidates) {
        if (!c.isEmpty() && QFileInfo(c).isDir() && !findFileNoCase(c, u"Rapor.frf"_s).isEmpty())
            return QDir::cleanPath(c);
    }
    return {};
}

QStringList copyDefaultTemplates(const QString& dir, QStringList* failed)
{
    QStringList made;
    const QString from = defaultTemplatesDir();
    if (from.isEmpty())
        return made;
    for (const QString& name : {u"Rapor.frf"_s, u"Finans.frf"_s}) {
        const QString source = findFileNoCase(from, name);
        if (source.isEmpty() || !findFileNoCase(dir, name).isEmpty())
            continue;
        const QString target = QDir(dir).filePath(name);
        if (QFile::copy(source, target)) {
            // A packaged template is read-only; the user's copy is theirs to redesign.
            QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
            made.append(target);
        } else if (failed) {
            failed->append(name);
        }
    }
    return made;
}

int tableFilesIn(const QString& dir)
{
    int n = 0;
    for (const TableSchema* s : Schemas::all()) {
        if (!findFileNoCase(dir, s->fileName).isEmpty())
            ++n;
    }
    return n;
}

QString userDataDirectory()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and to be ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.local/share"_s;
    return QDir::cleanPath(base + u"/veltra"_s);
}

bool hasLostItsTables(const QString& dir)
{
    if (tableFilesIn(dir) > 0)
        return false;
    const QDir d(dir);
    if (QFileInfo::exists(d.filePath(u".veltra.lock"_s)) ||
        QFileInfo::exists(d.filePath(u".veltra-restore"_s)))
        return true;
    // Copies the program took of its tables: the directory had them.
    static const QRegularExpression copy(u"^(ice-aktarma-|onceki-)?\\d{4}-\\d{2}-\\d{2}_\\d{6}"_s);
    const QStringList copies =
        QDir(d.filePath(u"yedek"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(copies.begin(), copies.end(),
                       [](const QString& name) { return copy.match(name).hasMatch(); });
}

DataLocation prepareDataDirectory(const QString& explicitDir, const QString& workingDir,
                                  bool onServer)
{
    DataLocation loc;
    if (!explicitDir.isEmpty())
        loc.dir = QDir(workingDir).absoluteFilePath(explicitDir);
    else if (tableFilesIn(workingDir) > 0 || serverFromConfig(workingDir) ||
             hasLostItsTables(workingDir))
        loc.dir = QDir(workingDir).absolutePath();
    else
        loc.dir = userDataDirectory();
    loc.dir = QDir::cleanPath(loc.dir);
    if (onServer || serverFromConfig(loc.dir)) {
        // The tables are on the server; the directory holds the templates the reports read.
        QDir().mkpath(loc.dir);
    } else if (QFileInfo::exists(QDir(loc.dir).filePath(u".veltra-restore"_s))) {
        // A restore was cut short: the start finishes it once it holds the directory.
    } else if (hasLostItsTables(loc.dir)) {
        // Never another directory, nor new empty tables over the shop's copies.
        throw EngineError(
            u"Veri klasöründe tablolar yok: %1\nKlasör daha önce kullanılmış (yedekleri "
            u"ya da kilidi duruyor); tabloları bir yedekten geri yükleyin: "
            u"veltra-db restore YEDEK KLASÖR"_s.arg(QDir::toNativeSeparators(loc.dir)));
    } else if (tableFilesIn(loc.dir) == 0) {
        createDataDirectory(loc.dir);
        copyDefaultTemplates(loc.dir);
        loc.created = true;
    }
    return loc;
}
