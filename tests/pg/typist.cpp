// A workstation typing invoices into the entry window with real keys, in a process of its own,
// for the server tests:
//
//   pg_typist DIR STATION INVOICES LINES SEED
//
// Each invoice: Ctrl+N, Enter through the header into the lines, then per line a stock code
// ("K1" to "K5", cards the test made), Enter through the columns with the quantity
// STATION*10000 + invoice*100 + line typed into its column, and F2. Between the keys the
// program waits a little and takes what the server tells meanwhile. It prints
// "line I J" for each line entered, "invoice I FISNO" for each invoice stored, "error: TEXT"
// for every error shown, and "done".

#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/keys.h"
#include "data/datastore.h"
#include "data/table.h"
#include "invoices/faturaislem.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QRandomGenerator* g_random = nullptr;

void pause()
{
    if (qEnvironmentVariableIsSet("TYPIST_DEBUG")) {
        QWidget* f = QApplication::focusWidget();
        std::fprintf(stderr, "focus %s\n", f ? qPrintable(f->objectName()) : "-");
    }
    QTest::qWait(int(g_random->bounded(12)));
}

void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QWidget* to = QApplication::focusWidget();
    if (!to)
        to = QApplication::activeWindow();
    if (!to)
        return;
    if (text.isEmpty())
        QTest::keyClick(to, Qt::Key(k), mods);
    else
        QTest::sendKeyEvent(QTest::Click, to, Qt::Key(k), text, mods);
    pause();
}

void type(const QString& text)
{
    for (const QChar c : text)
        key(c.isLetterOrNumber() ? c.toUpper().unicode() : c.unicode(), Qt::NoModifier, QString(c));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6)
        return 2;
    const int station = args[2].toInt();
    const int invoices = args[3].toInt();
    const int lines = args[4].toInt();
    QRandomGenerator random(args[5].toUInt());
    g_random = &random;
    DataStore::setConfiguredServers(true);
    RecordingDialogs dialogs;
    Dialogs::install(&dialogs);
    int code = 0;
    try {
        Forms forms(args[1]);
        TFaturaIslem1* entry = forms.FaturaIslem1;
        showForm(entry);
        QApplication::setActiveWindow(entry);
        if (!QTest::qWaitForWindowActive(entry))
            std::puts("note: the window is not active");
        Table* header = forms.invoiceTable();
        for (int i = 0; i < invoices; ++i) {
            entry->DBEdit4->setFocus();
            key(Qt::Key_N, Qt::ControlModifier);
            for (int n = 0; n < 10 && QApplication::focusWidget() != entry->DBGrid1 &&
                            !entry->DBGrid1->isAncestorOf(QApplication::focusWidget());
                 ++n)
                key(Qt::Key_Return);
            for (int j = 0; j < lines; ++j) {
                type(u"K%1"_s.arg(1 + (station + i + j) % 5));
                key(Qt::Key_Return); // the card fills the line
                key(Qt::Key_Return); // Açıklama
                key(Qt::Key_Return); // Birim
                type(QString::number(station * 10000 + i * 100 + j));
                for (int c = 3; c <= 7; ++c)
                    key(Qt::Key_Return); // Miktar to Toplam; the last starts a new line
                std::printf("line %d %d\n", i, j);
                std::fflush(stdout);
            }
            key(Qt::Key_F2);
            std::printf("invoice %d %.0f\n", i, header->FieldByName(u"FisNo"_s)->AsFloat());
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        code = 1;
    }
    for (const RecordingDialogs::Call& c : dialogs.calls) {
        if (qEnvironmentVariableIsSet("TYPIST_DEBUG"))
            std::fprintf(stderr, "%s: %s\n", qPrintable(c.kind), qPrintable(c.text));
        if (c.kind == u"error"_s) {
            std::printf("error: %s\n", qPrintable(c.text));
            code = 1;
        }
    }
    std::puts("done");
    Dialogs::install(nullptr);
    return code;
}
