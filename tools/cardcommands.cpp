#include "tools/cardcommands.h"

#include "data/datastore.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/serverconfig.h"
#include "data/serverstore.h"
#include "import/cardimport.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

const char16_t kImportHelp[] =
    u"Usage: veltra-db import DIR customers|stock|units FILE [--existing skip|update]\n"
    u"                        [--units add|refuse] [--skip-bad] [--sheet NAME]\n"
    u"                        [--problems OUT.csv]\n"
    u"       veltra-db import --server URI customers|stock|units FILE [options]\n"
    u"\n"
    u"Brings cards in from a CSV file (separated by ';', ',' or tab; UTF-8 or Windows-1254)\n"
    u"or an xlsx workbook (the first sheet, or --sheet NAME). The first row holds the headings,\n"
    u"matched to the fields by name (\"Ünvan\", \"Vergi No\", \"Stok Kodu\", \"KDV\", ...).\n"
    u"Every row is checked first; the import is one transaction. By default a file with any\n"
    u"bad row stores nothing and lists the problems (exit code 1); with --skip-bad the good\n"
    u"rows are stored and the bad ones listed. A code that exists is skipped (--existing\n"
    u"update: the card is updated). A stock card's unit that does not exist is added to the\n"
    u"units (--units refuse: the row is bad). A copy of the table goes to DIR/yedek first.\n"
    u"\n"
    u"On a server (--server URI, or DIR whose veltra.conf names one) the cards go into the\n"
    u"server's tables in one transaction, with the same checks; with DIR the copy taken first\n"
    u"is of the server's table, as a table file in DIR/yedek.\n";

const char16_t kExportHelp[] =
    u"Usage: veltra-db export DIR customers|stock|units FILE.csv|FILE.xlsx\n"
    u"\n"
    u"Writes the cards with the headings 'import' reads, so that a file exported, edited in a\n"
    u"spreadsheet and imported again gives the same cards. CSV is ';'-separated UTF-8 with a\n"
    u"byte-order mark and the decimal comma.\n";

int importCommand(const QStringList& argsIn, QTextStream& out, QTextStream& err)
{
    QStringList args = argsIn;
    QString server;
    const qsizetype named = args.indexOf(u"--server"_s);
    if (named >= 0) {
        if (named + 1 >= args.size() || args.at(named + 1).startsWith(u'-')) {
            err << QString::fromUtf16(kImportHelp);
            return 2;
        }
        server = args.at(named + 1);
        args.remove(named, 2);
    }
    if (args.size() < (server.isEmpty() ? 3 : 2)) {
        err << QString::fromUtf16(kImportHelp);
        return 2;
    }
    const QString dir = server.isEmpty() ? args.takeFirst() : QString();
    const auto kind = CardImport::kindFromName(args.takeFirst());
    const QString file = args.takeFirst();
    if (!kind) {
        err << QString::fromUtf16(kImportHelp);
        return 2;
    }
    CardImport::Options options;
    QString sheetName;
    QString problemsFile;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == u"--skip-bad"_s) {
            options.skipBad = true;
        } else if (a == u"--existing"_s && (value == u"skip"_s || value == u"update"_s)) {
            options.updateExisting = value == u"update"_s;
            ++i;
        } else if (a == u"--units"_s && (value == u"add"_s || value == u"refuse"_s)) {
            options.addUnits = value == u"add"_s;
            ++i;
        } else if (a == u"--sheet"_s && !value.isEmpty()) {
            sheetName = value;
            ++i;
        } else if (a == u"--problems"_s && !value.isEmpty()) {
            problemsFile = value;
            ++i;
        } else {
            err << "veltra-db import: bad argument '" << a << "'\n\n"
                << QString::fromUtf16(kImportHelp);
            return 2;
        }
    }
    const std::shared_ptr<DataStore> store =
        server.isEmpty() ? CardImport::storeOf(dir) : ServerStore::forAddress(server);
    const bool onServer = dynamic_cast<ServerStore*>(store.get()) != nullptr;
    if (onServer)
        out << "server: " << withoutPassword(server.isEmpty() ? *serverFromConfig(dir) : server)
            << '\n';
    // The program holding the directory would refuse the write only at the end; say it first.
    // (Workstations on a server write alongside each other.)
    QString holder;
    if (!onServer && DirectoryLock::isHeld(dir, &holder)) {
        err << "veltra-db import: " << QDir::toNativeSeparators(dir) << " is open in Veltra ("
            << holder << "); import through its \"İçe Aktar…\" or close "
            << "it first\n";
        return 1;
    }
    const SheetData sheet = SheetFile::read(file, sheetName);
    if (sheet.rows.isEmpty()) {
        err << "veltra-db import: " << QDir::toNativeSeparators(file) << " holds no rows\n";
        return 1;
    }
    const QStringList mapping = CardImport::autoMapping(*kind, sheet.rows.first());
    // A file that is not a card list at all (one long line cut into thousands of columns)
    // would bury the real message under its columns.
    constexpr int kColumnsNamed = 10;
    int unmapped = 0;
    for (int c = 0; c < mapping.size(); ++c) {
        if (!mapping.at(c).isEmpty() || sheet.rows.first().at(c).trimmed().isEmpty())
            continue;
        if (++unmapped <= kColumnsNamed)
            out << "column '" << sheet.rows.first().at(c) << "' is not imported\n";
    }
    if (unmapped > kColumnsNamed)
        out << "and " << unmapped - kColumnsNamed << " more columns are not imported\n";
    const CardImport::Result r = CardImport::run(*store, dir, *kind, sheet, mapping, options);
    for (const CardImport::Problem& p : r.problems)
        out << "row " << p.row << ": " << p.reason << '\n';
    bool problemsWritten = true;
    if (!problemsFile.isEmpty() && !r.problems.isEmpty()) {
        QFile f(problemsFile);
        const QByteArray csv = CardImport::problemsCsv(r.problems);
        problemsWritten = f.open(QIODevice::WriteOnly) && f.write(csv) == csv.size() && f.flush();
        if (!problemsWritten)
            err << "veltra-db import: " << QDir::toNativeSeparators(problemsFile)
                << ": yazılamadı\n";
    }
    if (!r.stored) {
        out << "nothing stored";
        if (!r.problems.isEmpty())
            out << ": " << r.problems.size() << " problem(s); --skip-bad stores the good rows";
        out << '\n';
        return r.problems.isEmpty() && problemsWritten ? 0 : 1;
    }
    out << r.added << " added, " << r.updated << " updated, " << r.skipped << " skipped";
    if (r.unitsAdded)
        out << ", " << r.unitsAdded << " unit(s) added";
    if (!r.problems.isEmpty())
        out << ", " << r.problems.size() << " bad row(s) left out";
    if (!r.backup.isEmpty())
        out << "; copy of the table before: " << QDir::toNativeSeparators(r.backup);
    out << '\n';
    return problemsWritten ? 0 : 1;
}

int exportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    if (args.size() != 3 || !CardImport::kindFromName(args.at(1))) {
        err << QString::fromUtf16(kExportHelp);
        return 2;
    }
    const int n =
        CardImport::exportCards(args.at(0), *CardImport::kindFromName(args.at(1)), args.at(2));
    out << n << " cards written to " << QDir::toNativeSeparators(args.at(2)) << '\n';
    return 0;
}
