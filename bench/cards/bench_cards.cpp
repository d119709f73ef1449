// Times the search keystrokes of the stock finder and the customer card window on large
// tables: the handler, the cursor's re-filter and the grids catching up, as the user sees it.
//
//   bench_cards [--rows N] [--cards N] [--customers N]

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench/common/benchutil.h"
#include "cards/bulform.h"
#include "cards/carikart.h"
#include "cards/stokkart.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/keys.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace {

// Ceiling for the slowest keystroke of a list, handler and repaint together.
constexpr double budgetMs = 20.0;

// Two capital letters and a number padded with zeros to six digits: draws of 0, 1 and 42 give
// "AB000042". Nothing keeps two rows from drawing the same code.
QString randomCode(QRandomGenerator& random)
{
    QString code;
    for (int i = 0; i < 2; ++i)
        code += QChar(u'A' + random.bounded(26));
    return code + QString::number(random.bounded(1000000)).rightJustified(6, u'0');
}

bool fill(const QString& file, const char* sql, int count,
          const std::function<void(sqlite3_stmt*, QRandomGenerator&)>& bindRow)
{
    // The fixed seed makes each run search the same rows, so figures of two runs can be compared.
    // Reordering the draws in a bindRow changes the data.
    QRandomGenerator random(2004);
    return fillTable(file, sql, count, [&](sqlite3_stmt* stmt, int) { bindRow(stmt, random); });
}

