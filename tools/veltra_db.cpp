// veltra-db: the command-line companion of Veltra (data directories, demo and bulk data).

#include "books/invoicecheck.h"
#include "data/backup.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/location.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "reports/engine/template.h"
#include "tools/backupcmds.h"
#include "tools/cardcommands.h"
#include "tools/console.h"
#include "tools/demodata.h"
#include "tools/efatura.h"
#include "tools/generate.h"
#include "tools/servercommands.h"
#include "tools/templates.h"
#include "tools/totalscheck.h"
#include "tools/writelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using Console::err;
using Console::out;

// The %1 takes the command lines of the backup, server and e-invoice families. The text goes
// through QString::arg, so another percent sign followed by a digit would be read as a marker too.
const char16_t kUsage[] = u"Usage: veltra-db COMMAND [ARGS]\n"
                          u"\n"
                          u"Commands:\n"
                          u"  init DIR       make the six tables of a data directory\n"
                          u"  check DIR [--repair]\n"
                          u"                 check the tables of a data directory (and mend)\n"
                          u"  demo DIR       make a data directory with a sample set\n"
                          u"  generate DIR   bulk data for benchmarks\n"
                          u"  import DIR KIND FILE  bring cards in from CSV or xlsx\n"
                          u"  export DIR KIND FILE  write cards to CSV or xlsx\n"
                          u"  templates DIR  copy the default report templates, or --reset one\n"
                          u"%1"
                          u"\n"
                          u"'veltra-db COMMAND --help' tells more about a command.\n";

const char16_t kInitHelp[] =
    u"Usage: veltra-db init DIR\n"
    u"\n"
    u"Creates DIR when missing and makes in it the tables Veltra works on (Fatura.db,\n"
    u"Kalems.db, CariKart.db, StokKart.DB, Birimler.db, Ayar.db) with their indexes: Ayar.db\n"
    u"gets its one record and Birimler.db a short list of units. Copies the default report\n"
    u"templates (Rapor.frf, Finans.frf) when DIR has none. Existing files are never replaced.\n";

const char16_t kCheckHelp[] =
    u"Usage: veltra-db check DIR [--repair]\n"
    u"\n"
    u"Opens every table of DIR with the program's own checks (fields, kinds, indexes), runs\n"
    u"SQLite's integrity check on each file and loads every report template (*.frf). Also\n"
    u"names a file of another schema version than the program's (Veltra upgrades older files\n"
    u"when it starts) and a field whose declared type makes SQLite change what is stored (a\n"
    u"memo declared MEMO keeps \"00123\" as 123).\n"
    u"Then checks every invoice's stored totals against its lines (under the invoice's stored\n"
    u"VAT mode) and looks for lines under numbers no invoice has. Prints what is wrong; exits\n"
    u"with 1 when anything is, 0 when all is well.\n"
    u"\n"
    u"The search keys and kept sums the files keep beside the fields, with the triggers that\n"
    u"keep them, are checked too, and so is what another program may have stored: a text\n"
    u"longer than its field, an amount beyond the kuruş (each named with its record).\n"
    u"\n"
    u"  --repair   build the search keys and kept sums afresh where they are missing or wrong;\n"
    u"             round the amounts stored beyond the kuruş after a copy of their file\n"
    u"             (FILE.onarim-DATE-TIME); copy Fatura.db beside itself, then store the\n"
    u"             totals computed from the lines, in one transaction. A long text is left\n"
    u"             for the user to shorten.\n";

const char16_t kDemoHelp[] =
    u"Usage: veltra-db demo DIR\n"
    u"\n"
    u"Makes DIR as 'init' does and fills it with a sample set for trying the program: about\n"
    u"25 customers, 60 stock cards and 15 invoices with their lines. DIR must not hold data.\n";

// The defaults named at the end are set by hand at the top of generate(); the two must be changed
// together.
const char16_t kGenerateHelp[] =
    u"Usage: veltra-db generate DIR [--invoices N] [--lines M] [--stock K] [--customers C]\n"
    u"                            [--seed S]\n"
    u"\n"
    u"Makes DIR as 'init' does when needed and bulk-inserts generated records in one\n"
    u"transaction: N invoices numbered after the highest existing one, M lines spread over\n"
    u"them, K stock cards and C customers. Defaults: 1000 invoices, 5000 lines, 1000 stock\n"
    u"cards, 100 customers.\n";

// Looks at every argument, so 'check DIR --help' prints the help and checks nothing.
bool wantsHelp(const QStringList& args)
{
    return args.contains(u"--help"_s) || args.contains(u"-h"_s);
}

