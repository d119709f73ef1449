// The backups window and the user guide, driven by keys as a user drives them.

#include "app/backupswindow.h"
#include "app/guidepictures.h"
#include "app/guidewindow.h"
#include "app/menuler.h"
#include "cards/carikart.h"
#include "controls/shortcuts.h"
#include "data/backup.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "tests/fixture/fixture.h"
#include "tools/generate.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextBrowser>
#include <QtTest>

using namespace Qt::StringLiterals;

// Tests the backups window and the guide over generated data. The backups window runs modally, so
// a test sets onModal first, presses the keys inside that hook, and checks the outcome after
// trigger() has returned.
class TestBackups : public QObject
{
    Q_OBJECT

    /// The fixture's directory with some invoices and cards, and its windows open.
    static void fill(AppFixture& f)
    {
        // The data is generated before make(), so that the windows open on filled tables; the
        // fixture therefore has to be constructed with false. The tests below compare with these
        // numbers, so a change here has to be made there too.
        GenerateOptions o;
        o.invoices = 30;
        o.lines = 60;
        o.stock = 20;
        o.customers = 12;
        generateData(f.dir(), o);
        f.make();
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void backUpAndRestoreFromTheWindow()
    {
        AppFixture f(false);
        fill(f);
        // Kept through the whole test on purpose: after the restore the same Table object must be
        // open again and show the restored records.
        Table* customers = f.forms().CariKart1->Table1;
        QCOMPARE(customers->RecordCount(), 12);

        // Ctrl+B takes a copy now; the list shows what it holds.
        f.dialogs.onModal = [&](QWidget* w) {
            // The cast gives null if some other window was run modally, and the check after it
            // then ends the hook early.
            auto* window = qobject_cast<BackupsWindow*>(w);
            QVERIFY(window);
            QApplication::setActiveWindow(window);
            auto* list = window->findChild<QTableWidget*>(u"CopyList"_s);
            QCOMPARE(list->rowCount(), 0);
            QTest::keyClick(list, Qt::Key_B, Qt::ControlModifier);
            QCOMPARE(list->rowCount(), 1);
            QCOMPARE(list->item(0, 1)->text(), u"komutla"_s);
            // Columns 3 to 5 repeat the numbers given to the generator: 30 invoices, 12 customers,
            // 20 stock cards. Column 6 is compared as text, leading zeros included.
            QCOMPARE(list->item(0, 3)->text(), u"30"_s);
            QCOMPARE(list->item(0, 4)->text(), u"12"_s);
            QCOMPARE(list->item(0, 5)->text(), u"20"_s);
            QCOMPARE(list->item(0, 6)->text(), u"000030"_s);
            // Escape ends the modal window, after which the menu command returns.
            QTest::keyClick(list, Qt::Key_Escape);
        };
        f.forms().Menuler1->Yedekler1->trigger();
        // value(0) gives an empty string when there was no message, so the check fails with the
        // joined texts and not with an index out of range.
        QVERIFY2(f.dialogs.texts(u"message"_s).value(0).startsWith(u"Yedek alındı"_s),
                 qPrintable(f.dialogs.texts(u"message"_s).join(u'|')));

        // The day goes on: a customer is deleted, the card window is left open.
        customers->First();
        // With 11 customers left, a count of 12 after the restore can come only from the copy.
        customers->Delete();
        QCOMPARE(customers->RecordCount(), 11);
        // Left visible so that the restore has an open window to hide.
        f.forms().CariKart1->show();

        // Ctrl+R restores the chosen copy after a question; the tables open again on it.
        f.dialogs.clear();
        f.dialogs.onModal = [&](QWidget* w) {
            QApplication::setActiveWindow(w);
            auto* list = w->findChild<QTableWidget*>(u"CopyList"_s);
            // Home moves to the first row, so that Ctrl+R has a chosen copy to work on.
            QTest::keyClick(list, Qt::Key_Home);
            QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);
        };
        f.forms().Menuler1->Yedekler1->trigger();
        QCOMPARE(f.dialogs.texts(u"yesNo"_s).size(), 1);
        // On failure this prints the recorded errors, which say more than the absent message.
        QVERIFY2(f.dialogs.texts(u"message"_s).value(0).startsWith(u"Yedek geri yüklendi"_s),
                 qPrintable(f.dialogs.texts(u"error"_s).join(u'|')));
        QVERIFY(!f.forms().CariKart1->isVisible());
        QVERIFY(customers->Active());
        QCOMPARE(customers->RecordCount(), 12);
        QCOMPARE(f.forms().CariHareket1->Table1->RecordCount(), 30);
        // What was there before went aside whole.
        const QStringList aside =
            QDir(Backup::folderOf(f.dir())).entryList({u"onceki-*"_s}, QDir::Dirs);
        // One restore leaves one "onceki-" directory in the backup folder, holding the data it
        // replaced.
        QCOMPARE(aside.size(), 1);
        // And the program goes on writing the restored tables.
        customers->First();
        // A second deletion shows that the reopened table accepts changes, not just reading.
        customers->Delete();
        QCOMPARE(customers->RecordCount(), 11);
    }

