/*
 * Turns the arguments of the efatura command into e-invoice files and an exit code.
 * runEInvoiceCommand lets other commands pass and hands efatura to run, which sorts the arguments
 * into the single or the range form before touching the directory. It then takes the directory's
 * lock or switches to the configured server, and only after that builds Books, whose writer does
 * the work. Bad arguments give 2, a refused directory or an invoice not written gives 1, and
 * success gives 0.
 */
#include "tools/efatura.h"

#include "books/einvoicewriter.h"
#include "books/invoicebooks.h"
#include "books/invoicedocument.h"
#include "data/datastore.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/format.h"
#include "data/serverconfig.h"
#include "data/table.h"
#include "tools/console.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Console::err;
using Console::out;

const char16_t kHelp[] =
    u"Usage: veltra-db efatura DIR FISNO [OUT.xml]\n"
    u"       veltra-db efatura DIR --from GG.AA.YYYY --to GG.AA.YYYY OUTDIR\n"
    u"\n"
    u"Writes the invoice numbered FISNO as an unsigned UBL-TR 1.2 e-invoice (e-Fatura, or\n"
    u"e-Arşiv Fatura for a customer who takes no e-Fatura) to OUT.xml, or to a file named by\n"
    u"its GİB number in the current folder. The second form writes every invoice dated from\n"
    u"--from to --to (both included) into OUTDIR, one file per invoice named by its GİB number;\n"
    u"an invoice that cannot be written is named and the others go on.\n"
    u"\n"
    u"An invoice written the first time gets its GİB number (the company's e-Fatura or\n"
    u"e-Arşiv prefix, the year, the next number of the series), stored with it; written again\n"
    u"it keeps it. Before writing, the tax numbers' check digits, the addresses, the units'\n"
    u"codes, the exemption codes of lines without VAT and the stored totals are checked; what\n"
    u"is missing is named and nothing is written. Exits with 1 when an invoice was not written.\n"
    u"A directory whose veltra.conf names a server writes the server's invoices.\n";

QDate parseDay(const QString& text)
{
    return QDate::fromString(text, u"dd.MM.yyyy"_s);
}

/// The invoice books and the writer over them.
struct Books : InvoiceBooks
{
    // The writer is made over the document held by the base, so the base has to be complete first.
    // Destruction runs the other way: the writer goes before the document it refers to.
    explicit Books(const QString& dir)
        : InvoiceBooks(dir)
        , writer(std::make_unique<EInvoiceWriter>(*document))
    {}
    std::unique_ptr<EInvoiceWriter> writer;
};

int run(const QStringList& args)
{
    if (args.contains(u"--help"_s) || args.contains(u"-h"_s)) {
        out() << QString::fromUtf16(kHelp);
        return 0;
    }
    QStringList rest = args;
    QDate from, to;
    bool range = false;
    // Each option is taken out together with its date, so DIR --from 01.01.2024 --to 31.01.2024
    // OUTDIR leaves DIR and OUTDIR. Only the first occurrence is taken; a repeated option stays in
    // rest and is refused by the test for a leading '-' below.
    for (const QString& option : {u"--from"_s, u"--to"_s}) {
        const qsizetype i = rest.indexOf(option);
        if (i < 0)
            continue;
        range = true;
        // An option at the end of the list, or one followed by something that is no date, gives an
        // invalid day and ends with 2.
        const QDate day = i + 1 < rest.size() ? parseDay(rest[i + 1]) : QDate();
        if (!day.isValid()) {
            err() << "veltra-db efatura: " << option << " wants a date as GG.AA.YYYY\n\n"
                  << QString::fromUtf16(kHelp);
            return 2;
        }
        (option == u"--from"_s ? from : to) = day;
        rest.remove(i, 2);
    }
    // One option alone also sets range, so the other date then stays invalid and the usage is
    // shown.
    const bool shapeOk = range ? (from.isValid() && to.isValid() && rest.size() == 2)
                               : (rest.size() == 2 || rest.size() == 3);
    if (!shapeOk || std::any_of(rest.begin(), rest.end(),
                                [](const QString& a) { return a.startsWith(u'-'); })) {
        err() << QString::fromUtf16(kHelp);
        return 2;
    }
    const QString dir = rest.takeFirst();
    if (!QFileInfo(dir).isDir()) {
        err() << "veltra-db efatura: Directory does not exist: " << QDir::toNativeSeparators(dir)
              << '\n';
        return 1;
    }
    // The files are written here alone (Veltra would not see the numbers given); a server's
    // tables are shared by every workstation.
    DirectoryLock lock(dir);
    if (serverFromConfig(dir)) {
        DataStore::setConfiguredServers(true);
    } else if (!lock.tryLock()) {
        err() << "veltra-db efatura: " << QDir::toNativeSeparators(dir) << " is open in Veltra ("
              << lock.holder() << "); write the e-invoices there or close it first\n";
        return 1;
    }
    Books books(dir);
    if (range) {
        const QString target = rest.takeFirst();
        const EInvoiceWriter::Batch done = books.writer->writeRange(from, to, target);
        for (const QString& f : done.files)
            out() << QDir::toNativeSeparators(f) << '\n';
        for (const QString& r : done.refused)
            err() << r << '\n';
        out() << done.written << " e-invoices written, " << done.refused.size() << " not written\n";
        // One refused invoice is enough for exit code 1, even though the others have been written.
        return done.refused.isEmpty() ? 0 : 1;
    }
    bool ok = false;
    const double fisNo = rest.takeFirst().toDouble(&ok);
    // Nothing was removed from args in this form, so args.value(1) is still FISNO as typed.
    if (!ok || !books.document->open(fisNo)) {
        err() << "veltra-db efatura: no invoice numbered " << args.value(1) << '\n';
        return 1;
    }
    try {
        // Without OUT.xml, writeInto picks the file name and returns the path. With it, first()
        // leaves the name in rest, so the next test still sees which form was asked for.
        const QString written =
            rest.isEmpty() ? books.writer->writeInto(QDir::currentPath()) : rest.first();
        if (!rest.isEmpty())
            books.writer->write(written);
        // GibNo is read after the writing, since a first writing is what gives the invoice its
        // number.
        out() << QDir::toNativeSeparators(QFileInfo(written).absoluteFilePath()) << ": "
              << books.invoices.FieldByName(u"GibNo"_s)->AsString() << '\n';
        return 0;
    } catch (const VeltraError& e) {
        err() << e.message() << '\n';
        return 1;
    }
}

} // namespace

std::optional<int> runEInvoiceCommand(const QString& command, const QStringList& args)
{
    if (command != u"efatura"_s)
        return std::nullopt;
    try {
        return run(args);
    } catch (const VeltraError& e) {
        err() << "veltra-db efatura: " << e.message() << '\n';
        return 1;
    }
}

QString eInvoiceCommandUsage()
{
    return u"  efatura DIR FISNO [OUT.xml] | DIR --from D --to D OUTDIR\n"
           u"                 write invoices as UBL-TR e-invoices (e-Fatura, e-Arşiv)\n"_s;
}
