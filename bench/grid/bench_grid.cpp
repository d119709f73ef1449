// The data-aware grid over a large cursor: binding, painting, scrolling, following the cursor
// and the resets that new and dropped rows cause. None of them may walk the rows.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/common/benchutil.h"
#include "controls/datasource.h"
#include "controls/dbgrid.h"
#include "controls/dialogs.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace {

constexpr double budgetMs = 50; // what still feels instant under the user's hand

// Codes run in sequence: row 1 is "S000001" and row 12345 "S012345". The filter measurement relies
// on this form.
bool fill(const QString& dir, int cards)
{
    return fillTable(findFileNoCase(dir, u"StokKart.DB"_s),
                     "INSERT INTO StokKart (Kod, Aciklama, Birim, Kdv, Fiyat1) "
                     "VALUES (?, ?, ?, ?, ?)",
                     cards, [](sqlite3_stmt* st, int i) {
                         const QByteArray code = "S" + QByteArray::number(i).rightJustified(6, '0');
                         const QByteArray text = "Ürün " + QByteArray::number(i);
                         // The byte arrays end with this lambda, before fillTable steps the
                         // statement, so SQLite must copy them.
                         sqlite3_bind_text(st, 1, code.constData(), -1, SQLITE_TRANSIENT);
                         sqlite3_bind_text(st, 2, text.constData(), -1, SQLITE_TRANSIENT);
                         sqlite3_bind_text(st, 3, "Adet", -1, SQLITE_STATIC);
                         // Every third row gets 8, the others 18.
                         sqlite3_bind_double(st, 4, i % 3 ? 18 : 8);
                         // Prices repeat after 997 rows and run from 1.00 to 748.00; row 5 costs
                         // 4.75.
                         sqlite3_bind_double(st, 5, 1 + (i % 997) * 0.75);
                     });
}

/// Runs the step several times (with `prepare` untimed before each) and prints the median.
bool measure(const char* name, const std::function<void()>& step,
             const std::function<void()>& prepare = {})
{
    // Seven runs, so the median is the fourth smallest and a single disturbed run does not decide
    // the figure.
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        // An empty function means there is nothing to set up; each run then goes on from where the
        // last one ended.
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        step();
        times.push_back(msSince(t));
    }
    const double ms = median(times);
    return printFigure(name, ms, budgetMs);
}

// sendEvent handles the key before it returns, so the grid's reaction falls inside the caller's
// timing. The event stays owned here and may live on the stack.
void press(QWidget* w, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

} // namespace

int main(int argc, char** argv)
{
    offscreenUnlessSet();
    QApplication app(argc, argv);
    const int rows = int(argumentValue(app.arguments(), u"--rows"_s, 100000));

    RecordingDialogs dialogs;
    Dialogs::install(&dialogs);
    QTemporaryDir dir;
    createDataDirectory(dir.path());
    // Exit code 2 stands for data that could not be written, 1 for a figure over budget.
    if (!fill(dir.path(), rows)) {
        std::fprintf(stderr, "could not fill the stock cards\n");
        return 2;
    }
    // Cursor, source and grid are declared in this order because each is given the one before it;
    // destruction runs the other way round.
    Table cards;
    cards.setDatabaseName(dir.path());
    cards.setTableName(u"StokKart.DB"_s);
    cards.Open();
    DataSource source;
    source.setDataSet(&cards);
    std::printf("grid over %d stock cards\n", cards.RecordCount());

    // Collected with &=, which does not short-circuit, so the later measurements run even after
    // one is over budget.
    bool ok = true;
    DBGrid grid;
    grid.resize(700, 500);
    grid.setColumns({{u"Kod"_s, {}, -1, {}, {}, false},
                     {u"Aciklama"_s, {}, -1, {}, {}, false},
                     {u"Birim"_s, {}, -1, {}, {}, false},
                     {u"Kdv"_s, {}, -1, {}, {}, false},
                     {u"Fiyat1"_s, {}, -1, {}, {}, false}});
    // Shown while still without data, so that showing the window is no part of the binding figure.
    grid.show();
    // grab() paints at once instead of leaving a paint event in the queue, which puts the painting
    // inside the timing here and in the steps below. Unbinding before each run makes every binding
    // a full one.
    ok &= measure(
        "bind the grid and paint the first page",
        [&] {
            grid.setDataSource(&source);
            grid.viewport()->grab();
        },
        [&] { grid.setDataSource(nullptr); });
    // Back to the top before each run; otherwise the second would have nowhere to scroll.
    ok &= measure(
        "scroll to the end and paint",
        [&] {
            grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
            grid.viewport()->grab();
        },
        [&] { grid.verticalScrollBar()->setValue(0); });
    ok &= measure(
        "cursor moves to the middle, grid follows",
        [&] {
            cards.setRecNo(rows / 2);
            grid.viewport()->grab();
        },
        [&] { cards.First(); });
    // Has no preparation: the first press starts from the middle row left by the measurement above
    // and each further one goes on from there.
    ok &= measure("page down in the grid", [&] {
        press(&grid, Qt::Key_PageDown);
        grid.viewport()->grab();
    });
    ok &= measure(
        "Down on the last row appends a row",
        [&] {
            press(&grid, Qt::Key_Down);
            grid.viewport()->grab();
        },
        [&] {
            // Leaves the editing state of the row appended by the previous run before moving to
            // the last row.
            cards.CheckBrowseMode();
            cards.Last();
        });
    // Each run needs a new row to drop, so one is appended untimed beforehand.
    ok &= measure(
        "Esc drops it again",
        [&] {
            press(&grid, Qt::Key_Escape);
            grid.viewport()->grab();
        },
        [&] { cards.Append(); });
    // Ends any editing still open before the filter is changed.
    cards.CheckBrowseMode();
    // The codes start with a capital S and the filter below is typed in small letters, so case has
    // to be ignored.
    cards.setFilterOptions(Table::foCaseInsensitive);
    // Times setting the filter and switching it on, together with the repaint. Of 100,000 cards,
    // 's01*' keeps the 10,000 from S010000 to S019999.
    ok &= measure(
        "filter keystroke with the grid showing",
        [&] {
            cards.setFilter(u"[Kod]='s01*'"_s);
            cards.setFiltered(true);
            grid.viewport()->grab();
        },
        [&] { cards.setFiltered(false); });
    std::printf("%s\n", ok ? "all within budget" : "OVER BUDGET");
    return ok ? 0 : 1;
}