    void aDamagedCopyIsNotRestored()
    {
        AppFixture f(false);
        fill(f);
        // Makes the copy directly, without the window, and gets its path back, so that a file in
        // it can be spoiled.
        const QString copy = Backup::make(f.dir(), QDateTime::currentDateTime().addSecs(-60));
        QFile t(copy + u"/Rapor.frf"_s);
        // WriteOnly empties the file first, so five bytes replace its whole content. The explicit
        // close matters: the QFile lives until the end of the test, and the bytes must be on disk
        // before the copy is checked.
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("bozuk");
        t.close();
        f.dialogs.onModal = [&](QWidget* w) {
            QApplication::setActiveWindow(w);
            QTest::keyClick(w->findChild<QTableWidget*>(u"CopyList"_s), Qt::Key_R,
                            Qt::ControlModifier);
        };
        f.forms().Menuler1->Yedekler1->trigger();
        // The copy is checked before the user is asked, so a damaged one leads to an error and no
        // question.
        QVERIFY(f.dialogs.texts(u"yesNo"_s).isEmpty());
        QVERIFY2(f.dialogs.texts(u"error"_s).value(0).contains(u"Rapor.frf"_s),
                 qPrintable(f.dialogs.texts(u"error"_s).join(u'|')));
        // The refusal comes before anything is touched: the tables are still open and no data has
        // been moved aside.
        QVERIFY(f.forms().CariKart1->Table1->Active());
        QVERIFY(QDir(Backup::folderOf(f.dir())).entryList({u"onceki-*"_s}, QDir::Dirs).isEmpty());
    }

    void theGuideFromTheMenuAndTheKeys()
    {
        AppFixture f;
        installGuide();
        QVERIFY(!GuideWindow::folder().isEmpty());
        f.forms().Menuler1->Yardm1->trigger();
        GuideWindow* guide = GuideWindow::instance();
        QVERIFY(guide);
        QVERIFY(guide->isVisible());
        QCOMPARE(guide->currentPage(), u"index"_s);
        // The search goes on to the page that holds the word.
        auto* search = guide->findChild<QLineEdit*>(u"SearchEdit"_s);
        // Shortcuts and focus need an active window, so this comes before Ctrl+F and the focus
        // check.
        QApplication::setActiveWindow(guide);
        QTest::keyClick(guide->browser(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), search);
        QTest::keyClicks(search, u"onceki-"_s);
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(guide->currentPage(), u"yedekler"_s);
        // The match is selected in the page, so the reader sees where the word stands.
        QVERIFY(guide->browser()->textCursor().hasSelection());
        // The test doesn't clear the field, so the earlier text may still stand before this one;
        // the search must fail either way.
        QTest::keyClicks(search, u"zzz-yok"_s);
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(guide->findChild<QLabel*>(u"StatusLabel"_s)->text().contains(u"bulunamadı"_s));
        guide->close();

        // F1's key list links to the window's page, and Shift+F1 opens it.
        QWidget* cards = f.forms().CariKart1;
        QVERIFY(ShortcutTable::of(cards)->listText().contains(u"kilavuz:cari-kartlar"_s));
        f.dialogs.clear();
        cards->show();
        QApplication::setActiveWindow(cards);
        // The recorder notes the link and the test compares that; whether the guide then shows the
        // page is not checked here.
        QTest::keyClick(cards, Qt::Key_F1, Qt::ShiftModifier);
        QCOMPARE(f.dialogs.texts(u"openUrl"_s), QStringList{u"kilavuz:cari-kartlar"_s});

        // "Güncelle" says where updates come from.
        f.dialogs.clear();
        f.forms().Menuler1->Gncelle1->trigger();
        QVERIFY(f.dialogs.texts(u"message"_s).value(0).startsWith(u"Veltra 1."_s));
    }

    void theGuidesPagesAndPictures()
    {
        // Every page there and linked only to pages that are, every picture it shows one the
        // program takes of its real windows, and every picture taken shown.
        const QString folder = GuideWindow::folder();
        QVERIFY(!folder.isEmpty());
        QSet<QString> shown;
        // The target ends at a quote, "#" or ":". So href="yedekler.html#x" gives yedekler.html,
        // and href="#x" doesn't match at all. A link with a scheme gives just the scheme, which
        // then fails as a file that is not there.
        static const QRegularExpression link(u"(href|src)=\"([^\"#:]+)"_s);
        for (const QString& page : GuideWindow::pages()) {
            QFile file(folder + u'/' + page + u".html"_s);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(page));
            const QString html = QString::fromUtf8(file.readAll());
            for (auto it = link.globalMatch(html); it.hasNext();) {
                const auto m = it.next();
                const QString target = m.captured(2);
                if (m.captured(1) == u"src"_s) {
                    // Just the file name is kept, as in resimler/a.png giving a.png, to match the
                    // names the program lists.
                    shown.insert(QFileInfo(target).fileName());
                    continue;
                }
                QVERIFY2(QFileInfo::exists(GuideWindow::folder() + u'/' + target) ||
                             target.startsWith(u"resimler/"_s),
                         qPrintable(page + u": "_s + target));
            }
        }
        const QStringList names = guidePictureNames();
        // Comparing sets checks both directions at once: a picture shown but never taken fails,
        // and so does one taken but shown nowhere. A picture used on several pages counts once.
        QCOMPARE(shown, QSet<QString>(names.begin(), names.end()));

        AppFixture f(false);
        fill(f);
        QTemporaryDir out;
        const QStringList made = takeGuidePictures(f.forms(), out.path());
        QCOMPARE(made.size(), guidePictureNames().size());
        for (const QString& path : made) {
            // A file that cannot be loaded gives a null image of width 0, so the size check
            // catches it along with pictures that are too small.
            const QImage picture(path);
            QVERIFY2(picture.width() > 200 && picture.height() > 150, qPrintable(path));
        }
    }
};

QTEST_MAIN(TestBackups)
#include "test_backups.moc"
