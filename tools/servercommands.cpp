/*
 * Runs the commands that make, check, fill or copy out Veltra's tables on a server.
 * runServerCommand takes --server out of the arguments, settles which server is meant, either from
 * that option or from a directory's veltra.conf, and connects once the arguments are in order. An
 * empty result hands the command back to the caller, which is how init and check on a plain
 * directory pass through. Errors raised by the work end in its one catch as a message and exit
 * code 1, while wrong arguments give 2.
 */
#include "tools/servercommands.h"

#include "books/invoicecheck.h"
#include "data/errors.h"
#include "data/store.h"
#include "data/location.h"
#include "data/serverconfig.h"
#include "data/serverstore.h"
#include "data/table.h"
#include "tools/console.h"
#include "tools/servercopy.h"
#include "tools/totalscheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

using Console::err;
using Console::out;

const char16_t kServerInitHelp[] =
    u"Usage: veltra-db init --server URI\n"
    u"\n"
    u"Makes Veltra's tables in the database URI names (in the schema 'veltra'), with their\n"
    u"indexes, the one company record, the short list of units a new data directory gets and\n"
    u"the default report templates, in one transaction. Refuses a database that already holds\n"
    u"them. URI is any libpq connection string: postgresql://user@host:5432/database, or with a\n"
    u"Unix socket folder postgresql://user@/database?host=/run/postgresql. The password comes\n"
    u"from ~/.pgpass or PGPASSWORD, never from URI. 'init DIR' does the same when DIR's\n"
    u"veltra.conf holds a line server=URI.\n";

const char16_t kServerCheckHelp[] =
    u"Usage: veltra-db check --server URI [--repair]\n"
    u"\n"
    u"Checks Veltra's tables on the server: every table and field with its type, the indexes,\n"
    u"the version triggers, the schema version, then the search keys against their texts,\n"
    u"texts longer than their fields, amounts stored beyond the kuruş, every invoice's stored\n"
    u"totals against its lines and lines under numbers no invoice has. Exits with 1 when\n"
    u"anything is wrong. A server of an older version is upgraded when a Veltra program of\n"
    u"this version first connects to it. --repair removes the lines under numbers no invoice\n"
    u"has (a workstation that ended while entering an invoice), after writing them into a\n"
    u"file beside the directory (or into the working directory); the lines of an invoice a\n"
    u"workstation is entering now are left alone.\n"
    u"'check DIR' does the same when DIR's veltra.conf holds a line server=URI.\n";

const char16_t kPushHelp[] =
    u"Usage: veltra-db push DIR [--server URI]\n"
    u"\n"
    u"Copies the tables and report templates of the data directory DIR into a database that\n"
    u"holds none of Veltra's tables, in one transaction, and checks that the server holds the\n"
    u"same number of records and the same amount totals, at the kuruş, as the files. DIR must\n"
    u"pass 'veltra-db check' (every refusal names what is wrong, and the 'check --repair' that\n"
    u"mends it where one does), hold no text longer than its field, and not be open in\n"
    u"Veltra. Without --server, the server named by DIR's veltra.conf.\n";

const char16_t kPullHelp[] =
    u"Usage: veltra-db pull --server URI DIR\n"
    u"\n"
    u"Copies Veltra's tables and templates from the server into a new data directory DIR (one\n"
    u"moment of the server, checked by records and amount totals). DIR must not hold tables.\n";

// Help shown for wrong arguments goes to the error stream with 2; help that was asked for goes to
// the output with 0.
int usage(const char16_t* help)
{
    err() << QString::fromUtf16(help);
    return 2;
}

/// Takes `--server URI` out of args; false when it is given without a URI or twice.
bool takeServer(QStringList& args, std::optional<QString>& server)
{
    // The option may stand anywhere, so what is left keeps its order: push --server URI DIR leaves
    // DIR alone.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] != u"--server"_s)
            continue;
        // A following word with a leading '-' is taken as the next option, not as a URI. On false
        // args may be partly worked through, so callers refuse the command instead of using it.
        if (server || i + 1 >= args.size() || args[i + 1].startsWith(u'-'))
            return false;
        server = args[i + 1];
        args.remove(i, 2);
        // The removal moved the next argument to this index; stepping back keeps the loop from
        // skipping it, so a second --server right behind the first is found.
        --i;
    }
    return true;
}

void printTallies(const std::vector<TableTally>& tallies)
{
    for (const TableTally& t : tallies)
        out() << t.text() << '\n';
}

