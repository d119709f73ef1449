/*
 * Turns a copy command into calls on Backup and an exit code. The words of the command pass a
 * fixed order of checks: the name, a request for help, --at, the count of what is left, then stray
 * options. Backup is called only after all of them, so a malformed command line touches no file.
 * Exit code 0 means done, 1 that a VeltraError went to the error stream, 2 that the arguments were
 * wrong.
 */
#include "tools/backupcmds.h"

#include "data/backup.h"
#include "data/errors.h"
#include "tools/console.h"

#include <QDir>
#include <QLocale>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using Console::err;
using Console::out;

const char16_t kBackupHelp[] =
    u"Usage: veltra-db backup DIR [--at \"YYYY-MM-DD HH:MM:SS\"]\n"
    u"\n"
    u"Writes a copy of the six tables and the templates of DIR to DIR/yedek/YYYY-MM-DD_HHMMSS,\n"
    u"consistent even while Veltra has the tables open, and checks it before it counts. Then\n"
    u"keeps the 10 newest copies and the newest of each of the 12 months before the current\n"
    u"one, and deletes the other copies. --at stamps the copy (and the rotation) with that\n"
    u"time instead of the clock's. A copy that cannot be written or fails its check exits\n"
    u"with 1 and leaves every older copy as it was.\n";

const char16_t kRestoreHelp[] =
    u"Usage: veltra-db restore BACKUP DIR [--at \"YYYY-MM-DD HH:MM:SS\"]\n"
    u"\n"
    u"Checks the copy BACKUP (a folder under DIR/yedek, or any copy made by 'backup'), moves\n"
    u"the current tables and templates of DIR aside to DIR/yedek/onceki-YYYY-MM-DD_HHMMSS and\n"
    u"puts the copy in their place. Refused, with nothing changed, while Veltra has DIR open\n"
    u"or when the copy is damaged.\n";

const char16_t kBackupsHelp[] =
    u"Usage: veltra-db backups DIR\n"
    u"\n"
    u"Lists the copies in DIR/yedek, oldest first: when each was taken, its size and the\n"
    u"number of invoices it holds.\n";

// The flag counts at any position and is looked for before the arguments are counted, so "restore
// --help" shows the help instead of failing for its missing folders.
bool wantsHelp(const QStringList& args)
{
    return args.contains(u"--help"_s) || args.contains(u"-h"_s);
}

/// Takes "--at TIME" out of args; false when it is there but not a valid time.
bool takeTime(QStringList& args, QDateTime& at)
{
    // The clock's time is the default, so the caller has a valid time when --at is absent.
    at = QDateTime::currentDateTime();
    const qsizetype i = args.indexOf(u"--at"_s);
    if (i < 0)
        return true;
    // As the last word, --at has no value, and args[i + 1] would lie past the end of the list.
    if (i + 1 >= args.size())
        return false;
    at = QDateTime::fromString(args[i + 1], u"yyyy-MM-dd HH:mm:ss"_s);
    // Both words leave the list, so that the caller can count the rest as plain arguments. A
    // second --at stays behind and is refused there.
    args.remove(i, 2);
    return at.isValid();
}

QString size(qint64 bytes)
{
    // The C locale keeps the decimal point whatever the system's language. The traditional format
    // divides by 1024, so 1536 bytes become "1.5 kB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

int usage(const char16_t* help)
{
    err() << QString::fromUtf16(help);
    return 2;
}

} // namespace

QString backupCommandsUsage()
{
    return u"  backup DIR     copy the tables and templates of DIR to DIR/yedek\n"
           u"  restore BACKUP DIR   put a copy back in place of DIR's files\n"
           u"  backups DIR    list the copies of DIR\n"_s;
}

std::optional<int> runBackupCommand(const QString& command, const QStringList& given)
{
    const char16_t* help = command == u"backup"_s    ? kBackupHelp
                           : command == u"restore"_s ? kRestoreHelp
                           : command == u"backups"_s ? kBackupsHelp
                                                     : nullptr;
    // A name that matched none of the three is not an error here: the empty result lets the caller
    // tell "not mine" from an exit code.
    if (!help)
        return std::nullopt;
    if (wantsHelp(given)) {
        out() << QString::fromUtf16(help);
        return 0;
    }
    QStringList args = given;
    QDateTime at;
    // 'backups' takes no time, so an --at given to it stays in args and ends in the usage text.
    if (command != u"backups"_s && !takeTime(args, at)) {
        err() << "veltra-db " << command << ": --at wants a time as \"YYYY-MM-DD HH:MM:SS\"\n";
        return 2;
    }
    const int wanted = command == u"restore"_s ? 2 : 1;
    if (args.size() != wanted)
        return usage(help);
    // With the right count, a word can still be an option nobody took, as in "backup --all"; it
    // must not be used as a folder name.
    for (const QString& a : args) {
        if (a.startsWith(u'-'))
            return usage(help);
    }
    try {
        if (command == u"backup"_s) {
            // The new copy is made and reported before rotation deletes anything, and both use the
            // same time. If make() throws, rotate() is not reached.
            const QString made = Backup::make(args[0], at);
            out() << "made " << QDir::toNativeSeparators(made) << '\n';
            for (const QString& gone : Backup::rotate(args[0], at))
                out() << "removed " << QDir::toNativeSeparators(gone) << '\n';
            return 0;
        }
        if (command == u"restore"_s) {
            const QString aside = Backup::restore(args[0], args[1], at);
            out() << "previous files moved to " << QDir::toNativeSeparators(aside) << '\n'
                  << "restored " << QDir::toNativeSeparators(QDir(args[0]).absolutePath())
                  << " into " << QDir::toNativeSeparators(QDir(args[1]).absolutePath()) << '\n';
            return 0;
        }
        const QList<Backup::Copy> copies = Backup::list(args[0]);
        if (copies.isEmpty())
            out() << "no copies in " << QDir::toNativeSeparators(Backup::folderOf(args[0])) << '\n';
        for (const Backup::Copy& c : copies) {
            // The width of 9 pads the next item written, here the size; it goes back to 0 at once,
            // or the separators and the path would be padded too. A negative invoice count stands
            // for a copy that could not be read.
            out() << c.at.toString(u"yyyy-MM-dd HH:mm:ss"_s) << "  " << qSetFieldWidth(9)
                  << Qt::right << size(c.bytes) << qSetFieldWidth(0) << "  "
                  << (c.invoices < 0 ? u"unreadable"_s
                                     : QString::number(c.invoices) + u" invoices"_s)
                  << "  " << QDir::toNativeSeparators(c.path) << '\n';
        }
        return 0;
    } catch (const VeltraError& e) {
        err() << "veltra-db " << command << ": " << e.message() << '\n';
        return 1;
    }
}
