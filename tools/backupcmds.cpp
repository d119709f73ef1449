/*
 * Turns the command-line words of the three copy commands into calls on Backup and prints what
 * comes back. One function handles all three: it picks the help text by command name, answers a
 * help request, takes out the time option, checks the number of words left and then calls Backup
 * inside a try block. Results go to standard output; usage errors, clock warnings and failures go
 * to standard error. The exit code is 0 for success, 1 for a VeltraError and 2 for a command line
 * that cannot be used.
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
    u"one, and the 10 newest copies taken before imports, and deletes the other copies. --at\n"
    u"stamps the copy (and the rotation) with that time instead of the clock's. When the time\n"
    u"looks wrong (earlier than the newest copy, more than a day after the clock, or more\n"
    u"than 400 days after the newest copy) the copy is kept, nothing is deleted and standard\n"
    u"error says why; a copy stamped later than the time is left alone until the time reaches\n"
    u"it. A copy that cannot be written or fails its check exits with 1 and leaves every older\n"
    u"copy as it was.\n";

const char16_t kRestoreHelp[] =
    u"Usage: veltra-db restore BACKUP DIR [--at \"YYYY-MM-DD HH:MM:SS\"]\n"
    u"\n"
    u"Checks the copy BACKUP (a folder under DIR/yedek, or any copy made by 'backup'): its\n"
    u"tables and its templates. Moves the current tables and templates of DIR aside to\n"
    u"DIR/yedek/onceki-YYYY-MM-DD_HHMMSS and puts the copy in their place. A copy taken before\n"
    u"an import (yedek/ice-aktarma-...) puts back the tables it holds, and only those. Refused,\n"
    u"with nothing changed, while Veltra has DIR open or when the copy is damaged (a table or\n"
    u"a template that does not load). --at stamps the folder of the previous files.\n";

const char16_t kBackupsHelp[] =
    u"Usage: veltra-db backups DIR\n"
    u"\n"
    u"Lists the copies in DIR/yedek, oldest first: when each was taken, by whom (at the\n"
    u"program's end, by command, before an import), its size, the number of invoices,\n"
    u"customers and stock cards it holds, and its last invoice's number and date.\n";

bool wantsHelp(const QStringList& args)
{
    return args.contains(u"--help"_s) || args.contains(u"-h"_s);
}

/// Takes "--at TIME" out of args; false when it is there but not a valid time.
bool takeTime(QStringList& args, QDateTime& at)
{
    // The clock's time is set first, so a command without --at still gets a usable time and true
    // comes back.
    at = QDateTime::currentDateTime();
    const qsizetype i = args.indexOf(u"--at"_s);
    if (i < 0)
        return true;
    // An --at that is the last word has no value after it; testing this first keeps args[i + 1]
    // within the list.
    if (i + 1 >= args.size())
        return false;
    at = QDateTime::fromString(args[i + 1], u"yyyy-MM-dd HH:mm:ss"_s);
    // Both the option and its value go, so that the caller's word count and its test for a leading
    // dash see only the folders. A second --at stays in the list and ends in the usage text.
    args.remove(i, 2);
    return at.isValid();
}

QString size(qint64 bytes)
{
    // The C locale keeps the decimal point the same on every machine. The traditional format
    // divides by 1024, so 1572864 bytes reads as 1.5 MB.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

int usage(const char16_t* help)
{
    err() << QString::fromUtf16(help);
    return 2;
}

} // namespace

// Builds one text line per copy, in the order of the list it is given.
static QStringList listing(const QList<Backup::Copy>& copies)
{
    // A negative count prints as a dash, while zero is a real count and prints as "0 invoices".
    auto count = [](qint64 n, const QString& what) {
        return n < 0 ? u"-"_s : QString::number(n) + u' ' + what;
    };
    QStringList lines;
    for (const Backup::Copy& c : copies) {
        // The invoice number is padded to six digits, so 42 shows as 000042; a negative number
        // means there is none to show and gives a dash.
        const QString last =
            c.lastInvoice < 0 ? u"-"_s
                              : u"last %1 of %2"_s.arg(
                                    QString::number(c.lastInvoice, 'f', 0).rightJustified(6, u'0'),
                                    c.lastInvoiceDate.toString(u"yyyy-MM-dd"_s));
        // Each arg() call fills the lowest-numbered marker still left, so the calls must stay in
        // column order. A width of -20 pads the kind on the right, and 9 pads the size on the
        // left. The last marker touches the path because its text brings its own spaces and is
        // empty for a copy with nothing to warn about.
        lines << u"%1  %2  %3  %4  %5  %6  %7  %8%9"_s.arg(c.at.toString(u"yyyy-MM-dd HH:mm:ss"_s))
                     .arg(Backup::kindName(c.kind), -20)
                     .arg(size(c.bytes), 9)
                     .arg(count(c.invoices, u"invoices"_s))
                     .arg(count(c.customers, u"customers"_s))
                     .arg(count(c.stock, u"stock cards"_s))
                     .arg(last)
                     .arg(QDir::toNativeSeparators(c.path))
                     .arg(c.clockWrong ? u"  (saat yanlış görünüyordu)"_s : QString());
    }
    return lines;
}

QString backupCommandsUsage()
{
    return u"  backup DIR     copy the tables and templates of DIR to DIR/yedek\n"
           u"  restore BACKUP DIR   put a copy back in place of DIR's files\n"
           u"  backups DIR    list the copies of DIR\n"_s;
}

std::optional<int> runBackupCommand(const QString& command, const QStringList& given)
{
    // The help text doubles as the test for a known command: a null pointer means the name is not
    // one of these, and the empty result tells the caller so.
    const char16_t* help = command == u"backup"_s    ? kBackupHelp
                           : command == u"restore"_s ? kRestoreHelp
                           : command == u"backups"_s ? kBackupsHelp
                                                     : nullptr;
    if (!help)
        return std::nullopt;
    // Help is looked for before anything is validated, so it is shown even when the folders are
    // missing or the time is malformed.
    if (wantsHelp(given)) {
        out() << QString::fromUtf16(help);
        return 0;
    }
    QStringList args = given;
    QDateTime at;
    // The listing takes no time, so --at is left in its words and is then refused as wrong usage.
    if (command != u"backups"_s && !takeTime(args, at)) {
        err() << "veltra-db " << command << ": --at wants a time as \"YYYY-MM-DD HH:MM:SS\"\n";
        return 2;
    }
    const int wanted = command == u"restore"_s ? 2 : 1;
    if (args.size() != wanted)
        return usage(help);
    // A leading dash marks an unknown option, which must not be taken for a folder name.
    for (const QString& a : args) {
        if (a.startsWith(u'-'))
            return usage(help);
    }
    try {
        if (command == u"backup"_s) {
            const Backup::Outcome o = Backup::backUp(args[0], at, Backup::Kind::ByCommand);
            out() << "made " << QDir::toNativeSeparators(o.made) << '\n';
            for (const QString& gone : o.rotation.removed)
                out() << "removed " << QDir::toNativeSeparators(gone) << '\n';
            // A doubtful clock is only a warning: the copy has been made, so the exit code stays
            // 0.
            if (!o.rotation.clockProblem.isEmpty())
                err() << "veltra-db backup: " << o.rotation.clockProblem << ' '
                      << Backup::clockMessage() << '\n';
            return 0;
        }
        if (command == u"restore"_s) {
            // The returned path is the folder that now holds the previous files; it is printed
            // first so that the user knows where they went.
            const QString aside = Backup::restore(args[0], args[1], at);
            out() << "previous files moved to " << QDir::toNativeSeparators(aside) << '\n'
                  << "restored " << QDir::toNativeSeparators(QDir(args[0]).absolutePath())
                  << " into " << QDir::toNativeSeparators(QDir(args[1]).absolutePath()) << '\n';
            return 0;
        }
        const QList<Backup::Copy> copies = Backup::list(args[0]);
        // The empty case gets its own message naming the folder searched; the loop below then
        // prints nothing.
        if (copies.isEmpty())
            out() << "no copies in " << QDir::toNativeSeparators(Backup::folderOf(args[0])) << '\n';
        for (const QString& line : listing(copies))
            out() << line << '\n';
        return 0;
    } catch (const VeltraError& e) {
        err() << "veltra-db " << command << ": " << e.message() << '\n';
        return 1;
    }
}
