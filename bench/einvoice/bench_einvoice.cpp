// The e-invoice: one invoice of 20 lines written and checked, and every invoice of a set
// written at once into a folder with the progress bar the register shows.
//
//   bench_einvoice [--invoices 10000] [--lines 20] [--runs 50]
//
// The set is generated into a new directory (five lines an invoice) and given what an
// e-invoice needs (the company's prefixes and address, the buyers' district and city); the
// invoice of --lines lines is entered through the document.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "bench/common/benchutil.h"
#include "books/einvoicewriter.h"
#include "books/invoicebooks.h"
#include "books/invoicedocument.h"
#include "data/table.h"
#include "tools/generate.h"

using namespace Qt::StringLiterals;

namespace {

// Opens the file on a connection of its own, runs the statements and closes it again, so no handle
// stays open between calls. False when the opening or a statement fails, with SQLite's message on
// stderr.
bool exec(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // The message belongs to the connection, so it is read before the close. A failed open
    // normally leaves a handle too, which is why the close below runs in both cases.
    if (!ok)
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    offscreenUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 invoices = argumentValue(args, u"--invoices"_s, 10000);
    const int lines = int(argumentValue(args, u"--lines"_s, 20));
    // At least five runs, so the median never rests on an empty or tiny sample.
    const int runs = int(std::max<qint64>(5, argumentValue(args, u"--runs"_s, 50)));

    QTemporaryDir temp;
    const QString dir = temp.path();
    GenerateOptions o;
    o.invoices = invoices;
    o.lines = invoices * 5;
    o.stock = 100;
    o.customers = 50;
    generateSet(dir, o);
    // Neither UPDATE has a WHERE, so every row gets the same values. They run before the books are
    // opened on the directory, and a failure of the first skips the second.
    if (!exec(dir + u"/Fatura.db"_s,
              "UPDATE Fatura SET Ilce = 'Kadıköy', Il = 'İstanbul', Senaryo = 'TEMELFATURA'") ||
        !exec(dir + u"/Ayar.db"_s,
              "UPDATE Ayar SET Unvan = 'Örnek Ticaret Ltd. Şti.', Ilce = 'Çankaya', Il = "
              "'Ankara', Vdairesi = 'Çankaya', Vno = 9876543217, EFaturaOnek = 'VLT', "
              "EArsivOnek = 'VLA'"))
        return 1;

    InvoiceBooks books(dir);
    InvoiceDocument& doc = *books.document;
    EInvoiceWriter writer(doc);

    // The invoice of `lines` lines: three rates, some discounts.
    doc.newInvoice();
    doc.setField(u"Unvan"_s, u"Deneme Gıda A.Ş."_s);
    doc.setValue(u"Vno"_s, 1234567890.0);
    doc.setField(u"Ilce"_s, u"Çankaya"_s);
    doc.setField(u"Il"_s, u"Ankara"_s);
    doc.setField(u"Senaryo"_s, u"TEMELFATURA"_s);
    for (int i = 0; i < lines; ++i) {
        if (i > 0)
            doc.addLine();
        doc.setLineField(u"Skodu"_s, u"K%1"_s.arg(i));
        doc.setLineField(u"Aciklama"_s, u"Kalem %1"_s.arg(i));
        doc.setLineField(u"Birim"_s, i % 2 ? u"Kg"_s : u"Adet"_s);
        doc.setLineValue(u"Miktar"_s, double(1 + i % 7));
        doc.setLineValue(u"BFiyat"_s, 10.25 + i);
        doc.setLineValue(u"Bkdv"_s, i % 3 == 0 ? 20.0 : i % 3 == 1 ? 10.0 : 1.0);
        doc.setLineValue(u"Bisk"_s, i % 5 ? 0.0 : 5.0);
        doc.quantityOrPriceEntered();
    }
    doc.save();

    bool ok = true;
    QTemporaryDir one;
    QElapsedTimer t;
    t.start();
    // Timed apart and kept out of the median, because this first writing also gives the invoice
    // its number.
    writer.writeInto(one.path());
    const double first = msSince(t);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        t.restart();
        writer.write(one.path() + u"/fatura.xml"_s);
        times.push_back(msSince(t));
    }
    std::printf("invoice of %d lines (its GİB number given first: %.2f ms)\n", lines, first);
    // With &= rather than && the figure is printed even when an earlier one missed its budget.
    ok &= printFigure("written and checked (median)", median(times), 5);

    QTemporaryDir many;
    QProgressDialog progress(u"e-Faturalar yazılıyor…"_s, u"Vazgeç"_s, 0, 1);
    // Without this Qt holds the dialog back for some seconds, and a short run would leave its
    // drawing out of the time.
    progress.setMinimumDuration(0);
    t.restart();
    const EInvoiceWriter::Batch done = writer.writeRange(
        QDate(2000, 1, 1), QDate::currentDate(), many.path(), [&progress](int n, int total) {
            // A total of 0 would turn the bar into a busy indicator, so the maximum stays at 1 or
            // more and the value is capped to it.
            progress.setMaximum(qMax(1, total));
            progress.setValue(qMin(n, qMax(1, total)));
            // Lets the bar repaint and a click on the cancel button arrive before wasCanceled is
            // read.
            QApplication::processEvents();
            return !progress.wasCanceled();
        });
    const double seconds = msSince(t) / 1000.0;
    std::printf("%d e-invoices written into a folder, %lld refused\n", done.written,
                static_cast<long long>(done.refused.size()));
    for (const QString& r : done.refused.mid(0, 3))
        std::printf("  %s\n", qPrintable(r));
    // One refused invoice fails the run, however fast it was.
    ok &= done.refused.isEmpty();
    ok &= printFigure("all of them, with the progress bar", seconds, 20, "s");
    return ok ? 0 : 1;
}
