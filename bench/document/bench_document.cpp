// An invoice of many lines in the entry window: opening it (the window painted on it) and
// storing it with F2 after a line changed, on the files or on a server.
//
//   bench_document [--lines 200] [--invoices 1000] [--runs 10] [--server URI]
//
// The books are generated into a new directory (the invoices given, five lines each, and one
// invoice of --lines lines entered through the document). With --server the tables are on the
// database server URI names (an empty database, or one holding a set already): the big
// invoice is entered there.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "bench/common/benchutil.h"
#include "books/invoicedocument.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/keys.h"
#include "data/datastore.h"
#include "data/serverconfig.h"
#include "data/table.h"
#include "invoices/faturaislem.h"
#include "tools/generate.h"

using namespace Qt::StringLiterals;

namespace {

/// Enters the invoice of `lines` lines through the document; its number.
double enterBigInvoice(InvoiceDocument& doc, int lines)
{
    doc.newInvoice();
    for (int i = 0; i < lines; ++i) {
        if (i > 0)
            doc.addLine();
        doc.setLineValue(u"Skodu"_s, u"K%1"_s.arg(i));
        doc.setLineValue(u"Aciklama"_s, u"Kalem %1"_s.arg(i));
        doc.setLineValue(u"Miktar"_s, double(1 + i % 7));
        doc.setLineValue(u"BFiyat"_s, 10.25 + i);
        doc.setLineValue(u"Bkdv"_s, i % 3 ? 20.0 : 10.0);
        doc.setLineValue(u"Bisk"_s, i % 5 ? 0.0 : 5.0);
        doc.setLineValue(u"BToplam"_s, (1 + i % 7) * (10.25 + i));
    }
    doc.save();
    return doc.number();
}

} // namespace

int main(int argc, char** argv)
{
    offscreenUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int lines = int(argumentValue(args, u"--lines"_s, 200));
    const qint64 invoices = argumentValue(args, u"--invoices"_s, 1000);
    const int runs = int(std::max<qint64>(3, argumentValue(args, u"--runs"_s, 10)));
    QString server;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--server"_s)
            server = args[i + 1];
    }

    QTemporaryDir temp;
    const QString dir = temp.path();
    RecordingDialogs dialogs;
    Dialogs::install(&dialogs);
    try {
        if (server.isEmpty()) {
            GenerateOptions o;
            o.invoices = invoices;
            o.lines = invoices * 5;
            o.stock = 100;
            o.customers = 50;
            generateData(dir, o);
        } else {
            // A workstation's directory: its veltra.conf names the server.
            createDataDirectory(dir);
            QFile conf(QDir(dir).filePath(serverConfigFileName()));
            if (!conf.open(QIODevice::WriteOnly))
                return 1;
            conf.write("server=" + server.toUtf8() + "\n");
            conf.close();
            DataStore::setConfiguredServers(true);
        }
        Forms forms(dir);
        InvoiceDocument& doc = *forms.invoice();
        TFaturaIslem1* entry = forms.FaturaIslem1;
        const double big = enterBigInvoice(doc, lines);
        showForm(entry);
        QCoreApplication::processEvents();

        std::vector<double> open, save;
        for (int run = 0; run < runs; ++run) {
            // From another invoice to the big one, the window painted on it.
            doc.invoices().First();
            entry->repaint();
            QElapsedTimer t;
            t.start();
            doc.open(big);
            entry->repaint();
            open.push_back(msSince(t));

            // A line's quantity typed and entered (not timed), then F2.
            doc.lines().MoveBy(run % lines);
            doc.editLine();
            doc.setLineValue(u"Miktar"_s, double(2 + run % 5));
            doc.quantityOrPriceEntered();
            t.restart();
            entry->ToolButton2Click();
            save.push_back(msSince(t));
        }
        const bool onServer = !server.isEmpty();
        std::printf("invoice of %d lines in the entry window%s (%d runs; first, then median)\n",
                    lines, onServer ? " on the server" : "", runs);
        bool ok = printFigure("open: first", open.front(), 20);
        ok &= printFigure("open: median", median(open), 20);
        ok &= printFigure("save (F2): first", save.front(), onServer ? 50 : 20);
        ok &= printFigure("save (F2): median", median(save), onServer ? 50 : 20);
        if (dialogs.texts(u"error"_s).size() > 0)
            std::fprintf(stderr, "error shown: %s\n", qPrintable(dialogs.texts(u"error"_s).first()));
        Dialogs::install(nullptr);
        return ok ? 0 : 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_document: %s\n", e.what());
        Dialogs::install(nullptr);
        return 1;
    }
}