int init(const QString& dir)
{
    for (const QString& f : createDataDirectory(dir))
        out() << "made " << QDir::toNativeSeparators(f) << '\n';
    DefaultTemplates::copyMissing(dir);
    return 0;
}

// Works in stages that build on each other: keys and kept sums, then structure and templates, then
// contents, then totals. A problem in the second stage ends the check with 1, as the later ones
// need readable tables.
int check(const QString& dir, bool repair)
{
    // Mended before the checks, so the problems listed below are those that remain.
    if (repair) {
        for (const QString& m : StoreKeys::repairDirectory(dir))
            out() << m << '\n';
    }
    const QStringList problems = checkDataDirectory(dir) + Backup::templateProblems(dir);
    for (const QString& p : problems)
        out() << p << '\n';
    if (!problems.isEmpty())
        return 1;
    // What the records hold, and money, are checked on tables that are sound.
    const std::shared_ptr<DataStore> store =
        Store::forDirectory(QFileInfo(dir).canonicalFilePath());
    // With repair the amounts are rounded here first, so the totals are then checked against
    // rounded values. The count is kept in a variable so that both checks run whatever this one
    // finds; 2 problems here and 0 there still give exit code 1.
    const int contents = checkContents(*store, repair, out());
    if (checkTotals(dir, repair, out()) + contents > 0)
        return 1;
    out() << QDir::toNativeSeparators(dir) << ": all tables are sound\n";
    return 0;
}

int demo(const QString& dir)
{
    createDataDirectory(dir);
    DefaultTemplates::copyMissing(dir);
    fillDemoData(dir);
    out() << QDir::toNativeSeparators(dir) << ": demo data made\n";
    return 0;
}

