/*
 * Moves report templates between a server table and plain files of a directory. fetch() writes the
 * rows out as files, taking only names that pass isTemplateName(); store() puts one file into the
 * table, replacing the row of that name or adding one. File errors are raised as VeltraError, and
 * files fetched before such an error stay written.
 */
#include "data/servertemplates.h"

#include "data/dirlock.h"
#include "data/errors.h"
#include "data/pgconnection.h"
#include "data/pgschema.h"
#include "data/schema.h"
#include "data/serverconfig.h"
#include "data/table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace ServerTemplates {

bool isPlainFileName(const QString& name)
{
    // The name is joined to a directory path, so separators could lead out of it. The leading dot
    // rules out "." and ".." as well.
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.startsWith(u'.') && !name.contains(QChar(0));
}

bool isTemplateName(const QString& name)
{
    if (!isPlainFileName(name) || name.size() > 255 ||
        !name.endsWith(u".frf"_s, Qt::CaseInsensitive))
        return false;
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // Files with a role of their own in the directory, which a template must not replace.
    QStringList taken{serverConfigFileName(), DirectoryLock::fileName()};
    for (const TableSchema* schema : Schemas::all())
        taken << schema->fileName;
    for (const QString& t : taken) {
        if (name.compare(t, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

Fetched fetch(const PgConnection& server, const QString& dir)
{
    const PgResult rows =
        server.exec(u"SELECT name, content FROM "_s +
                    PgSchema::qualified(PgSchema::templateTable()) + u" ORDER BY name"_s);
    Fetched done;
    for (int i = 0; i < rows.rows(); ++i) {
        const QString name = rows.text(i, 0);
        if (!isTemplateName(name)) {
            done.skipped.append(
                u"Sunucudaki '%1' adlı şablon alınmadı: bir şablon adı değil."_s.arg(name));
            continue;
        }
        // A file spelled in another letter case is reused: "List.frf" is written over "LIST.FRF",
        // not beside it.
        const QString existing = findFileNoCase(dir, name);
        const QString path = existing.isEmpty() ? QDir(dir).filePath(name) : existing;
        // The file of the directory itself, never what a link in its place points to.
        if (QFileInfo(path).isSymLink() && !QFile::remove(path))
            throw VeltraError(u"Şablon yazılamadı: "_s + QDir::toNativeSeparators(path));
        // QSaveFile replaces the old file only at commit(), so a failed write leaves it whole.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(rows.bytes(i, 1)) < 0 || !f.commit())
            throw VeltraError(u"Şablon yazılamadı: "_s + QDir::toNativeSeparators(f.fileName()));
        done.written.append(name);
    }
    return done;
}

void store(const PgConnection& server, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw VeltraError(u"Şablon okunamadı: "_s + QDir::toNativeSeparators(path));
    const QByteArray content = f.readAll();
    const QString name = QFileInfo(path).fileName();
    const QString table = PgSchema::qualified(PgSchema::templateTable());
    PgTransaction tx(server);
    // The update also takes over the file's spelling of the name. Only when no row matched is one
    // inserted, within the same transaction.
    const PgResult changed = server.exec(u"UPDATE "_s + table +
                                             u" SET name = $1, content = $2 WHERE "
                                             u"pg_catalog.lower(name) = pg_catalog.lower($1)"_s,
                                         {name, content});
    if (changed.affected() == 0)
        server.exec(u"INSERT INTO "_s + table + u" (name, content) VALUES ($1, $2)"_s,
                    {name, content});
    tx.commit();
}

} // namespace ServerTemplates