// Builds a complete new data directory in a temporary folder and pushes it, so init and push share
// one way of making the tables. The folder is deleted when the function returns or throws.
int serverInit(ServerStore& c)
{
    // The one set of first records is the one a new data directory gets.
    QTemporaryDir fresh;
    if (!fresh.isValid())
        throw EngineError(u"cannot make a temporary folder"_s);
    createDataDirectory(fresh.path());
    QStringList failed;
    copyDefaultTemplates(fresh.path(), &failed);
    // Checked before the push, so a template that cannot be read leaves the server untouched.
    if (!failed.isEmpty())
        throw EngineError(u"the default templates cannot be read: "_s + failed.join(u", "_s));
    printTallies(ServerCopy::push(fresh.path(), c));
    out() << "made Veltra's tables on the server\n";
    return 0;
}

/// Removes the lines under numbers no invoice has, a copy of them written first into
/// `beside` ("sahipsiz-satirlar-YYYYMMDD-HHMMSS.csv"); the lines of an invoice a workstation is
/// entering now stay. Returns the sets removed.
int removeLeftOverLines(ServerStore& c, const QString& beside)
{
    // Works in a fixed order: find the numbers, copy their lines to the file, then delete. A
    // failure while copying throws before the first deletion.
    const InvoiceCheck check = checkInvoiceTotals(c);
    QSet<double> gone;
    for (const InvoiceCheck::LeftOverLines& set : check.leftOver) {
        // Lines of an invoice still being entered lie under the negative of a private number: for
        // lines under -7 the server is asked whether 7 is in use. Lines under a positive number
        // need no such question.
        if (set.fisNo < 0 && c.privateInUse(-set.fisNo)) {
            out() << set.lines << " line(s) of an invoice being entered on a workstation now: "
                  << "left alone\n";
            continue;
        }
        gone.insert(set.fisNo);
    }
    // Leaves before the file is opened, so a run with nothing to remove makes no empty copy.
    if (gone.isEmpty())
        return 0;
    // The copy first: every field of the lines, ';'-separated.
    const TableSchema& kalems = Schemas::Kalems();
    QStringList fields;
    for (const FieldDef& f : kalems.fields) {
        // Calculated fields are left out of both the heading and the read. The same list serves
        // for both, so the columns and fisNoAt agree with the values of each record.
        if (f.kind != FieldKind::Calculated)
            fields << f.name;
    }
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    const QString path = QDir(beside).filePath(u"sahipsiz-satirlar-"_s + stamp + u".csv"_s);
    QFile copy(path);
    // NewOnly refuses an existing file, so a second run within the same second fails instead of
    // overwriting the earlier copy.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EngineError(u"cannot write the copy "_s + QDir::toNativeSeparators(path));
    QByteArray text = fields.join(u';').toUtf8() + "\r\n";
    const int fisNoAt = int(fields.indexOf(u"FisNo"_s));
    std::unique_ptr<RecordReader> r = c.read(kalems, fields);
    // The whole table is read and filtered here, and the chosen lines are gathered in memory
    // before they are written.
    while (r->next()) {
        if (!gone.contains(r->values().at(fisNoAt).toDouble()))
            continue;
        QStringList cells;
        // A ';' or a line feed inside a text would be read as a new column or row, so 'a;b' is
        // copied as 'a,b'. The copy can therefore differ from the stored text in these characters.
        for (const QVariant& v : r->values())
            cells << v.toString().replace(u';', u',').replace(u'\n', u' ');
        text += cells.join(u';').toUtf8() + "\r\n";
    }
    // A buffered write can report success before the data reaches the file; flush brings out a
    // full disk while the lines are still on the server.
    if (copy.write(text) != text.size() || !copy.flush())
        throw EngineError(u"cannot write the copy "_s + QDir::toNativeSeparators(path));
    copy.close();
    out() << "the lines removed were copied to " << QDir::toNativeSeparators(path) << '\n';
    c.begin();
    try {
        // One statement serves every number and is reset between runs. The deletions share a
        // transaction, so they take effect together or not at all.
        Query remove = c.query(u"DELETE FROM "_s + c.tableName(kalems) + u" WHERE "_s +
                                   sqlQuoted(u"FisNo"_s) + u" = ?1"_s,
                               c.labelOf(kalems));
        for (const double no : std::as_const(gone)) {
            remove->bindDouble(1, no);
            remove->next();
            remove.reset();
        }
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
    // Counts invoice numbers, not lines: five lines under two numbers are reported as 2.
    out() << "removed the lines under " << gone.size()
          << (gone.size() == 1 ? " number" : " numbers") << " no invoice has\n";
    return int(gone.size());
}

// The repair comes first, so the checks judge the tables as it leaves them. Its result is not used
// for the exit code, which depends only on what is still wrong afterwards.
int serverCheck(ServerStore& c, bool repair, const QString& beside)
{
    if (repair)
        removeLeftOverLines(c, beside);
    const QStringList problems = c.structureProblems();
    for (const QString& p : problems)
        out() << p << '\n';
    // The later checks read the tables and fields by name, so they are not tried on a structure
    // that is already wrong.
    if (!problems.isEmpty())
        return 1;
    // One moment of the server throughout.
    c.begin(true);
    int found = 0;
    try {
        const QStringList keys = c.keyProblems();
        for (const QString& p : keys)
            out() << p << '\n';
        // The three counts are added, so two wrong keys and one wrong total give 3, and any count
        // above 0 ends with 1.
        found = int(keys.size()) + checkContents(c, false, out()) + checkTotals(c, out());
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
    if (found > 0)
        return 1;
    out() << "the server's tables are sound\n";
    return 0;
}

} // namespace

QString serverCommandsUsage()
{
    return u"  init --server URI     make the tables in a server database\n"
           u"  check --server URI    check the tables in a server database\n"
           u"  push DIR [--server URI]\n"
           u"                        copy a data directory into an empty server database\n"
           u"  pull --server URI DIR copy a server database into a new data directory\n"_s;
}

// Works on a copy of the arguments, so a caller that gets nothing back can still read --server or
// --repair from its own list.
std::optional<int> runServerCommand(const QString& command, const QStringList& given)
{
    const bool known = command == u"init"_s || command == u"check"_s || command == u"push"_s ||
                       command == u"pull"_s;
    QStringList args = given;
    std::optional<QString> server;
    const bool wellFormed = takeServer(args, server);
    if (!known) {
        // The import takes --server itself.
        if ((!server && wellFormed) || command == u"import"_s)
            return std::nullopt;
        err() << "veltra-db " << command << ": --server is not taken by this command\n";
        return 2;
    }
    const char16_t* help = command == u"init"_s    ? kServerInitHelp
                           : command == u"check"_s ? kServerCheckHelp
                           : command == u"push"_s  ? kPushHelp
                                                   : kPullHelp;
    const bool help_ = args.contains(u"--help"_s) || args.contains(u"-h"_s);
    // For init and check without a server, help is not shown here: the '-h' or '--help' left in
    // args leads to an empty result below, and the caller answers.
    if ((command == u"push"_s || command == u"pull"_s || server) && help_) {
        out() << QString::fromUtf16(help);
        return 0;
    }
    if (!wellFormed)
        return usage(help);
    // --repair removes what a workstation that died left on the server.
    const bool repair = command == u"check"_s && args.removeAll(u"--repair"_s) > 0;
    // This folder receives the copy when the server is given by URI. For a directory it becomes
    // the parent: /srv/books gives /srv.
    QString beside = QDir::currentPath();
    try {
        QString dir;
        if (command == u"init"_s || command == u"check"_s) {
            if (!server) {
                // A directory whose veltra.conf names a server stands for that server.
                if (args.size() != 1 || args.first().startsWith(u'-'))
                    return std::nullopt;
                server = serverFromConfig(args.first());
                if (!server)
                    return std::nullopt;
                // The copy of what is removed lies beside the workstation's directory.
                beside = QFileInfo(QFileInfo(args.first()).absoluteFilePath()).absolutePath();
            } else if (!args.isEmpty()) {
                return usage(help);
            }
        } else {
            if (args.size() != 1 || args.first().startsWith(u'-'))
                return usage(help);
            dir = args.first();
            // Only push looks into veltra.conf, since the directory of a pull is the one to be
            // made; a pull without --server ends with 2.
            if (command == u"push"_s && !server)
                server = serverFromConfig(dir);
            if (!server) {
                err() << "veltra-db " << command << ": no server: give --server URI\n";
                return 2;
            }
        }
        const std::shared_ptr<ServerStore> store = ServerStore::forAddress(*server);
        ServerStore& c = *store;
        // The address is printed without its password, as the output may end up in a log.
        out() << "server: " << withoutPassword(*server) << '\n';
        if (command == u"init"_s)
            return serverInit(c);
        if (command == u"check"_s)
            return serverCheck(c, repair, beside);
        if (command == u"push"_s) {
            // The tallies come from the finished copy, so a push that throws prints none and goes
            // to the catch below.
            printTallies(ServerCopy::push(dir, c));
            out() << QDir::toNativeSeparators(dir) << ": copied to the server\n";
            return 0;
        }
        printTallies(ServerCopy::pull(c, dir));
        out() << QDir::toNativeSeparators(dir) << ": copied from the server\n";
        return 0;
    } catch (const VeltraError& e) {
        err() << "veltra-db " << command << ": " << e.message() << '\n';
        return 1;
    }
}
