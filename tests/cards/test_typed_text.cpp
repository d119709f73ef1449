/*
 * Drives the application's real forms with simulated keys, clicks and pastes, then reads the table
 * files back to check what reached the disk. Each row of the two data-driven tests builds its own
 * forms over a new fixture, fills them with known records, shows one window, enters text into one
 * control and triggers one action or a post. The results come from three places: the dialogs
 * recorded by the fixture, the state of the form's own table, and a second cursor on the same
 * file. The filling has to come first, because the expected values in the rows are the ones it
 * writes.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "cards/carikart.h"
#include "cards/stokkart.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/keys.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/ayar4.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

// The data rows carry these as plain int, and windowOf and tableOf turn them back into a form and
// a file.
enum Window { Entry, Customers, Stock, Company };
enum Action {
    F2,
    Save,
    Move,
    GridMove,
    GridClick,
    Search,
    Close,
    End,
    Enter,
    Tab,
    NewInvoice,
    RegisterShown
};

/// A field's value as the table file holds it, read by a cursor of its own.
QString storedValue(const QString& dir, const QString& table, const QString& field, int record = 1)
{
    // The form's own cursor would show the pending edit; this one shows what the file holds, and
    // it leaves the form's position and state untouched.
    Table t;
    t.setDatabaseName(dir);
    t.setTableName(table);
    t.Open();
    t.setRecNo(record);
    return t.FieldByName(field)->AsString();
}

// The table has to be in an inserting or editing state, so the callers wrap this between Append
// and Post.
void set(Table* t, const QString& field, const QVariant& value)
{
    t->FieldByName(field)->setValue(value);
}

/// Two invoices, the first with one line; two customers; two stock cards.
void fill(Forms& forms)
{
    // This form's Table1 holds the invoices and its Table2 their lines; the entry window edits
    // through the same two tables.
    TCariHareket1* reg = forms.CariHareket1;
    // The second invoice gives the Move action somewhere to go, so staying on record 1 proves that
    // the move was refused.
    for (int n = 1; n <= 2; ++n) {
        reg->Table1->Append();
        set(reg->Table1, u"FisNo"_s, n);
        set(reg->Table1, u"Tarih"_s, QDate(2024, 1, 5));
        set(reg->Table1, u"OdemeTarihi"_s, QDate(2024, 1, 10));
        set(reg->Table1, u"Toplam"_s, 118.0);
        set(reg->Table1, u"Alinan"_s, 100.0);
        reg->Table1->Post();
    }
    // The register has to stand on the first invoice before the line is added, and it stays there
    // for the typing that follows.
    reg->Table1->First();
    reg->Table2->Append();
    set(reg->Table2, u"Skodu"_s, u"S1"_s);
    set(reg->Table2, u"Miktar"_s, 2.0);
    set(reg->Table2, u"BFiyat"_s, 59.0);
    set(reg->Table2, u"BToplam"_s, 118.0);
    reg->Table2->Post();

    // Risk 250 is the value the rows expect to find after a refused edit. Vno is left unset, so
    // its row expects an empty string.
    Table* customers = forms.CariKart1->Table1;
    for (const QString& code : {u"C1"_s, u"C2"_s}) {
        customers->Append();
        set(customers, u"Kod"_s, code);
        set(customers, u"Risk"_s, 250.0);
        customers->Post();
    }
    // Typing has to land in record 1, the one storedValue reads by default.
    customers->First();

    // Kdv 18 and Fiyat1 10 come back as "18" and "10" in the rows; Max stays unset and is expected
    // empty.
    Table* stock = forms.StokKart1->Table1;
    for (const QString& code : {u"S1"_s, u"S2"_s}) {
        stock->Append();
        set(stock, u"Kod"_s, code);
        set(stock, u"Kdv"_s, 18.0);
        set(stock, u"Fiyat1"_s, 10.0);
        stock->Post();
    }
    stock->First();
}

Form* windowOf(Forms& forms, int window)
{
    switch (window) {
    case Entry:
        return forms.FaturaIslem1;
    case Customers:
        return forms.CariKart1;
    case Stock:
        return forms.StokKart1;
    default:
        return forms.BilgiForm4;
    }
}

QString tableOf(int window, const QString& control)
{
    // In the entry window the grid edits invoice lines and the other controls edit the invoice
    // itself, so the control's name picks the file.
    switch (window) {
    case Entry:
        return control == u"DBGrid1"_s ? u"Kalems.db"_s : u"Fatura.db"_s;
    case Customers:
        return u"CariKart.db"_s;
    case Stock:
        return u"StokKart.DB"_s;
    default:
        return u"Ayar.db"_s;
    }
}

/// Types the text as the user does: into the edit over its whole text, or into a grid cell.
QWidget* typeInto(Form* window, const QString& control, const QString& field, const QString& text)
{
    // The name is looked up as a plain widget first, since it may belong to a grid or to an edit;
    // a failed cast falls through to the edit branch.
    if (auto* grid = qobject_cast<DBGrid*>(window->findChild<QWidget*>(control))) {
        grid->setFocus();
        // The column is found by its field name, so the rows don't depend on the order of the
        // columns.
        for (int c = 0; c < grid->Columns().size(); ++c) {
            if (grid->Columns().at(c).fieldName == field)
                grid->setSelectedIndex(c);
        }
        // The keys go to the grid and open the cell's editor. That editor is returned, because it
        // is what must keep the focus afterwards.
        QTest::keyClicks(grid, text);
        return grid->editorWidget();
    }
    auto* edit = window->findChild<DBEdit*>(control);
    edit->setFocus();
    // With the whole text selected the first key replaces the old value, so "1,2,3" typed over
    // "100" does not end up appended to it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
    return edit;
}

// Takes the owner besides the forms because End destroys them: after that action neither the forms
// reference nor a widget pointer may be used.
void act(Forms& forms, std::unique_ptr<Forms>& owner, int window, int action)
{
    Form* w = windowOf(forms, window);
    switch (action) {
    case F2:
        // F2 goes to whatever holds the focus, which is the edit or the open cell editor, as with
        // a real key press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        break;
    case Save:
        QTest::mouseClick(forms.BilgiForm4->SpeedButton1, Qt::LeftButton);
        break;
    case Move:
        // The entry window is moved from the register's grid. The key is sent straight to that
        // grid and the click() calls go straight to the buttons, so none of them takes the focus
        // from the edit first.
        if (window == Entry)
            QTest::keyClick(forms.CariHareket1->DBGrid1, Qt::Key_Down);
        else if (window == Customers)
            forms.CariKart1->DBNavigator1->button(DBNavigator::nbNext)->click();
        else
            forms.StokKart1->DBNavigator1->button(DBNavigator::nbNext)->click();
        break;
    case GridMove:
        if (window == Customers)
            QTest::keyClick(forms.CariKart1->DBGrid1, Qt::Key_Down);
        else
            QTest::keyClick(forms.StokKart1->DBGrid1, Qt::Key_Down);
        break;
    case GridClick: {
        DBGrid* grid = forms.CariKart1->DBGrid1;
        // Row 1 is the second record, so the click asks to leave the first. visualRect gives
        // viewport coordinates, hence the click on the viewport.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualRect(grid->model()->index(1, 0)).center());
        break;
    }
    case Search:
        QTest::keyClicks(forms.CariKart1->Edit1, u"C"_s);
        break;
    case Close:
        w->close();
        break;
    case End:
        // Destroys every form while the edit is still pending, which stands for the program's end.
        owner.reset();
        break;
    case NewInvoice:
        forms.CariHareket1->ToolButton1->click();
        break;
    case RegisterShown:
        // Its activation walks every invoice, which would store the one being edited.
        showForm(forms.CariHareket1);
        QApplication::setActiveWindow(forms.CariHareket1);
        break;
    case Enter:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        break;
    case Tab:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        break;
    }
}

} // namespace

/// Typed text that does not read as its field's kind stops every action that would store it.
class TestTypedText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // In this locale the comma is the decimal sign: "12,5" reads as a number, while "1,2,3"
        // has two of them and does not.
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    }

    void unreadableTextStopsTheStore_data()
    {
        // The order of the columns has to match the order in which the row lambda streams its
        // values.
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("message"); ///< empty: the text reads and is stored
        QTest::addColumn<QString>("stored");

        // The placeholder takes the text as the edit shows it, which can differ from the keys
        // typed.
        const QString notANumber = u"'%1' is not a valid floating point value."_s;
        const QString notADate = u"'%1' is not a valid date."_s;
        // The int parameters convert the enum values, since QTest checks each streamed value
        // against its column's type.
        const auto row = [](const char* name, int window, const QString& control,
                            const QString& field, const QString& text, int action,
                            const QString& message, const QString& stored) {
            QTest::newRow(name) << window << control << field << text << action << message
                                << stored;
        };
        // The entry window: F2, a move in the register, closing the window.
        row("received 1,2,3 F2", Entry, u"DBEdit11"_s, u"Alinan"_s, u"1,2,3"_s, F2,
            notANumber.arg(u"1,2,3"_s), u"100"_s);
        row("received lone comma F2", Entry, u"DBEdit11"_s, u"Alinan"_s, u","_s, F2,
            notANumber.arg(u","_s), u"100"_s);
        row("received 1,2,3 move", Entry, u"DBEdit11"_s, u"Alinan"_s, u"1,2,3"_s, Move,
            notANumber.arg(u"1,2,3"_s), u"100"_s);
        row("received 1,2,3 new invoice", Entry, u"DBEdit11"_s, u"Alinan"_s, u"1,2,3"_s, NewInvoice,
            notANumber.arg(u"1,2,3"_s), u"100"_s);
        row("received 1,2,3 register shown", Entry, u"DBEdit11"_s, u"Alinan"_s, u"1,2,3"_s,
            RegisterShown, notANumber.arg(u"1,2,3"_s), u"100"_s);
        row("received 1,2,3 close", Entry, u"DBEdit11"_s, u"Alinan"_s, u"1,2,3"_s, Close,
            notANumber.arg(u"1,2,3"_s), u"100"_s);
        // Only digits are typed and the edit supplies the dots, so 31022024 is shown as
        // 31.02.2024. February has no 31st, so the file keeps 05.01.2024 from the filling.
        row("date 31.02.2024 F2", Entry, u"DBEdit4"_s, u"Tarih"_s, u"31022024"_s, F2,
            notADate.arg(u"31.02.2024"_s), u"05.01.2024"_s);
        row("payment date 31.02.2024 F2", Entry, u"DBEdit13"_s, u"OdemeTarihi"_s, u"31022024"_s, F2,
            notADate.arg(u"31.02.2024"_s), u"10.01.2024"_s);
        // Four digits leave the year empty; the message quotes the text as it stands, "31.02.".
        row("half a date F2", Entry, u"DBEdit4"_s, u"Tarih"_s, u"3102"_s, F2,
            notADate.arg(u"31.02."_s), u"05.01.2024"_s);
        // The cell belongs to the invoice line, so the value comes from Kalems.db, where the
        // filling put a quantity of 2.
        row("quantity cell 1,2,3 F2", Entry, u"DBGrid1"_s, u"Miktar"_s, u"1,2,3"_s, F2,
            notANumber.arg(u"1,2,3"_s), u"2"_s);
        row("quantity cell 1,2,3 close", Entry, u"DBGrid1"_s, u"Miktar"_s, u"1,2,3"_s, Close,
            notANumber.arg(u"1,2,3"_s), u"2"_s);
        row("received 1,2,3 enter", Entry, u"DBEdit11"_s, u"Alinan"_s, u"1,2,3"_s, Enter,
            notANumber.arg(u"1,2,3"_s), u"100"_s);
        row("date 31.02.2024 tab", Entry, u"DBEdit4"_s, u"Tarih"_s, u"31022024"_s, Tab,
            notADate.arg(u"31.02.2024"_s), u"05.01.2024"_s);
        // The counterpart that must succeed: a single comma reads as 12.5, is stored, and brings
        // the completion message.
        row("received 12,5 F2", Entry, u"DBEdit11"_s, u"Alinan"_s, u"12,5"_s, F2, QString(),
            u"12,5"_s);
        // For End the last two columns are not compared; the test uses the value it read before
        // typing.
        row("discount 1,2,3 at the end", Entry, u"DBEdit3"_s, u"Indirim"_s, u"1,2,3"_s, End,
            QString(), QString());
        // The customer cards: the navigator, the grid, the search, the program's end.
        row("risk abc next", Customers, u"DBEdit7"_s, u"Risk"_s, u"abc"_s, Move,
            notANumber.arg(u"abc"_s), u"250"_s);
        row("risk 12a grid", Customers, u"DBEdit7"_s, u"Risk"_s, u"12a"_s, GridMove,
            notANumber.arg(u"12a"_s), u"250"_s);
        row("risk 12a click on another row", Customers, u"DBEdit7"_s, u"Risk"_s, u"12a"_s,
            GridClick, notANumber.arg(u"12a"_s), u"250"_s);
        row("risk 12a search", Customers, u"DBEdit7"_s, u"Risk"_s, u"12a"_s, Search,
            notANumber.arg(u"12a"_s), u"250"_s);
        row("tax number 1,2,3 next", Customers, u"DBEdit6"_s, u"Vno"_s, u"1,2,3"_s, Move,
            notANumber.arg(u"1,2,3"_s), QString());
        row("risk 12a at the end", Customers, u"DBEdit7"_s, u"Risk"_s, u"12a"_s, End, QString(),
            u"250"_s);
        row("risk abc enter", Customers, u"DBEdit7"_s, u"Risk"_s, u"abc"_s, Enter,
            notANumber.arg(u"abc"_s), u"250"_s);
        row("risk abc tab", Customers, u"DBEdit7"_s, u"Risk"_s, u"abc"_s, Tab,
            notANumber.arg(u"abc"_s), u"250"_s);
        // A readable number lets the same move go through, which shows that the refusals above
        // come from the text and not from the navigator.
        row("risk 300 next", Customers, u"DBEdit7"_s, u"Risk"_s, u"300"_s, Move, QString(),
            u"300"_s);
        // The stock cards.
        row("price 1,2,3 next", Stock, u"DBEdit6"_s, u"Fiyat1"_s, u"1,2,3"_s, Move,
            notANumber.arg(u"1,2,3"_s), u"10"_s);
        row("max 1,2,3 enter", Stock, u"DBEdit9"_s, u"Max"_s, u"1,2,3"_s, Enter,
            notANumber.arg(u"1,2,3"_s), QString());
        row("vat x grid", Stock, u"DBEdit3"_s, u"Kdv"_s, u"8x"_s, GridMove, notANumber.arg(u"8x"_s),
            u"18"_s);
        // The company window holds texts only: whatever is typed reads and is stored.
        row("company telephone 1,2,3 save", Company, u"DBEdit6"_s, u"Telefon"_s, u"1,2,3"_s, Save,
            QString(), u"1,2,3"_s);
    }

    // Types the text, performs the action, then follows one of three paths: ended, stored or
    // refused. Only the refused path goes on to check the focus, the record's position and its
    // state.
    void unreadableTextStopsTheStore()
    {
        QFETCH(int, window);
        QFETCH(QString, control);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, action);
        QFETCH(QString, message);
        QFETCH(QString, stored);

        // Declared before the forms, so it is destroyed after them and its directory outlives
        // their tables.
        AppFixture app(false);
        auto owner = std::make_unique<Forms>(app.dir());
        Forms& forms = *owner;
        fill(forms);
        if (action == End) // a new invoice open as well: its drop moves the cursors
            forms.CariHareket1->appendNewInvoice();
        Form* w = windowOf(forms, window);
        showForm(w);
        QApplication::setActiveWindow(w);
        // Read before typing, as the reference for the End rows.
        const QString before = storedValue(app.dir(), tableOf(window, control), field);

        QWidget* typedInto = typeInto(w, control, field, text);
        QVERIFY(typedInto);
        // Typing alone must not complain, so a dialog found later is the result of the action.
        QVERIFY(app.dialogs.calls.isEmpty());
        act(forms, owner, window, action);

        // The forms are gone here, so only the file can still be examined.
        if (action == End) {
            // Ended with nothing saved: whatever happens to the edit, no part of it is stored.
            QCOMPARE(storedValue(app.dir(), tableOf(window, control), field), before);
            return;
        }
        if (message.isEmpty()) {
            QVERIFY(app.dialogs.texts(u"error"_s).isEmpty());
            QCOMPARE(storedValue(app.dir(), tableOf(window, control), field), stored);
            if (action == F2)
                QCOMPARE(app.dialogs.texts(u"message"_s), QStringList{u"Kayıt Tamamlandı!"_s});
            return;
        }
        // Comparing the whole list also fails when the same error is reported twice.
        QCOMPARE(app.dialogs.texts(u"error"_s), QStringList{message});
        QVERIFY(app.dialogs.texts(u"message"_s).isEmpty()); // no "Kayıt Tamamlandı!"
        QCOMPARE(storedValue(app.dir(), tableOf(window, control), field), stored);
        // The edit keeps the text and the focus, its window stays, the record stays in edit.
        QVERIFY(w->isVisible());
        // The window remembers its focus widget even while another window is active, so this check
        // holds for RegisterShown too.
        QCOMPARE(w->focusWidget(), typedInto);
        if (action != RegisterShown) // the register stays the active window
            QCOMPARE(QApplication::focusWidget(), typedInto);
        // Only the first character is compared, because the edit may add to the typed text:
        // "31022024" is shown with dots, but still contains "3".
        if (auto* edit = qobject_cast<QLineEdit*>(typedInto))
            QVERIFY(edit->text().contains(text.left(1)));
        // Picks the table behind the control: invoice lines for the grid, otherwise the window's
        // main table. The company window needs no branch, as its one row expects no error and has
        // returned by now.
        const Table* table = qobject_cast<DBGrid*>(w->findChild<QWidget*>(control))
                                 ? forms.CariHareket1->Table2
                             : window == Entry     ? forms.CariHareket1->Table1
                             : window == Customers ? forms.CariKart1->Table1
                                                   : forms.StokKart1->Table1;
        QVERIFY(table->state() != Table::dsBrowse);
        // Still on record 1, so a refused move, click or search did not change the position.
        QCOMPARE(table->RecNo(), 1);
    }

    void longPasteIsCutBeforeItIsShownAndStored_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("length");

        const QString letters(200000, u'x');
        // 100,000 characters outside the basic plane: the cut keeps them whole.
        QString faces;
        // Each of these takes two UTF-16 units, so this string is also 200,000 units long.
        for (int i = 0; i < 100000; ++i)
            faces += QString::fromUcs4(U"\U0001F600", 1);
        QTest::newRow("customer address memo")
            << int(Customers) << u"DBMemo1"_s << u"Adres"_s << letters << DBMemo::maxLength;
        QTest::newRow("invoice remark memo")
            << int(Entry) << u"DBMemo2"_s << u"Aciklama"_s << letters << DBMemo::maxLength;
        // Whole pairs always add up to an even length. The limit would fall in the middle of a
        // pair, so one unit less is expected.
        QTest::newRow("memo, characters kept whole")
            << int(Customers) << u"DBMemo1"_s << u"Adres"_s << faces << DBMemo::maxLength - 1;
        // Single-line edits have limits of their own, 100 and 255 here, apart from the memo's.
        QTest::newRow("customer title")
            << int(Customers) << u"DBEdit2"_s << u"Unvan"_s << letters << 100;
        QTest::newRow("company remark")
            << int(Company) << u"DBEdit8"_s << u"Update"_s << letters << 255;
    }

    // Pastes through the keyboard shortcut, so the text takes the control's own paste path, then
    // posts and compares what was kept.
    void longPasteIsCutBeforeItIsShownAndStored()
    {
        QFETCH(int, window);
        QFETCH(QString, control);
        QFETCH(QString, field);
        QFETCH(QString, pasted);
        QFETCH(int, length);

        AppFixture app(false);
        auto owner = std::make_unique<Forms>(app.dir());
        Forms& forms = *owner;
        fill(forms);
        Form* w = windowOf(forms, window);
        showForm(w);
        QApplication::setActiveWindow(w);
        QWidget* target = w->findChild<QWidget*>(control);
        target->setFocus();
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        Ui::settle();
        // The clipboard is shared between the rows, so it is emptied, but only once the paste has
        // been handled.
        QApplication::clipboard()->clear();

        Table* table = window == Entry       ? forms.CariHareket1->Table1
                       : window == Customers ? forms.CariKart1->Table1
                                             : forms.BilgiForm4->Table1;
        // The paste itself must have put the record into edit; the Post below then writes it to
        // the file, where the second cursor can see it.
        QCOMPARE(table->state(), Table::dsEdit);
        if (auto* memo = qobject_cast<DBMemo*>(target))
            QCOMPARE(memo->toPlainText().size(), length);
        table->Post();
        const QString kept = storedValue(app.dir(), tableOf(window, control), field);
        // The length is checked first, since an empty string would pass the prefix check below.
        // Together they prove that only the tail was cut.
        QCOMPARE(kept.size(), length);
        QVERIFY(pasted.startsWith(kept));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include follows because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTypedText)
#include "test_typed_text.moc"
