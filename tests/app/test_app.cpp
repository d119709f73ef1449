/*
 * Checks how the program starts, what its main window offers and how it closes. Each test builds
 * fresh windows over a data directory of its own, sends keys or triggers actions, then reads
 * window states and the recorder that takes the place of the dialogs. AppFixture app(false) is
 * used where runVeltra has to make the windows itself, and the closing test does without the
 * fixture so that it can destroy the windows and read the tables again from disk. Functions ending
 * in _data supply the rows for the test of the same name. initTestCase has to come first, because
 * it moves the settings to a private directory.
 */
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "app/aboutbox.h"
#include "app/guidewindow.h"
#include "app/menuler.h"
#include "app/startup.h"
#include "cards/carikart.h"
#include "controls/dbcontrols.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/ayar4.h"
#include "reports/raporform.h"
#include "tests/fixture/fixture.h"

// QTest::addColumn and QFETCH carry column values through the metatype system, so the answer
// column of the closing test relies on this type being known there.
Q_DECLARE_METATYPE(Dialogs::Answer)

using namespace Qt::StringLiterals;

class TestApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the first test, so the paths are set before a test reads or
    // writes a setting.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The settings this test writes are its own: the other test programs, running at the
        // same time, read theirs.
        static QTemporaryDir settings;
        // The directory is static so that it outlives this function; a local one would be deleted
        // on return and the paths would point nowhere. Both formats are redirected, so it doesn't
        // matter which one a QSettings object uses.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    }

    // The two rows are the two ways a table can be unusable: the file is gone, or it is there with
    // content that is no table.
    void startFailsOnABrokenTable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("damage");
        QTest::newRow("Kalems.db missing") << u"Kalems.db"_s << false;
        QTest::newRow("CariKart.db not a table") << u"CariKart.db"_s << true;
    }
    void startFailsOnABrokenTable()
    {
        FILES_ONLY();
        QFETCH(QString, file);
        QFETCH(bool, damage);
        AppFixture app(false);
        // Runs for both rows. With damage set, the file is then created anew, so it holds just the
        // 19 bytes of the text and nothing of the real table.
        QFile::remove(app.path(file));
        if (damage) {
            QFile f(app.path(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a table");
        }
        Forms* made = nullptr;
        // A failed start returns 1 and leaves the pointer null, so the caller has no windows to
        // delete.
        QCOMPARE(runVeltra(false, &made), 1);
        QVERIFY(made == nullptr);
        const auto errors = app.dialogs.calls;
        // Exactly one error: the start stops at the broken table and does not report again on the
        // way out.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].kind, u"error"_s);
        QCOMPARE(errors[0].caption, u"Veltra"_s);
        QVERIFY2(errors[0].text.contains(file), qPrintable(errors[0].text));
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible());
    }

    // The counterpart of the failing start: runVeltra returns 0 and hands over the windows it
    // made.
    void startShowsTheMaximisedMainWindow()
    {
        AppFixture app(false);
        Forms* made = nullptr;
        QCOMPARE(runVeltra(false, &made), 0);
        // The caller owns the windows. Declared after the fixture, the pointer is destroyed before
        // it, so the windows go while their data directory and the dialog recorder still exist.
        std::unique_ptr<Forms> forms(made);
        QVERIFY(forms->Menuler1->isVisible());
        // Tests the one flag and not equality, because the state can also carry others, such as
        // Qt::WindowActive.
        QVERIFY(forms->Menuler1->windowState() & Qt::WindowMaximized);
        QCOMPARE(forms->Menuler1->windowTitle(), u"Veltra2004 [Menüler]"_s);
        QVERIFY(app.dialogs.calls.isEmpty());
        // Every other window is made hidden.
        QVERIFY(!forms->CariKart1->isVisible());
    }

    void menuBarHoldsEveryCommandInOrder()
    {
        AppFixture app;
        TMenuler1* m = app.forms().Menuler1;
        QStringList bar;
        // The Alt letters ('&') add nothing to the captions as shown.
        for (QAction* a : m->MainMenu1->actions())
            bar << a->text().remove(u'&');
        QCOMPARE(bar, (QStringList{u"İşlemler"_s, u"Raporlar"_s, u"Kartlar"_s, u"Tanımlar"_s,
                                   u"Ayarlar"_s, u"Yardım"_s, u"Kapat"_s}));
        // Turns a menu into names that can be compared: "-" for a separator, the menu's own object
        // name for a submenu and the action's object name for a command. Dizaynlar1 therefore
        // appears as one entry of Ayarlar1 and its content is checked separately.
        auto items = [](QMenu* menu) {
            QStringList names;
            for (QAction* a : menu->actions())
                names << (a->isSeparator() ? u"-"_s
                          : a->menu()      ? a->menu()->objectName()
                                           : a->objectName());
            return names;
        };
        QCOMPARE(items(m->lemler1), (QStringList{u"CariHareketMenu1"_s, u"StokHareketi1"_s, u"-"_s,
                                                 u"HesapMakinesi1"_s, u"TakvimMenu1"_s}));
        QCOMPARE(items(m->Raporlar1), (QStringList{u"GenelRaporlar1"_s}));
        QCOMPARE(items(m->Kartlar1),
                 (QStringList{u"CariKartMenu1"_s, u"StokKartMenu1"_s, u"IceAktar1"_s}));
        QCOMPARE(items(m->Tanmlar1), (QStringList{u"BirimlerMenu1"_s}));
        QCOMPARE(items(m->Ayarlar1),
                 (QStringList{u"Parametreler1"_s, u"Yedekler1"_s, u"Dizaynlar1"_s}));
        QCOMPARE(items(m->Dizaynlar1), (QStringList{u"Rapor1"_s, u"slem1"_s}));
        QCOMPARE(items(m->Hakknda1),
                 (QStringList{u"Hakknda2"_s, u"Norvexa1"_s, u"Gncelle1"_s, u"-"_s, u"Yardm1"_s}));
        QCOMPARE(m->Dizaynlar1->title().remove(u'&'), u"Dizaynlar"_s);
        QCOMPARE(m->slem1->text().remove(u'&'), u"İslem"_s);
    }

    void toolBarButtonsInOrder()
    {
        AppFixture app;
        TMenuler1* m = app.forms().Menuler1;
        // Measured as laid out on screen, in the restored size.
        m->show();
        // Positions and sizes are final once the pending layout work is done, so this has to come
        // before the measuring.
        Ui::settle();
        QStringList names;
        QList<int> lefts;
        QList<int> widths;
        for (QToolButton* b : m->ToolBar1->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            // Keeps to the program's own buttons; a QToolBar also has a child button of its own
            // for items that don't fit.
            if (b->objectName().startsWith(u"SpeedButton"_s)) {
                names << b->objectName();
                // Measured from the first button, so the tool bar's margin has no part in the
                // result.
                lefts << b->x() - m->SpeedButton1->x();
                widths << b->width();
                QCOMPARE(b->height(), 39);
                QVERIFY(b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly);
                // The tool tip names the command's key: "Takvim (F8)".
                QVERIFY(b->toolTip().endsWith(u')'));
                QVERIFY(b->autoRaise());
                QVERIFY(!b->icon().isNull());
            }
        }
        QCOMPARE(names, (QStringList{u"SpeedButton1"_s, u"SpeedButton2"_s, u"SpeedButton3"_s,
                                     u"SpeedButton5"_s, u"SpeedButton7"_s, u"SpeedButton6"_s,
                                     u"SpeedButton4"_s}));
        // Each left edge is the previous one plus that button's width: 0+49=49, 49+40=89,
        // 89+41=130 and so on to 209+40=249. The buttons touch without gaps, so a change to one
        // width moves all the later edges.
        QCOMPARE(lefts, (QList<int>{0, 49, 89, 130, 170, 209, 249}));
        QCOMPARE(widths, (QList<int>{49, 40, 41, 40, 39, 40, 40}));
        QCOMPARE(m->ToolBar1->height(), 48);
        // QRect::bottom() is the last row inside the rectangle, so the row right below the menu
        // bar is one more.
        QCOMPARE(m->ToolBar1->y(), m->MainMenu1->geometry().bottom() + 1);
    }

    // The keys are those pressed after F10 has opened the first menu. Left goes round from the
    // first menu to the last entry of the bar, Kapat, which is a command without a menu, so Return
    // runs it directly.
    void f10OpensTheMenuBarToTheKeyboard_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("effect");
        QTest::newRow("first item of the first menu")
            << QList<int>{Qt::Key_Down, Qt::Key_Return} << u"register"_s;
        QTest::newRow("the command on the bar itself")
            << QList<int>{Qt::Key_Left, Qt::Key_Return} << u"end"_s;
        QTest::newRow("next menu")
            << QList<int>{Qt::Key_Right, Qt::Key_Down, Qt::Key_Return} << u"outstanding balances"_s;
    }
    void f10OpensTheMenuBarToTheKeyboard()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, effect);
        AppFixture app;
        TMenuler1* m = app.forms().Menuler1;
        m->show();
        QApplication::setActiveWindow(m);
        Ui::settle();
        // F10 both selects the first entry and drops its menu down, so the first key of a row
        // already meets an open menu.
        QTest::keyClick(m, Qt::Key_F10);
        QCOMPARE(m->MainMenu1->activeAction(), m->lemler1->menuAction());
        QVERIFY(m->lemler1->isVisible());
        for (int key : keys) {
            // Asked again for each key, because the receiver changes on the way: an open menu
            // takes the keys itself, but after Left has reached Kapat no menu is open and Return
            // must go to the bar.
            QWidget* to = QApplication::activePopupWidget();
            QTest::keyClick(to ? to : m->MainMenu1, Qt::Key(key));
        }
        Ui::settle();
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        if (effect == u"register"_s)
            QVERIFY(app.forms().CariHareket1->isVisible());
        else if (effect == u"outstanding balances"_s)
            QVERIFY(app.forms().RaporForm1->isVisible());
        // Checked for every row, so the commands that open a window must also leave the program
        // running.
        QCOMPARE(m->endRequested(), effect == u"end"_s);
    }

    // Triggered twice because the message must come each time, not just the first.
    void missingModuleMessageEveryTime()
    {
        AppFixture app;
        app.forms().Menuler1->StokHareketi1->trigger();
        app.forms().Menuler1->StokHareketi1->trigger();
        QCOMPARE(app.dialogs.texts(u"message"_s),
                 (QStringList{u"Bu Modül bulunamadı!"_s, u"Bu Modül bulunamadı!"_s}));
    }

    void updateAndHelpTellAndOpenTheGuide()
    {
        AppFixture app;
        app.forms().Menuler1->Gncelle1->trigger();
        QCOMPARE(app.dialogs.calls.size(), 1);
        QVERIFY(app.dialogs.calls.first().text.contains(u"paket"_s));
        app.forms().Menuler1->Yardm1->trigger();
        // instance() is tested for null before it is used; the window is not reached through the
        // fixture's forms, so the test closes it itself.
        QVERIFY(GuideWindow::instance() && GuideWindow::instance()->isVisible());
        GuideWindow::instance()->close();
        QVERIFY(!app.forms().Menuler1->endRequested());
    }

    void showingAWindowTwiceKeepsOne()
    {
        AppFixture app;
        TMenuler1* m = app.forms().Menuler1;
        m->CariKartMenu1->trigger();
        m->CariKartMenu1->trigger();
        QWidget* cards = app.forms().CariKart1;
        QVERIFY(cards->isVisible());
        int count = 0;
        // Goes through hidden windows too, so a second card window would be counted even if it
        // never appeared. inherits() compares the class name through the meta-object.
        for (QWidget* w : QApplication::topLevelWidgets())
            count += w->inherits("TCariKart1") ? 1 : 0;
        QCOMPARE(count, 1);
    }

    void modalCommandsRunModally()
    {
        AppFixture app;
        QStringList shown;
        // The recorder calls this hook with each window run modally, so the list shows which
        // windows came and in what order. Menu command and tool button are paired: both must lead
        // to the same window.
        app.dialogs.onModal = [&](QWidget* w) { shown << w->objectName(); };
        app.forms().Menuler1->Hakknda2->trigger();
        app.forms().Menuler1->SpeedButton6->click();
        app.forms().Menuler1->Parametreler1->trigger();
        app.forms().Menuler1->SpeedButton7->click();
        QCOMPARE(shown,
                 (QStringList{u"AboutBox"_s, u"AboutBox"_s, u"BilgiForm4"_s, u"BilgiForm4"_s}));
        QCOMPARE(app.forms().AboutBox->windowTitle(), u"Hakkında"_s);
        QVERIFY(app.forms().AboutBox->OKButton->isDefault());
    }

    void aboutBoxIsAToolWindowClosedByEnter()
    {
        AppFixture app;
        TAboutBox* box = app.forms().AboutBox;
        QCOMPARE(box->windowType(), Qt::Tool);
        // Minimised, a modal tool window would leave no way back to the program.
        QVERIFY(!(box->windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(box->size(), QSize(352, 245));
        // Set inside the hook and checked after it. A QVERIFY that fails in the lambda leaves just
        // the lambda, and a hook that never ran would leave this false.
        bool closed = false;
        app.dialogs.onModal = [&](QWidget* w) {
            QVERIFY(w->isVisible());
            QTest::keyClick(w, Qt::Key_Return); // the focus need not be on the button
            closed = !w->isVisible();
        };
        app.forms().Menuler1->Hakknda2->trigger();
        QVERIFY(closed);
    }

    void outsidePrograms()
    {
        AppFixture app;
        // The names are tried in order: the first is not found, so the second is started, by its
        // full path, which is why the recorded text ends in "/sh".
        QSettings().setValue(u"programs/calculators"_s,
                             QStringList{u"no-such-calculator-here"_s, u"sh"_s});
        app.forms().Menuler1->SpeedButton3->click();
        app.forms().Menuler1->Norvexa1->trigger();
        QCOMPARE(app.dialogs.calls.size(), 2);
        QCOMPARE(app.dialogs.calls[0].kind, u"startProgram"_s);
        QVERIFY(app.dialogs.calls[0].text.endsWith(u"/sh"_s));
        QCOMPARE(app.dialogs.calls[1].kind, u"openUrl"_s);
        QCOMPARE(app.dialogs.calls[1].text, TMenuler1::makerAddress());
        // No calculator installed at all: nothing happens, nothing is said.
        QSettings().setValue(u"programs/calculators"_s, QStringList{u"no-such-calculator-here"_s});
        app.forms().Menuler1->SpeedButton3->click();
        QCOMPARE(app.dialogs.calls.size(), 2);
        // Removes the key again, so that later tests don't find a list without a usable
        // calculator.
        QSettings().remove(u"programs/calculators"_s);
    }

    // Two tables by three answers give six rows. The card is edited through its table, the invoice
    // by typing in the entry window.
    void closingAsksAboutAPendingEdit_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Dialogs::Answer>("answer");
        for (const QString& table : {u"CariKart.db"_s, u"Fatura.db"_s}) {
            const QString what = table == u"CariKart.db"_s ? u"customer card"_s
                                                           : u"invoice typed in the entry window"_s;
            QTest::addRow("%s, Evet", qPrintable(what)) << table << Dialogs::Answer::Yes;
            QTest::addRow("%s, Hayır", qPrintable(what)) << table << Dialogs::Answer::No;
            QTest::addRow("%s, İptal", qPrintable(what)) << table << Dialogs::Answer::Cancel;
        }
    }
    void closingAsksAboutAPendingEdit()
    {
        QFETCH(QString, table);
        QFETCH(Dialogs::Answer, answer);
        // Declared before the windows and outside their block, so the directory is still there
        // when the table is read back at the end.
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        RecordingDialogs dialogs;
        Dialogs::install(&dialogs);
        {
            // The block ends the life of the windows, and with them their hold on the tables,
            // before the stored file is opened below.
            Forms forms(dir.path());
            Table* edited = nullptr;
            if (table == u"CariKart.db"_s) {
                edited = forms.CariKart1->Table1;
                edited->Append();
                edited->FieldByName(u"Kod"_s)->setAsString(u"C1"_s);
            } else {
                // "Yeni İşlem", then typing with the focus left in a field of the invoice.
                forms.CariHareket1->ToolButton1Click();
                TFaturaIslem1* entry = forms.FaturaIslem1;
                QApplication::setActiveWindow(entry);
                entry->DBEdit6->setFocus();
                QTest::keyClicks(entry->DBEdit6, u"B1"_s);
                // keyClicks sends the keys straight to the given widget and does not itself move
                // the focus, so the program is asked to close in the middle of typing.
                QTest::keyClicks(entry->DBEdit11, u"12"_s);
                edited = forms.CariHareket1->Table1;
                QCOMPARE(edited->state(), Table::dsInsert);
            }
            // Queued beforehand, because the question is asked and answered while the command is
            // running.
            dialogs.answers << answer;
            forms.Menuler1->Kapat1->trigger();
            QCOMPARE(dialogs.texts(u"yesNoCancel"_s),
                     QStringList{u"Değişiklikler kaydedilsin mi?"_s});
            // "İptal" keeps the program and the edit.
            QCOMPARE(forms.Menuler1->endRequested(), answer != Dialogs::Answer::Cancel);
            // The edit stays pending exactly when the answer is "İptal". "Evet" and "Hayır" both
            // bring the table back to browsing; the record count at the end tells them apart.
            QCOMPARE(edited->state() != Table::dsBrowse, answer == Dialogs::Answer::Cancel);
        }
        // Read after the windows are gone, so an error raised while they were being destroyed
        // counts too.
        QVERIFY(dialogs.texts(u"error"_s).isEmpty());
        // The recorder is a local object, so it is taken out before it goes out of scope.
        Dialogs::install(nullptr);
        Table stored;
        stored.setDatabaseName(dir.path());
        stored.setTableName(table);
        stored.Open();
        // "Evet" stores the one record. "Hayır" stores none, and neither does "İptal": an edit
        // still pending when the windows are destroyed is not written.
        QCOMPARE(stored.RecordCount(), answer == Dialogs::Answer::Yes ? 1 : 0);
    }
};

QTEST_MAIN(TestApp)
#include "test_app.moc"
