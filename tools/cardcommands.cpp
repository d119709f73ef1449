/*
 * Runs the import and export of cards from the command line, leaving the reading, checking and
 * storing to CardImport and SheetFile. An import takes its words apart, chooses a store, reads the
 * sheet, matches its headings to fields, runs the import and then reports the outcome. The mapping
 * depends on the heading row having been found first, and the report on the result of the run.
 * Both commands write to the streams they are given and return 2 for wrong usage. Neither catches
 * exceptions, so errors thrown below them reach the caller.
 */
#include "tools/cardcommands.h"

#include "data/datastore.h"
#include "data/errors.h"
#include "data/serverconfig.h"
#include "data/serverstore.h"
#include "import/cardimport.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

// A const array at namespace scope is normally private to its source file; the extern declaration
// in the included header is what lets other files link to it.
const char16_t kImportHelp[] =
    u"Usage: veltra-db import DIR customers|stock|units FILE [--existing skip|update]\n"
    u"                        [--units add|refuse] [--skip-bad] [--cut-long] [--sheet NAME]\n"
    u"                        [--problems OUT.csv]\n"
    u"       veltra-db import --server URI customers|stock|units FILE [options]\n"
    u"\n"
    u"Brings cards in from a CSV file (separated by ';', ',' or tab; UTF-8 or Windows-1254)\n"
    u"or an xlsx workbook (the first sheet, or --sheet NAME). The headings are the first row\n"
    u"among the first ten that names the card's code; they are matched to the fields by name\n"
    u"(\"Ünvan\", \"Vergi No\", \"Stok Kodu\", \"KDV\", ...). A cell is read as its format\n"
    u"shows it (a percent as the percent, a zero-padded code with its zeros); blanks around a\n"
    u"text are dropped. Every row is checked first; the import is one transaction. By default\n"
    u"a file with any bad row stores nothing and lists the problems (exit code 1); with\n"
    u"--skip-bad the good rows are stored and the bad ones listed. A text longer than its\n"
    u"field is a bad row; with --cut-long it is shortened at a word boundary and listed. A\n"
    u"code that exists is skipped (--existing update: the card is updated). A stock card's\n"
    u"unit that does not exist is added to the units (--units refuse: the row is bad). A copy\n"
    u"of the table goes to DIR/yedek/ice-aktarma-DATE_TIME first. --problems writes what was\n"
    u"refused or shortened to a CSV file.\n"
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
    // The server option is taken out before the words are read by position, so it may stand
    // anywhere on the line. A following word that starts with a dash counts as a missing address.
    const qsizetype named = args.indexOf(u"--server"_s);
    if (named >= 0) {
        if (named + 1 >= args.size() || args.at(named + 1).startsWith(u'-')) {
            err << QString::fromUtf16(kImportHelp);
            return 2;
        }
        server = args.at(named + 1);
        args.remove(named, 2);
    }
    // With a server there is no DIR, so two words are enough instead of three; this check is what
    // allows the takeFirst calls below.
    if (args.size() < (server.isEmpty() ? 3 : 2)) {
        err << QString::fromUtf16(kImportHelp);
        return 2;
    }
    // The order of these calls is the order of the words on the command line: folder, kind, file.
    // What remains afterwards is options only.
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
        // The next word is fetched ahead for options that take a value; at the end of the list it
        // is empty, and those options then fall through to the error branch. Each branch that uses
        // the value steps over it with ++i.
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == u"--skip-bad"_s) {
            options.skipBad = true;
        } else if (a == u"--cut-long"_s) {
            options.cutLong = true;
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
            // An option with an unknown value also lands here, so "--existing maybe" is reported
            // as a bad '--existing'.
            err << "veltra-db import: bad argument '" << a << "'\n\n"
                << QString::fromUtf16(kImportHelp);
            return 2;
        }
    }
    const std::shared_ptr<DataStore> store =
        server.isEmpty() ? CardImport::storeOf(dir) : ServerStore::forAddress(server);
    // A folder's configuration can lead to a server too, so the type of the store decides, not
    // whether --server was given.
    const bool onServer = dynamic_cast<ServerStore*>(store.get()) != nullptr;
    // The address is printed without its password. The dereference relies on storeOf giving a
    // ServerStore only when the folder's configuration names a server.
    if (onServer)
        out << "sunucu: " << withoutPassword(server.isEmpty() ? *serverFromConfig(dir) : server)
            << '\n';
    SheetData sheet = SheetFile::read(file, sheetName);
    if (sheet.rows.isEmpty()) {
        err << "veltra-db import: " << QDir::toNativeSeparators(file) << ": satır yok\n";
        return 1;
    }
    if (const int above = CardImport::findHeadings(*kind, sheet))
        out << "başlıklar " << sheet.lineNumbers.value(0, above + 1) << ". satırda; üstündeki "
            << above << " satır alınmadı\n";
    const QStringList mapping = CardImport::autoMapping(*kind, sheet.rows.first());
    // A file that is not a card list at all (one long line cut into thousands of columns)
    // would bury the real message under its columns.
    constexpr int kColumnsNamed = 10;
    int unmapped = 0;
    for (int c = 0; c < mapping.size(); ++c) {
        // Columns that found a field, and those with a blank heading, need no message.
        if (!mapping.at(c).isEmpty() || sheet.rows.first().at(c).trimmed().isEmpty())
            continue;
        // Counting goes on past the limit so that the rest can be summed up: with 12 unknown
        // columns, ten are named and the line below says 2 more.
        if (++unmapped <= kColumnsNamed)
            out << "'" << sheet.rows.first().at(c) << "' sütunu alınmıyor\n";
    }
    if (unmapped > kColumnsNamed)
        out << "ve " << unmapped - kColumnsNamed << " sütun daha alınmıyor\n";
    // With --server the folder passed here is an empty string.
    const CardImport::Result r = CardImport::run(*store, dir, *kind, sheet, mapping, options);
    const QList<CardImport::Problem> reported = CardImport::reported(r);
    for (const CardImport::Problem& p : reported)
        out << "satır " << p.row << ": " << p.reason << '\n';
    // Starts as true so that having no problems file to write does not count as a failure.
    bool problemsWritten = true;
    if (!problemsFile.isEmpty() && !reported.isEmpty()) {
        QFile f(problemsFile);
        const QByteArray csv = CardImport::problemsCsv(reported);
        // The byte count catches a short write, and flush() pushes out what QFile still buffers,
        // so that an error at that point is noticed before success is reported.
        problemsWritten = f.open(QIODevice::WriteOnly) && f.write(csv) == csv.size() && f.flush();
        if (!problemsWritten)
            err << "veltra-db import: " << QDir::toNativeSeparators(problemsFile)
                << ": yazılamadı\n";
    }
    if (!r.stored) {
        out << "hiçbir kart kaydedilmedi";
        if (!r.problems.isEmpty())
            out << ": " << r.problems.size() << " sorun; --skip-bad ile iyi satırlar kaydedilir";
        out << '\n';
        // Storing nothing is a success when there were no problems and any requested file was
        // written; otherwise the exit code is 1.
        return r.problems.isEmpty() && problemsWritten ? 0 : 1;
    }
    out << r.added << " kart eklendi, " << r.updated << " güncellendi, " << r.skipped << " atlandı";
    if (r.unitsAdded)
        out << ", " << r.unitsAdded << " birim eklendi";
    if (!r.shortened.isEmpty())
        out << ", " << r.shortened.size() << " metin kısaltıldı";
    if (!r.problems.isEmpty())
        out << ", " << r.problems.size() << " hatalı satır alınmadı";
    if (!r.backup.isEmpty())
        out << "; tablonun önceki hâli: " << QDir::toNativeSeparators(r.backup);
    out << '\n';
    // Once cards are stored, refused rows do not change the exit code; only a problems file that
    // could not be written does.
    return problemsWritten ? 0 : 1;
}

int exportCommand(const QStringList& args, QTextStream& out, QTextStream& err)
{
    // The count is tested first, so at(1) is read only when it exists, and the kind is known to be
    // valid when it is dereferenced below.
    if (args.size() != 3 || !CardImport::kindFromName(args.at(1))) {
        err << QString::fromUtf16(kExportHelp);
        return 2;
    }
    const int n =
        CardImport::exportCards(args.at(0), *CardImport::kindFromName(args.at(1)), args.at(2));
    out << n << " kart yazıldı: " << QDir::toNativeSeparators(args.at(2)) << '\n';
    return 0;
}