int generate(const QString& dir, const QStringList& rest)
{
    GenerateOptions o;
    o.invoices = 1000;
    o.lines = 5000;
    o.stock = 1000;
    o.customers = 100;
    for (int i = 0; i < rest.size(); ++i) {
        const QString& a = rest[i];
        // Stays null for an option that is not one of the four counts.
        qint64* target = nullptr;
        if (a == u"--invoices"_s)
            target = &o.invoices;
        else if (a == u"--lines"_s)
            target = &o.lines;
        else if (a == u"--stock"_s)
            target = &o.stock;
        else if (a == u"--customers"_s)
            target = &o.customers;
        // Starts out false, so an unknown option, or a known one at the end without its value, is
        // refused by the same test as a bad number.
        bool ok = false;
        if (a == u"--seed"_s && i + 1 < rest.size()) {
            // The ++i takes the value along with its option: in '--invoices 200 --seed 7' the loop
            // looks at positions 0 and 2 only. toUInt fails on a negative seed.
            o.seed = rest[++i].toUInt(&ok);
        } else if (target && i + 1 < rest.size()) {
            *target = rest[++i].toLongLong(&ok);
            ok = ok && *target >= 0;
        }
        if (!ok) {
            err() << "veltra-db generate: bad argument '" << a << "'\n\n"
                  << QString::fromUtf16(kGenerateHelp);
            return 2;
        }
    }
    QElapsedTimer timer;
    timer.start();
    generateData(dir, o);
    DefaultTemplates::copyMissing(dir);
    out() << QDir::toNativeSeparators(dir) << ": " << o.invoices << " invoices, " << o.lines
          << " lines, " << o.stock << " stock cards, " << o.customers << " customers in "
          << timer.elapsed() << " ms\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"veltra-db"_s);
    // Both hooks are set before any command is tried, so whichever one runs finds them in place. A
    // copy counts as needing repair when its stored invoice totals are not sound.
    Backup::setTemplateCheck(&templateFileProblem);
    Backup::setCopyNeedsRepair([](const QString& dir) { return !checkInvoiceTotals(dir).sound(); });
    // Every option is taken as "--name value" and as "--name=value".
    QStringList args;
    for (const QString& a : QCoreApplication::arguments().mid(1)) {
        const qsizetype eq = a.indexOf(u'=');
        // Only the first '=' splits, so '--name=a=b' becomes '--name' and 'a=b'. An eq of 2 would
        // mean an empty name, and an argument without leading dashes, such as a directory with '='
        // in its name, stays whole.
        if (a.startsWith(u"--"_s) && eq > 2)
            args << a.left(eq) << a.mid(eq + 1);
        else
            args << a;
    }
    // Help that was asked for goes to the standard output with 0; a call without arguments gets
    // the same text as an error, with 2.
    if (args.isEmpty() || args.first() == u"--help"_s || args.first() == u"-h"_s ||
        args.first() == u"help"_s) {
        (args.isEmpty() ? err() : out()) << QString::fromUtf16(kUsage).arg(
            backupCommandsUsage() + serverCommandsUsage() + eInvoiceCommandUsage());
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args.takeFirst();
    // Each family returns nothing for a command that is not its own, and the next one is tried.
    if (const std::optional<int> done = runBackupCommand(command, args))
        return *done;
    // Must come before the table below: it takes over 'init' and 'check' when they concern a
    // server, and these would otherwise be run on a directory of table files.
    if (const std::optional<int> done = runServerCommand(command, args))
        return *done;
    if (const std::optional<int> done = runEInvoiceCommand(command, args))
        return *done;
    struct Command
    {
        QString name;
        const char16_t* help;
    };
    // Gives each remaining command its help text and decides which names are known. The work
    // itself is chosen by name further down, so a new command needs an entry here and a branch
    // there.
    const Command commands[] = {{u"init"_s, kInitHelp},
                                {u"check"_s, kCheckHelp},
                                {u"demo"_s, kDemoHelp},
                                {u"generate"_s, kGenerateHelp},
                                {u"templates"_s, DefaultTemplates::help},
                                {u"import"_s, kImportHelp},
                                {u"export"_s, kExportHelp}};
    const Command* found = nullptr;
    for (const Command& c : commands) {
        if (c.name == command)
            found = &c;
    }
    if (!found) {
        err() << "veltra-db: unknown command '" << command << "'\n\n"
              << QString::fromUtf16(kUsage).arg(backupCommandsUsage() + serverCommandsUsage() +
                                                eInvoiceCommandUsage());
        return 2;
    }
    // Comes before the arguments are judged, so 'generate --help' works without a DIR.
    if (wantsHelp(args)) {
        out() << QString::fromUtf16(found->help);
        return 0;
    }
    // These two read their own arguments, so they leave before the rules on DIR below, which would
    // refuse their KIND and FILE.
    if (command == u"import"_s || command == u"export"_s) {
        // An import locks its first argument as the directory. Without arguments there is none to
        // lock, and importCommand is called directly; an export takes no lock here.
        try {
            // A server's workstations write alongside each other: no directory to hold.
            if (command == u"import"_s && !args.isEmpty() && !args.contains(u"--server"_s))
                return underLock(command, args.first(),
                                 [&] { return importCommand(args, out(), err()); });
            return command == u"import"_s ? importCommand(args, out(), err())
                                          : exportCommand(args, out(), err());
        } catch (const VeltraError& e) {
            err() << "veltra-db " << command << ": " << e.message() << '\n';
            return 1;
        }
    }
    // removeAll both looks for the option and takes it out, so that only DIR is left for the size
    // test. Other commands keep it in their arguments: 'init DIR --repair' has two and is refused.
    const bool repair = command == u"check"_s && args.removeAll(u"--repair"_s) > 0;
    const bool takesOptions = command == u"generate"_s || command == u"templates"_s;
    if (args.isEmpty() || (!takesOptions && args.size() != 1) || args.first().startsWith(u'-')) {
        err() << QString::fromUtf16(found->help);
        return 2;
    }
    const QString dir = args.takeFirst();
    // Wrapped up so that the same work can run with or without the write lock. A command without a
    // branch of its own ends up in generate().
    auto run = [&]() -> int {
        if (command == u"init"_s)
            return init(dir);
        if (command == u"check"_s)
            return check(dir, repair);
        if (command == u"demo"_s)
            return demo(dir);
        if (command == u"templates"_s)
            return DefaultTemplates::command(QStringList{dir} + args);
        return generate(dir, args);
    };
    try {
        // A plain check only reads (a restore cut short is finished first, when nothing holds
        // the directory); everything else writes the directory, as the program does.
        if (command == u"check"_s && !repair) {
            // When the lock is got it is held until run() has returned. When something else holds
            // the directory, the check goes ahead all the same and leaves the restore alone.
            DirectoryLock lock(dir);
            if (QFileInfo(dir).isDir() && lock.tryLock())
                finishRestore(dir);
            return run();
        }
        return underLock(command, dir, run);
    } catch (const VeltraError& e) {
        // A command that failed and a check that found problems both give 1; a misused command
        // line gives 2.
        err() << "veltra-db " << command << ": " << e.message() << '\n';
        return 1;
    }
}