void bindText(sqlite3_stmt* stmt, int column, const QString& text)
{
    // The bytes die when this function returns, before the statement is stepped, so SQLite has to
    // take its own copy (SQLITE_TRANSIENT).
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

/// Sets each text in turn (as typing and deleting do) and prints the time each one took: the
/// handler (re-filter and the grids catching up), then the repaint, and the two together.
bool timeKeystrokes(const char* title, QLineEdit* edit, const QStringList& texts)
{
    std::printf("%s\n", title);
    // The slowest keystroke is judged, not the median: one late answer is enough to go over the
    // budget.
    double worst = 0;
    for (const QString& text : texts) {
        QElapsedTimer timer;
        timer.start();
        // QLineEdit reports a change only when the text differs, so neighbouring texts in a list
        // must not be equal, or nothing would be timed.
        edit->setText(text);
        const double handlerMs = msSince(timer);
        // Delivers the pending paint events. The timer keeps running from before setText, so the
        // repaint's share is the difference of the two readings.
        QCoreApplication::processEvents();
        const double ms = msSince(timer);
        worst = std::max(worst, ms);
        std::printf("  %-10s %8.2f ms (handler %6.2f ms, repaint %6.2f ms)\n",
                    qPrintable(u'"' + text + u'"'), ms, handlerMs, ms - handlerMs);
    }
    return printFigure("worst", worst, budgetMs);
}

/// The cursor alone, for comparison: one filter change while filtering is on.
void timeCursor(const char* title, Table* t, const QString& field, const QStringList& texts)
{
    std::printf("%s\n", title);
    t->setFiltered(true);
    for (const QString& text : texts) {
        QElapsedTimer timer;
        timer.start();
        // Text "AB" on field Kod gives [Kod]='AB*'; an empty text gives [Kod]='*'.
        t->setFilter(u"["_s + field + u"]='"_s + text + u"*'"_s);
        const double filterMs = msSince(timer);
        timer.restart();
        t->setFiltered(true);
        const double onMs = msSince(timer);
        timer.restart();
        t->setFiltered(false);
        const double offMs = msSince(timer);
        // Switched on again outside the timings, so that the next setFilter meets an active filter
        // as the first one did.
        t->setFiltered(true);
        std::printf("  %-10s setFilter %7.2f ms, Filtered on %7.2f ms, off %7.2f ms\n",
                    qPrintable(u'"' + text + u'"'), filterMs, onMs, offMs);
    }
    // The cursor belongs to the stock card window and is used again after this, so it is left
    // unfiltered.
    t->setFiltered(false);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, whose constructor picks the platform from the environment.
    offscreenUnlessSet();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = int(argumentValue(args, u"--rows"_s, 100000));
    // Cards and customers follow --rows unless given themselves: "--rows 5000 --cards 200" makes
    // 200 cards and 5000 customers.
    const int cardCount = int(argumentValue(args, u"--cards"_s, rows));
    const int customerCount = int(argumentValue(args, u"--customers"_s, rows));

    QTemporaryDir dir;
    // The tables must exist before fill prepares its INSERT statements on them.
    createDataDirectory(dir.path());
    const char* units[] = {"Adet", "Kg", "Metre", "Kutu"};
    const bool filled =
        fill(findFileNoCase(dir.path(), u"StokKart.DB"_s),
             "INSERT INTO StokKart (Kod, Aciklama, Birim, Kdv, OzelKod, Fiyat1) "
             "VALUES (?, ?, ?, ?, ?, ?)",
             cardCount,
             [&](sqlite3_stmt* stmt, QRandomGenerator& random) {
                 bindText(stmt, 1, randomCode(random));
                 // Gives "Ürün ab000042": each description starts with the same word, so "ü"
                 // narrows nothing and only the letters after the blank do.
                 bindText(stmt, 2, u"Ürün "_s + randomCode(random).toLower());
                 // String literals outlive the statement, so no copy is needed here.
                 sqlite3_bind_text(stmt, 3, units[random.bounded(4)], -1, SQLITE_STATIC);
                 sqlite3_bind_double(stmt, 4, random.bounded(2) ? 18 : 8);
                 bindText(stmt, 5, randomCode(random));
                 // Prices from 0.00 to 999.99.
                 sqlite3_bind_double(stmt, 6, random.bounded(100000) / 100.0);
             }) &&
        fill(findFileNoCase(dir.path(), u"CariKart.db"_s),
             "INSERT INTO CariKart (Kod, Unvan, Yetkili) VALUES (?, ?, ?)", customerCount,
             [&](sqlite3_stmt* stmt, QRandomGenerator& random) {
                 bindText(stmt, 1, randomCode(random));
                 bindText(stmt, 2, randomCode(random) + u" Ltd. Şti."_s);
                 bindText(stmt, 3, randomCode(random).toLower());
             });
    if (!filled)
        return 1;

    // Installed before the windows are created, so that a message raised during their creation is
    // recorded too. The block below destroys the windows before the recorder is taken out again.
    RecordingDialogs dialogs;
    Dialogs::install(&dialogs);
    bool ok = true;
    {
        Forms forms(dir.path());
        std::printf("%d stock cards, %d customers\n", cardCount, customerCount);

        // Runs before any window is shown, so these figures hold no painting.
        timeCursor("stock cursor alone, by code", forms.StokKart1->Table1, u"Kod"_s,
                   {u"A"_s, u"AB"_s, u"ABC"_s, QString()});
        timeCursor("stock cursor alone, by description", forms.StokKart1->Table1, u"Aciklama"_s,
                   {u"ü"_s, u"ürün a"_s, u"ürün ab"_s});

        showForm(forms.StokKart1);
        showForm(forms.BulForm1);
        // Lets the windows paint for the first time here, so that the first keystroke is not
        // charged for it.
        QCoreApplication::processEvents();
        // Typing and then deleting. Of 100,000 codes about 3,850 start with A and 150 with AB;
        // none starts with ABC, because the third character is a digit.
        const QStringList typing{u"A"_s, u"AB"_s, u"ABC"_s, u"AB"_s, u"A"_s, QString()};
        ok &= timeKeystrokes("stock finder, by code", forms.BulForm1->Edit1, typing);
        // Changes the searched field between the timed lists, so its cost is in neither.
        forms.BulForm1->ComboBox1->setCurrentIndex(1);
        ok &= timeKeystrokes("stock finder, by description", forms.BulForm1->Edit1,
                             {u"ü"_s, u"ürün a"_s, u"ürün ab"_s, u"ürün a"_s, QString()});

        showForm(forms.CariKart1);
        QCoreApplication::processEvents();
        ok &= timeKeystrokes("customer cards, by code", forms.CariKart1->Edit1, typing);
        forms.CariKart1->ComboBox1->setCurrentIndex(1);
        ok &= timeKeystrokes("customer cards, by title", forms.CariKart1->Edit1,
                             {u"a"_s, u"ab"_s, u"abc"_s, u"ab"_s, QString()});
        // A message is reported but leaves the exit code alone; only the first is printed.
        if (!dialogs.calls.isEmpty())
            std::printf("unexpected message: %s\n", qPrintable(dialogs.calls.first().text));
    }
    Dialogs::install(nullptr);
    // 2 means a figure over budget; 1 is kept for tables that could not be filled.
    return ok ? 0 : 2;
}
