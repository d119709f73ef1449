// The program with the keyboard alone, in Turkish whatever the system's language: run with
// LANG=C (see CMakeLists.txt), under the offscreen platform, with real key events.

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "app/aboutbox.h"
#include "app/locale.h"
#include "app/menuler.h"
#include "cards/birims.h"
#include "cards/bulform.h"
#include "cards/carikart.h"
#include "cards/resim.h"
#include "cards/stokkart.h"
#include "cards/takvim.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dialogs.h"
#include "controls/keys.h"
#include "controls/shortcuts.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/ayar4.h"
#include "reports/engine/exports.h"
#include "reports/engine/preview.h"
#include "reports/raporform.h"
#include "tests/fixture/fixture.h"
#include "tools/demodata.h"

using namespace Qt::StringLiterals;

namespace {

// Twelve windows, listed by hand with the main window first. The ownership, screen and F1 tests
// loop over this list, so a window added to Forms is checked by them once it is added here too.
QList<QWidget*> allWindows(Forms& f)
{
    return {f.Menuler1, f.FaturaIslem1, f.StokKart1,  f.BirimForm1,   f.CariKart1,  f.Resim1,
            f.Takvim1,  f.BulForm1,     f.RaporForm1, f.CariHareket1, f.BilgiForm4, f.AboutBox};
}

// Finds the receiver anew at each press, so a run of key() calls follows the focus as Enter or a
// shortcut moves it. A failed QVERIFY2 here returns from this helper alone; the calling test goes
// on to its next line.
void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // An open menu or combo list takes the keys while the focus widget may still be the control
    // beneath it, so the popup is asked for first.
    QWidget* to = QApplication::activePopupWidget();
    if (!to)
        to = QApplication::focusWidget();
    if (!to)
        to = QApplication::activeWindow(); // a window without a control to focus
    QVERIFY2(to, "no window is active");
    QTest::keyClick(to, Qt::Key(k), mods);
}

// Text needs a control to land in, so unlike key() there is no falling back to the active window.
void typeText(const QString& text)
{
    QWidget* to = QApplication::focusWidget();
    QVERIFY2(to, "no control has the focus");
    Ui::type(to, text);
}

// Empty when nothing has the focus or the control has no name, so a comparison fails with a
// readable text instead of following a null pointer.
QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QString();
}

/// True when `object` lies in `window` itself, not in another window that it owns.
bool belongsTo(const QObject* object, const QWidget* window)
{
    // Walks up the parents, starting with the object itself. The main window owns the other
    // windows, so findChildren() on it also returns their actions and buttons; this walk sorts
    // those out.
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == window)
            return true;
        const auto* w = qobject_cast<const QWidget*>(o);
        // A QMenu is a window to Qt as well, but an action in a menu belongs to the window that
        // the menu hangs from, so the walk passes through menus and stops at other windows.
        if (w && w->isWindow() && !qobject_cast<const QMenu*>(w))
            return false;
    }
    return false;
}

// Activation arrives as an event, so the comparison is repeated while the event loop runs, until
// it holds or the time of QTRY_COMPARE is up. Keys sent before that could go to the window that
// was active earlier.
void waitActive(QWidget* w)
{
    QTRY_COMPARE(QApplication::activeWindow(), w);
}

/// A window was closed: the window manager gives the focus back to its owner, the main window.
void backToMain(QWidget* main)
{
    // Steps in only when no window is active at all. If some other window has become active, it is
    // left so and the wait below fails.
    if (!QApplication::activeWindow())
        QApplication::setActiveWindow(main);
    waitActive(main);
}

} // namespace

// The class has no fields: each test builds its own AppFixture and drops it on leaving, so a test
// can be run alone by its name. A slot ending in _data supplies the rows for the test of the same
// name, which then runs once for each row.
class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests and points the writable standard paths at places for testing, so
    // that a run leaves the user's own settings and data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void turkishWhateverTheSystemSays()
    {
        // With a Turkish system the test would prove nothing, so a run without LANG=C fails here
        // at once.
        QCOMPARE(qgetenv("LANG"), QByteArray("C"));
        AppFixture app;
        Forms& f = app.forms();
        QCOMPARE(QLocale().language(), QLocale::Turkish);
        // The row is written through the register's table and read from the edits of the entry
        // window, which show the same invoice. The amount is over a thousand, so both Turkish
        // separators appear, and day 21 cannot be mistaken for a month.
        Table* invoices = f.CariHareket1->Table1;
        invoices->Append();
        invoices->FieldByName(u"FisNo"_s)->setAsFloat(1);
        invoices->FieldByName(u"Tarih"_s)->setAsDate(QDate(2026, 12, 21));
        invoices->FieldByName(u"Toplam"_s)->setAsFloat(1234.56);
        invoices->Post();
        showForm(f.FaturaIslem1);
        QCOMPARE(f.FaturaIslem1->DBEdit10->text(), u"1.234,56"_s);
        QCOMPARE(f.FaturaIslem1->DBEdit4->text(), u"21.12.2026"_s);
        // The calendar names the months in Turkish.
        QCalendarWidget* calendar = f.Takvim1->MonthCalendar1;
        QCOMPARE(calendar->locale().monthName(12), u"Aralık"_s);
        // Qt's own dialogs speak Turkish.
        QVERIFY(qtTranslationsLoaded());
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // The ampersand only marks the Alt letter of the button and is taken out before the words
        // are compared.
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), u"İptal"_s);
    }

    void theFileDialogListsInTurkish()
    {
        QCOMPARE(qgetenv("LANG"), QByteArray("C"));
        AppFixture app;
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkdir(u"Faturalar"_s));
        // 1536 bytes are one and a half times 1024, so the size column must read 1,50 KiB, with a
        // comma from the Turkish locale.
        QFile file(tmp.path() + u"/kartlar.csv"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1536, 'x'));
        file.close();
        // openFile() below is given no folder; the test relies on the dialog starting in the
        // current directory, where the folder and the file were just made.
        QVERIFY(QDir::setCurrent(tmp.path()));

        QStringList folder, csv;
        // openFile() blocks until its dialog is closed. The timer is queued before the call and
        // fires inside the dialog's own event loop, where the lambda reads the list and then
        // rejects the dialog, which lets openFile() return an empty name.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // A dialog without its Turkish list is closed all the same.
            const auto closed = qScopeGuard([dialog] { dialog->reject(); });
            // The texts are read through the proxy model laid over the file model. Without a proxy
            // or a tree view the lambda returns early, both lists stay empty and the size checks
            // after the dialog fail.
            QAbstractItemModel* list = dialog->proxyModel();
            auto* view = dialog->findChild<QTreeView*>();
            if (!list || !view)
                return;
            // The folder's entries arrive from the file model's own thread.
            for (int wait = 0; wait < 200 && list->rowCount(view->rootIndex()) < 2; ++wait)
                QTest::qWait(20);
            // Returns the cells of columns 1 to 3, which are size, type and date, so cells.at(0)
            // is the size. A name that is not listed gives an empty list, which the size check
            // catches before at() is used.
            const auto row = [&](const QString& name) {
                QStringList cells;
                const QModelIndex root = view->rootIndex();
                for (int i = 0; i < list->rowCount(root); ++i) {
                    if (list->index(i, 0, root).data().toString() != name)
                        continue;
                    for (int c = 1; c <= 3; ++c)
                        cells << list->index(i, c, root).data().toString();
                }
                return cells;
            };
            folder = row(u"Faturalar"_s);
            csv = row(u"kartlar.csv"_s);
        });
        QtDialogs dialogs;
        QCOMPARE(dialogs.openFile(nullptr, u"Dosya"_s, u"Tablolar (*.csv)"_s), QString());

        // The date column goes on with the time of day, so only its beginning is compared with
        // today's date.
        const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
        QCOMPARE(folder.size(), 3);
        QCOMPARE(folder.at(1), u"Klasör"_s);
        QVERIFY2(folder.at(2).startsWith(today), qPrintable(folder.at(2)));
        QCOMPARE(csv.size(), 3);
        QCOMPARE(csv.at(0), u"1,50 KiB"_s);
    }

    void everyWindowIsOwnedByTheMainWindow()
    {
        AppFixture app;
        Forms& f = app.forms();
        // A parent does not make a widget part of another window's surface: each of these has to
        // be a window of its own and still have the main window as its parent.
        for (QWidget* w : allWindows(f)) {
            QVERIFY(w->isWindow());
            if (w != f.Menuler1)
                QCOMPARE(w->parentWidget(), static_cast<QWidget*>(f.Menuler1));
        }
        // Shown on a 1280 × 800 screen, every window lies whole on it.
        f.Menuler1->showMaximized();
        const QRect screen = f.Menuler1->screen()->availableGeometry();
        for (QWidget* w : allWindows(f)) {
            if (w == f.Menuler1 || w == f.BilgiForm4 || w == f.AboutBox)
                continue;
            showForm(w);
            // The geometry is read after the window has settled. frameGeometry() counts the title
            // bar and borders, so a window whose inside fits but whose frame sticks out fails.
            Ui::settle();
            QVERIFY2(screen.contains(w->frameGeometry()), qPrintable(w->objectName()));
            w->close();
        }
        // An open window behind the main window comes back to the front with its menu item.
        showForm(f.CariKart1);
        waitActive(f.CariKart1);
        f.Menuler1->activateWindow(); // the user clicks the main window
        waitActive(f.Menuler1);
        // The card is already visible at this point, so showing it again is not enough: the menu
        // item has to activate it as well.
        f.Menuler1->CariKartMenu1->trigger();
        waitActive(f.CariKart1);
        QVERIFY(f.CariKart1->isVisible());
    }

    // Opens the F1 list of each window in turn and looks in it for each shortcut that Qt reports
    // for that window, so an action given a new key without an entry in the list makes the test
    // fail.
    void f1ListsEveryKeyOfItsWindow()
    {
        AppFixture app;
        Forms& f = app.forms();
        for (QWidget* w : allWindows(f)) {
            ShortcutTable* table = ShortcutTable::of(w);
            QVERIFY2(table, qPrintable(w->objectName()));
            // The recorded dialogs pile up over the loop. Cleared here, they must hold exactly one
            // message after F1, the one of this window.
            app.dialogs.clear();
            w->show();
            // Shortcuts answer in the active window, so the window is activated and settled before
            // F1 is sent.
            QApplication::setActiveWindow(w);
            Ui::settle();
            QTest::keyClick(w, Qt::Key_F1);
            const QStringList shown = app.dialogs.texts(u"message"_s);
            QCOMPARE(shown.size(), 1);
            const QString list = shown.first();
            // The key is written by the same keyText() as the table uses and then escaped, because
            // the message is HTML: a key shown as < stands in it as &lt;.
            auto listed = [&](const QKeySequence& k) {
                return list.contains(ShortcutTable::keyText({k}).toHtmlEscaped());
            };
            // Every key the window answers to: its actions, its buttons' Alt letters.
            for (QAction* a : w->findChildren<QAction*>()) {
                if (!belongsTo(a, w))
                    continue;
                for (const QKeySequence& k : a->shortcuts())
                    QVERIFY2(listed(k), qPrintable(w->objectName() + u": "_s + k.toString()));
            }
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
                if (belongsTo(b, w) && !b->shortcut().isEmpty())
                    QVERIFY2(listed(b->shortcut()), qPrintable(b->objectName()));
            }
            // Hidden again so that the windows do not pile up while the loop goes on to the next.
            w->hide();
        }
        // The tool bar's buttons name their keys.
        QCOMPARE(f.CariHareket1->ToolButton1->toolTip(), u"Yeni İşlem (Ins, Ctrl+N)"_s);
        QCOMPARE(f.FaturaIslem1->ToolButton2->toolTip(), u"Kaydet (F2, Ctrl+S)"_s);
        QVERIFY(f.Menuler1->SpeedButton5->toolTip().startsWith(u"Takvim"_s));
    }

    void tabLeavesTheAddressMemo_data()
    {
        // The key and the modifiers travel as int and are cast back in the test. The column "to"
        // is not fetched there: QTEST looks it up by name.
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("to");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << u"DBEdit4"_s;
        // Stepping back is sent as Key_Tab with Shift; QWidget treats that pair like Key_Backtab.
        QTest::newRow("Shift+Tab") << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << u"DBEdit3"_s;
    }
    void tabLeavesTheAddressMemo()
    {
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        AppFixture app;
        TCariKart1* w = app.forms().CariKart1;
        showForm(w);
        waitActive(w);
        // The test itself calls neither Append nor Edit, so the typing has to open the record. The
        // address is read from the field before any Post.
        w->DBMemo1->setFocus();
        Ui::type(w->DBMemo1, u"Atatürk Cd."_s);
        QTest::keyClick(w->DBMemo1, Qt::Key_Return);
        Ui::type(w->DBMemo1, u"Ankara"_s);
        QTest::keyClick(w->DBMemo1, Qt::Key(keyCode), Qt::KeyboardModifiers(modifiers));
        QTEST(focusName(), "to");
        // Enter made a line break; no tab went into the address.
        QCOMPARE(w->Table1->FieldByName(u"Adres"_s)->AsString(), u"Atatürk Cd.\nAnkara"_s);
    }

    void phoneMaskTakesTheTypingAtItsFirstFreePlace_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::newRow("clicked at the right end") << true;
        QTest::newRow("clicked at the left end") << false;
    }
    void phoneMaskTakesTheTypingAtItsFirstFreePlace()
    {
        QFETCH(bool, atEnd);
        AppFixture app;
        TCariKart1* w = app.forms().CariKart1;
        showForm(w);
        waitActive(w);
        w->Table1->Append();
        DBEdit* phone = w->DBEdit4;
        // Four pixels inside the right edge or three inside the left one. A click puts the cursor
        // where it lands, so without a correction the digits would start at different places of
        // the mask in the two rows.
        const QPoint at(atEnd ? phone->width() - 4 : 3, phone->height() / 2);
        QTest::mouseClick(phone, Qt::LeftButton, {}, at);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(phone));
        QTest::keyClicks(phone, u"03124441122"_s);
        // The eleven digits fill the places in order: 0, then 312 between the brackets, then 444
        // and 1122 around the dash. Brackets and dash come from the mask, and the blank place in
        // front is stored as a space.
        QCOMPARE(w->Table1->FieldByName(u"Telefon"_s)->AsString(), u" 0(312)444-1122"_s);
    }

    void unitComboIsReachedAndOpenedByKeys()
    {
        AppFixture app;
        Forms& f = app.forms();
        Table* units = f.BirimForm1->Table1;
        for (const QString& u : {u"Adet"_s, u"Kg"_s}) {
            units->Append();
            units->FieldByName(u"Birim"_s)->setAsString(u);
            units->Post();
        }
        TStokKart1* w = f.StokKart1;
        showForm(w);
        waitActive(w);
        // The picture comes before the combo in the order, so Tab and Enter are each tried from it
        // and must lead to the same place.
        w->DBImage1->setFocus();
        key(Qt::Key_Tab);
        QCOMPARE(focusName(), u"DBLookupComboBox1"_s);
        w->DBImage1->setFocus();
        key(Qt::Key_Return);
        QCOMPARE(focusName(), u"DBLookupComboBox1"_s);
        // F4 and Alt+Down must both open the list. It is closed after each one, so that the second
        // key starts from a closed list and the Enter further down, which key() would send to an
        // open popup, reaches the combo.
        for (auto [k, mods] :
             {std::pair{Qt::Key_F4, Qt::NoModifier}, std::pair{Qt::Key_Down, Qt::AltModifier}}) {
            QTest::keyClick(w->DBLookupComboBox1, k, mods);
            QTRY_VERIFY(w->DBLookupComboBox1->view()->isVisible());
            w->DBLookupComboBox1->hidePopup();
        }
        key(Qt::Key_Return);
        QCOMPARE(focusName(), u"DBGrid1"_s);
    }

    /// A new customer, a unit, a stock card with it and a three-line invoice, entered and stored
    /// with the keyboard alone, then printed to PDF.
    void keyboardAlone()
    {
        AppFixture app;
        Forms& f = app.forms();
        TMenuler1* m = f.Menuler1;
        m->showMaximized();
        waitActive(m);

        // The customer: Ctrl+K, Insert, the fields with Enter, Ctrl+S.
        key(Qt::Key_K, Qt::ControlModifier);
        // The wait is needed before each key that follows a change of window: until the card is
        // active, Insert would still go to the main window.
        waitActive(f.CariKart1);
        key(Qt::Key_Insert);
        f.CariKart1->DBEdit1->setFocus(); // the card's first field, where a click would put it
        typeText(u"C001"_s);
        key(Qt::Key_Return);
        typeText(u"Şükrü Yılmaz"_s);
        key(Qt::Key_Return);
        QCOMPARE(focusName(), u"DBEdit3"_s);
        key(Qt::Key_S, Qt::ControlModifier);
        // Back in browse state means that the record was posted, and a count of 1 shows that
        // Insert and Ctrl+S made a single record out of the typing.
        QCOMPARE(f.CariKart1->Table1->state(), Table::dsBrowse);
        QCOMPARE(f.CariKart1->Table1->RecordCount(), 1);
        key(Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!f.CariKart1->isVisible());

        // A unit: Ctrl+B, Insert, type, Ctrl+S.
        backToMain(m);
        key(Qt::Key_B, Qt::ControlModifier);
        waitActive(f.BirimForm1);
        // The units are counted against the number before, so units that are already in the table
        // do not matter. No control is given the focus by hand here: the name typed after Insert
        // has to land in the new row.
        const int unitsBefore = f.BirimForm1->Table1->RecordCount();
        key(Qt::Key_Insert);
        typeText(u"Paket"_s);
        key(Qt::Key_Return);
        key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f.BirimForm1->Table1->RecordCount(), unitsBefore + 1);
        QCOMPARE(f.BirimForm1->Table1->FieldByName(u"Birim"_s)->AsString(), u"Paket"_s);
        key(Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!f.BirimForm1->isVisible());

        // The stock card, its unit picked in the combo with the keyboard.
        backToMain(m);
        key(Qt::Key_T, Qt::ControlModifier);
        waitActive(f.StokKart1);
        key(Qt::Key_Insert);
        f.StokKart1->DBEdit1->setFocus();
        typeText(u"ZY100"_s);
        key(Qt::Key_Return);
        typeText(u"Zımba Teli"_s);
        key(Qt::Key_Return);
        typeText(u"18"_s); // Kdv
        for (int i = 0; i < 4; ++i)
            key(Qt::Key_Return); // İstisna Kodu, Onay, Özel Kod, Fiyat1
        // Typed with the Turkish comma; the check after saving reads it back as the number 2.5.
        typeText(u"2,5"_s);
        for (int i = 0; i < 5; ++i)
            key(Qt::Key_Return); // Fiyat2, Fiyat3, Max, Min, the picture
        QCOMPARE(focusName(), u"DBImage1"_s);
        key(Qt::Key_Return);
        QCOMPARE(focusName(), u"DBLookupComboBox1"_s);
        // One letter picks the unit in the closed combo. Ctrl+S follows while the focus is still
        // there, so saving must take over a choice that has not been left yet.
        typeText(u"P"_s);
        key(Qt::Key_S, Qt::ControlModifier);
        Table* stock = f.StokKart1->Table1;
        QCOMPARE(stock->state(), Table::dsBrowse);
        QVERIFY(stock->FieldByName(u"Birim"_s)->AsString().startsWith(u'P'));
        QCOMPARE(stock->FieldByName(u"Fiyat1"_s)->AsFloat(), 2.5);
        key(Qt::Key_W, Qt::ControlModifier);

        // The invoice: F5 the register, Insert a new one; the entry window starts on the customer.
        backToMain(m);
        key(Qt::Key_F5);
        waitActive(f.CariHareket1);
        key(Qt::Key_Insert);
        TFaturaIslem1* entry = f.FaturaIslem1;
        waitActive(entry);
        QCOMPARE(focusName(), u"DBLookupComboBox1"_s);
        typeText(u"Ş"_s);
        Table* invoice = f.CariHareket1->Table1;
        QCOMPARE(entry->DBLookupComboBox1->currentText(), u"Şükrü Yılmaz"_s);
        // Enter through the header into the grid, which starts at the stock code, whatever
        // column it was on last. Leaving the customer with a title typed chooses it.
        entry->DBGrid1->setSelectedIndex(4);
        // At most six Enters, fewer when the grid is reached earlier. The limit ends the loop if
        // the focus never gets there, and the check below then reports where it stopped.
        for (int i = 0; i < 6 && focusName() != u"DBGrid1"_s; ++i)
            key(Qt::Key_Return);
        QCOMPARE(invoice->FieldByName(u"Unvan"_s)->AsString(), u"Şükrü Yılmaz"_s);
        QCOMPARE(focusName(), u"DBGrid1"_s);
        QCOMPARE(entry->DBGrid1->SelectedIndex(), 0);
        // One quantity for each line, among them a broken number with a comma. All lines use the
        // same card, whose price is 2.5.
        const QStringList quantities{u"2"_s, u"2,5"_s, u"10"_s};
        for (const QString& q : quantities) {
            typeText(u"ZY100"_s);
            key(Qt::Key_Return); // the card fills the line
            key(Qt::Key_Return); // Açıklama
            key(Qt::Key_Return); // Birim
            typeText(q);
            // Five presses for columns 3 to 7. The last one opens a new line, so after the third
            // round an empty fourth line is waiting when F2 is pressed; the count of 3 below shows
            // that it is not stored.
            for (int c = 3; c <= 7; ++c)
                key(Qt::Key_Return); // Miktar to Toplam, then a new line
        }
        key(Qt::Key_F2);
        QCOMPARE(app.dialogs.texts(u"message"_s).last(), u"Kayıt Tamamlandı!"_s);
        QCOMPARE(invoice->state(), Table::dsBrowse);
        Table* lines = f.CariHareket1->Table2;
        QCOMPARE(lines->RecordCount(), 3);
        QList<double> stored;
        for (lines->First(); !lines->Eof(); lines->Next())
            stored << lines->FieldByName(u"Miktar"_s)->AsFloat();
        // The three values have exact binary forms, so comparing the doubles directly is sound,
        // and the order must be the order of entry.
        QCOMPARE(stored, (QList<double>{2, 2.5, 10}));
        // 2 + 2.5 + 10 makes 14.5 pieces, and at 2.5 each that is 36.25. The Kdv of 18 on the card
        // is not in this sum.
        QCOMPARE(invoice->FieldByName(u"AraToplam"_s)->AsFloat(), 36.25);
        QVERIFY(!entry->panelText(1).isEmpty());

        // Ctrl+P prints; the preview saves it as PDF.
        const QString pdf = app.path(u"fatura.pdf"_s);
        // Set before Ctrl+P, because the preview is modal: the hook works on it while the print
        // command is still running. saveAs() is told the format but no path, so the file name is
        // queued first.
        app.dialogs.onModal = [&](QWidget* w) {
            if (auto* preview = qobject_cast<ReportPreview*>(w)) {
                app.dialogs.files << pdf;
                preview->saveAs(TfrExportFilter::Pdf);
            }
        };
        key(Qt::Key_P, Qt::ControlModifier);
        QVERIFY(app.dialogs.texts(u"error"_s).isEmpty());
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5).startsWith("%PDF"));

        // A new invoice starts without the words of the one before.
        key(Qt::Key_N, Qt::ControlModifier);
        QVERIFY(entry->panelText(1).isEmpty());
    }

    void calculatorIsTheFirstFound()
    {
        AppFixture app;
        QCOMPARE(TMenuler1::calculatorPrograms(),
                 (QStringList{u"gnome-calculator"_s, u"kcalc"_s, u"galculator"_s,
                              u"qalculate-gtk"_s, u"speedcrunch"_s, u"xcalc"_s}));
        // The test works out the expected program itself, since machines differ in what is
        // installed. With none of the six found, no start may be recorded.
        app.forms().Menuler1->HesapMakinesi1->trigger();
        QString first;
        for (const QString& p : TMenuler1::calculatorPrograms()) {
            first = QStandardPaths::findExecutable(p);
            if (!first.isEmpty())
                break;
        }
        QCOMPARE(app.dialogs.texts(u"startProgram"_s),
                 first.isEmpty() ? QStringList{} : QStringList{first});
    }

    void whatIsShownIsWhole()
    {
        // With false the fixture does not make the windows yet. The demo data goes into the
        // directory first, and make() then builds the windows on the filled files.
        AppFixture app(false);
        fillDemoData(app.dir());
        Forms& f = app.make();
        TFaturaIslem1* entry = f.FaturaIslem1;
        showForm(entry);
        Ui::settle();
        // The amount in words of every demo invoice fits its panel.
        const QList<QLabel*> panels = entry->StatusBar1->findChildren<QLabel*>();
        QVERIFY(panels.size() >= 2);
        QLabel* words = panels.at(1);
        Table* invoices = f.CariHareket1->Table1;
        int longest = 0;
        // Measures each invoice's words in pixels with the font of the panel itself, since the
        // longest text in letters need not be the widest.
        for (invoices->First(); !invoices->Eof(); invoices->Next())
            longest = qMax(longest, words->fontMetrics().horizontalAdvance(
                                        invoices->FieldByName(u"Yazi_ile"_s)->AsString()));
        // Without this, an empty table or invoices without words would pass the width check with
        // 0.
        QVERIFY(longest > 0);
        QVERIFY2(longest <= words->contentsRect().width(),
                 qPrintable(u"%1 > %2"_s.arg(longest).arg(words->contentsRect().width())));
        // The discount column has room for a rate.
        const int isk = entry->DBGrid1->columnWidth(5);
        QVERIFY(entry->DBGrid1->fontMetrics().horizontalAdvance(u"%18"_s) + 6 <= isk);
        // The entry window starts on the customer each time it is shown.
        entry->DBEdit6->setFocus();
        entry->close();
        showForm(entry);
        waitActive(entry);
        QCOMPARE(focusName(), u"DBLookupComboBox1"_s);
    }

    void outstandingSearchFoldsTurkishLetters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("şük finds Şükrü") << u"şük"_s << QStringList{u"Şükrü Usta"_s};
        QTest::newRow("ŞÜK finds Şükrü") << u"ŞÜK"_s << QStringList{u"Şükrü Usta"_s};
        QTest::newRow("ışık finds IŞIK, not İşık") << u"ışık"_s << QStringList{u"IŞIK Elektrik"_s};
        QTest::newRow("iş finds İşık") << u"iş"_s << QStringList{u"İşık Market"_s};
    }
    void outstandingSearchFoldsTurkishLetters()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        AppFixture app;
        Forms& f = app.forms();
        Table* invoices = f.CariHareket1->Table1;
        int number = 0;
        for (const QString& name : {u"Şükrü Usta"_s, u"IŞIK Elektrik"_s, u"İşık Market"_s}) {
            invoices->Append();
            // The counter goes up here and is used again as the day, so the invoices are 1 to 3,
            // dated 1 to 3 May.
            invoices->FieldByName(u"FisNo"_s)->setAsFloat(++number);
            invoices->FieldByName(u"Tarih"_s)->setAsDate(QDate(2024, 5, number));
            invoices->FieldByName(u"Unvan"_s)->setAsString(name);
            invoices->FieldByName(u"Toplam"_s)->setAsFloat(10);
            invoices->Post();
        }
        TRaporForm1* w = f.RaporForm1;
        showForm(w);
        waitActive(w);
        w->Edit1->setFocus();
        Ui::type(w->Edit1, typed);
        key(Qt::Key_Return);
        QStringList names;
        for (int r = 0; r < w->ListView1->model()->rowCount(); ++r)
            names << w->ListView1->model()->index(r, 2).data().toString();
        // The whole list is compared, so a title found by mistake fails the row just as a missing
        // one does.
        QCOMPARE(names, found);
    }

    void outstandingListKeepsItsSize()
    {
        AppFixture app;
        TRaporForm1* w = app.forms().RaporForm1;
        showForm(w);
        Ui::settle();
        QCOMPARE(w->size(), QSize(516, 499));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
