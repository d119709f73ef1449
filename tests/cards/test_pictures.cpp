/*
 * Checks the picture handling of the customer and stock card windows and of the viewer they open.
 * Each test builds its own AppFixture, collects a window's controls through card(), fills the
 * table with addCards() and then works the menu, the image box or the navigator. File choices are
 * queued in app.dialogs before the action that asks for them, and messages are read back from the
 * same object afterwards. Results are checked both in the image box and in the bytes of the Resim
 * field, since either can be right while the other is wrong.
 */
#include <QAction>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QStandardPaths>
#include <QTest>

#include "cards/carikart.h"
#include "cards/resim.h"
#include "cards/stokkart.h"
#include "controls/dbcontrols.h"
#include "controls/dbnavigator.h"
#include "controls/keys.h"
#include "data/table.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

// The test data columns hold these as int, so the rows cast them with int() to give QTest the type
// that QFETCH reads back.
enum Window { Customers, Stock };

/// The picture parts of one card window.
struct Card
{
    Form* window = nullptr;
    Table* table = nullptr;
    DBImage* image = nullptr;
    DBNavigator* navigator = nullptr;
    QMenu* menu = nullptr;
    QAction* add = nullptr;
    QAction* remove = nullptr;
    QAction* show = nullptr;
};

// The two window classes share member names here but are separate types, so each branch names them
// in full. The values must follow the field order of Card: swapping two of the three actions would
// still compile and run the wrong command. A value other than Customers gives the stock window.
Card card(Forms& forms, int window)
{
    if (window == Customers) {
        TCariKart1* w = forms.CariKart1;
        return {w,
                w->Table1,
                w->DBImage1,
                w->DBNavigator1,
                w->PopupMenu1,
                w->ResimEkle1,
                w->ResimSil1,
                w->Gster1};
    }
    TStokKart1* w = forms.StokKart1;
    return {w,
            w->Table1,
            w->DBImage1,
            w->DBNavigator1,
            w->PopupMenu1,
            w->ResimEkle1,
            w->ResimSil1,
            w->Gster1};
}

// The same arguments give the same bytes, so a test can call this again to build its expected
// value. Qt writes an RGB32 image as a 24-bit BMP: 54 bytes of header, then rows padded to four
// bytes. For 30 x 20 that is 54 + 20 * 92 = 1894 bytes.
QByteArray bitmapBytes(int width, int height, QColor colour = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

/// The graphic header some stores put in front of a bitmap.
QByteArray withHeader(const QByteArray& bitmap, qint32 restSize)
{
    QByteArray header(8, '\0');
    header[0] = 1;
    header[3] = 1; // type 0x0100
    // The size goes in low byte first. A 40 x 25 bitmap has 54 + 25 * 120 = 3054 bytes, 0x0BEE,
    // which gives EE 0B 00 00.
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((restSize >> (8 * i)) & 0xff);
    return header + bitmap;
}

// A failure ends the whole run through qFatal, because the QVERIFY macros return without a value
// and cannot be used in a function that returns a path. A short write counts as a failure too. The
// file is closed when the function returns, so the caller can hand the path on at once.
QString writeFile(AppFixture& app, const QString& name, const QByteArray& bytes)
{
    const QString path = app.path(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a picture file");
    return path;
}

// Reads the current record, including a change that has not been posted yet. Tests that want the
// stored value must post, leave the record and come back first.
QByteArray picture(Table* t)
{
    return t->FieldByName(u"Resim"_s)->AsBytes();
}

/// Two stored cards, the first carrying `first` as its picture.
void addCards(Table* t, const QByteArray& first = {})
{
    // K2 never gets a picture. It gives the tests a record to move to, and one on which the image
    // box must be empty.
    for (const QString& kod : {u"K1"_s, u"K2"_s}) {
        t->Append();
        t->FieldByName(u"Kod"_s)->setAsString(kod);
        // An empty `first` is not assigned at all, so the field of K1 stays as Append left it.
        if (kod == u"K1"_s && !first.isEmpty())
            t->FieldByName(u"Resim"_s)->setAsBytes(first);
        t->Post();
    }
    // Posting K2 leaves the cursor there, while the tests expect to start on K1.
    t->First();
}

// Keeps the whole call, where texts() gives only strings, so that caption and icon can be checked
// as well.
QList<RecordingDialogs::Call> callsOf(const RecordingDialogs& d, const QString& kind)
{
    QList<RecordingDialogs::Call> out;
    for (const RecordingDialogs::Call& c : d.calls)
        if (c.kind == kind)
            out << c;
    return out;
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots and sends the standard paths to test locations, which keeps
    // the user's own settings out of the run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Also called by the data functions of other tests that vary nothing but the window.
    void menu_data()
    {
        QTest::addColumn<int>("window");
        QTest::newRow("customer cards") << int(Customers);
        QTest::newRow("stock cards") << int(Stock);
    }
    void menu()
    {
        QFETCH(int, window);
        AppFixture app;
        const Card c = card(app.forms(), window);
        QStringList texts;
        for (const QAction* a : c.menu->actions())
            texts << a->text();
        // Comparing the whole list fixes the order too, and fails on an extra entry; a separator
        // would show up as an empty text.
        QCOMPARE(texts, (QStringList{u"Resim Ekle"_s, u"Resim Sil"_s, u"Göster"_s}));
    }

    // Attaching stores the file's bytes unchanged, shows them at once and leaves the card in
    // edit; the picture reaches the table when the card is posted.
    void attach_data()
    {
        // Four rows stand for eight combinations. Each window still meets both ways of attaching
        // and both starting states, and each way of attaching meets both starting states.
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("byMenu");
        QTest::addColumn<bool>("hadPicture");
        QTest::newRow("customer, double click, empty card") << int(Customers) << false << false;
        QTest::newRow("customer, menu, replaces a picture") << int(Customers) << true << true;
        QTest::newRow("stock, double click, replaces a picture") << int(Stock) << false << true;
        QTest::newRow("stock, menu, empty card") << int(Stock) << true << false;
    }
    void attach()
    {
        QFETCH(int, window);
        QFETCH(bool, byMenu);
        QFETCH(bool, hadPicture);
        AppFixture app;
        const Card c = card(app.forms(), window);
        // The old picture differs from the new one in size and colour, so one left in place cannot
        // pass for the new.
        addCards(c.table, hadPicture ? bitmapBytes(5, 5, Qt::blue) : QByteArray());
        showForm(c.window);

        const QByteArray bytes = bitmapBytes(30, 20);
        // Queued first, because the file is asked for while the action or the double click is
        // being handled.
        app.dialogs.files << writeFile(app, u"a.bmp"_s, bytes);
        if (byMenu)
            c.add->trigger();
        else
            QTest::mouseDClick(c.image, Qt::LeftButton);

        // Nothing is posted yet, so this is the value held by the record in edit.
        QCOMPARE(picture(c.table), bytes);
        QCOMPARE(c.table->state(), Table::dsEdit);
        QVERIFY(!c.image->pixmap().isNull());
        QVERIFY(app.dialogs.texts(u"error"_s).isEmpty());

        c.navigator->button(DBNavigator::nbPost)->click();
        // Going to K2 and back makes the table load K1 again, so the last comparison sees the
        // posted value and not what was left from the edit.
        c.table->Next();
        c.table->First();
        QCOMPARE(picture(c.table), bytes);
    }

    // No file chosen: the message, and the card keeps its picture in edit; also after an
    // earlier attach that chose a file.
    void attachWithoutFile_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("chosenBefore");
        QTest::newRow("customer, first attach") << int(Customers) << false;
        QTest::newRow("customer, after a chosen file") << int(Customers) << true;
        QTest::newRow("stock, first attach") << int(Stock) << false;
        QTest::newRow("stock, after a chosen file") << int(Stock) << true;
    }
    void attachWithoutFile()
    {
        QFETCH(int, window);
        QFETCH(bool, chosenBefore);
        AppFixture app;
        const Card c = card(app.forms(), window);
        const QByteArray old = bitmapBytes(4, 4);
        addCards(c.table, old);
        // The earlier attach uses up its queued file, and Cancel brings back the old picture and
        // the browse state. What remains is a dialog that has had a choice before, which must not
        // be taken for a new one.
        if (chosenBefore) {
            app.dialogs.files << writeFile(app, u"b.bmp"_s, bitmapBytes(7, 7));
            c.add->trigger();
            c.table->Cancel();
        }
        // Forgets the calls of the earlier attach, so that the count below covers only the next
        // one.
        app.dialogs.clear();

        // With no file queued the dialog answers as if it had been cancelled.
        c.add->trigger();

        const auto errors = callsOf(app.dialogs, u"error"_s);
        // Must come before the indexing below: QCOMPARE leaves the test when it fails, so
        // errors[0] is not reached on an empty list.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].caption, u"Dikkat"_s);
        QCOMPARE(errors[0].text, u"Resim Seçilmedi!"_s);
        QCOMPARE(errors[0].icon, RecordingDialogs::Icon::Error);
        // The record goes into edit even though nothing was chosen, and stays there.
        QCOMPARE(c.table->state(), Table::dsEdit);
        QCOMPARE(picture(c.table), old);
    }

    void cancelBringsOldPictureBack_data() { menu_data(); }
    void cancelBringsOldPictureBack()
    {
        QFETCH(int, window);
        AppFixture app;
        const Card c = card(app.forms(), window);
        const QByteArray old = bitmapBytes(4, 4, Qt::green);
        addCards(c.table, old);
        showForm(c.window);
        // Taken as a QImage because QImage compares by pixels, which QPixmap does not offer.
        const QImage oldShown = c.image->pixmap().toImage();
        app.dialogs.files << writeFile(app, u"new.bmp"_s, bitmapBytes(9, 3));
        c.add->trigger();
        // Without this the last check would also pass if the new picture had never been shown.
        QVERIFY(c.image->pixmap().toImage() != oldShown);

        // The navigator's button is used instead of Table::Cancel, so the button's own path is
        // tested, including the redraw of the box.
        c.navigator->button(DBNavigator::nbCancel)->click();

        QCOMPARE(c.table->state(), Table::dsBrowse);
        QCOMPARE(picture(c.table), old);
        QCOMPARE(c.image->pixmap().toImage(), oldShown);
    }

    // One dialog for both windows: each starts from the file last chosen in either.
    void dialogRemembersLastFile()
    {
        AppFixture app;
        const Card customers = card(app.forms(), Customers);
        const Card stock = card(app.forms(), Stock);
        addCards(customers.table);
        addCards(stock.table);
        const QString first = writeFile(app, u"first.bmp"_s, bitmapBytes(2, 2));
        const QString second = writeFile(app, u"second.bmp"_s, bitmapBytes(3, 3));

        app.dialogs.files << first;
        customers.add->trigger();
        app.dialogs.files << second;
        stock.add->trigger();
        stock.add->trigger(); // cancelled: the selection stays
        customers.add->trigger();

        // The recorded text is the file the dialog starts from. The first call has none, the stock
        // window then starts from `first`, and after `second` is chosen both remaining calls start
        // from it, the cancelled one having changed nothing.
        QCOMPARE(app.dialogs.texts(u"openPicture"_s),
                 (QStringList{QString(), first, second, second}));
        // Each table keeps the picture chosen in its own window, although the last attach in each
        // was cancelled.
        QCOMPARE(picture(customers.table), bitmapBytes(2, 2));
        QCOMPARE(picture(stock.table), bitmapBytes(3, 3));
    }

    void unreadableFile_data() { menu_data(); }
    void unreadableFile()
    {
        QFETCH(int, window);
        AppFixture app;
        const Card c = card(app.forms(), window);
        const QByteArray old = bitmapBytes(4, 4);
        addCards(c.table, old);
        // The path is in the fixture's directory but nothing was written there, so the file is
        // chosen and then cannot be opened.
        app.dialogs.files << app.path(u"missing.bmp"_s);

        c.add->trigger();

        const auto errors = callsOf(app.dialogs, u"error"_s);
        QCOMPARE(errors.size(), 1);
        // The caption sets this apart from the case where no file is chosen, which uses "Dikkat".
        QCOMPARE(errors[0].caption, u"Veltra"_s);
        // Only the file name is required of the message; the rest of its wording is left open, and
        // the full text is printed on failure.
        QVERIFY2(errors[0].text.contains(u"missing.bmp"_s), qPrintable(errors[0].text));
        QCOMPARE(c.table->state(), Table::dsEdit);
        QCOMPARE(picture(c.table), old);
    }

    // Content the box cannot show is kept as it is; the box reports it each time it comes to
    // show it.
    void contentThatIsNoBitmap_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QString invalid = u"Bitmap image is not valid."_s;
        const QByteArray bitmap = bitmapBytes(30, 20);
        // The header's height made larger than the rows that follow.
        QByteArray taller = bitmap;
        // In a BMP the height is stored from byte 22, low byte first. 20 becomes 40 by this one
        // byte, so half of the rows it promises are absent.
        taller[22] = char(40);
        // A header of 20000 x 15000 pixels at 24 bits, and nothing after it.
        QByteArray huge = bitmap.left(54);
        // Width is stored from byte 18 and height from byte 22. 20000 is 0x4E20 and goes in as 20
        // 4E 00 00; 15000 is 0x3A98 and goes in as 98 3A 00 00. At four bytes a pixel the picture
        // would take 1,200,000,000 bytes, though the file has only 54, so the size has to be
        // judged from the header.
        for (int i = 0; i < 4; ++i) {
            huge[18 + i] = char((20000 >> (8 * i)) & 0xff);
            huge[22 + i] = char((15000 >> (8 * i)) & 0xff);
        }
        for (int window : {int(Customers), int(Stock)}) {
            const char* const name = window == Customers ? "customer, " : "stock, ";
            // The joined name is a temporary that lives to the end of the statement, which is
            // enough because newRow copies it.
            const auto row = [&](const char* what, const QByteArray& content,
                                 const QString& message) {
                QTest::newRow((QByteArray(name) + what).constData())
                    << window << content << message;
            };
            row("text", "no picture at all\r\n", invalid);
            // 100 bytes are more than one 92-byte row, so the data lacks real pixels and not just
            // padding.
            row("bitmap cut short", bitmap.left(bitmap.size() - 100), invalid);
            row("bitmap cut in its header", bitmap.left(30), invalid);
            row("header with more rows than follow", taller, invalid);
            row("more than 1 GB decoded", huge, u"Resim çok büyük (20000 × 15000)."_s);
        }
    }
    void contentThatIsNoBitmap()
    {
        QFETCH(int, window);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        AppFixture app;
        const Card c = card(app.forms(), window);
        addCards(c.table);
        app.dialogs.files << writeFile(app, u"content.bmp"_s, content);

        c.add->trigger();
        c.table->Post();
        // One report for the attach and none for the Post, which must not make the box report the
        // same content again.
        QCOMPARE(app.dialogs.texts(u"error"_s), QStringList{message});
        QVERIFY(c.image->pixmap().isNull());

        c.table->Next();
        c.table->First();
        // Coming back to K1 adds the second report. K2 has no picture and adds none.
        QCOMPARE(app.dialogs.texts(u"error"_s), (QStringList{message, message}));
        QCOMPARE(picture(c.table), content);
    }

    void remove_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("editing");
        QTest::newRow("customer, browsing") << int(Customers) << false;
        QTest::newRow("customer, in edit") << int(Customers) << true;
        QTest::newRow("stock, browsing") << int(Stock) << false;
        QTest::newRow("stock, in edit") << int(Stock) << true;
    }
    void remove()
    {
        QFETCH(int, window);
        QFETCH(bool, editing);
        AppFixture app;
        const Card c = card(app.forms(), window);
        addCards(c.table, bitmapBytes(6, 6));
        // Removing must work from browse, where it has to start the edit itself, and from an edit
        // already begun.
        if (editing)
            c.table->Edit();

        c.remove->trigger();

        QVERIFY(app.dialogs.texts(u"error"_s).isEmpty());
        QCOMPARE(c.table->state(), Table::dsEdit);
        // Asks for null, meaning no value at all, and asks again below once the record has been
        // posted and loaded anew.
        QVERIFY(c.table->FieldByName(u"Resim"_s)->IsNull());
        QVERIFY(c.image->pixmap().isNull());
        c.table->Post();
        c.table->Next();
        c.table->First();
        QVERIFY(c.table->FieldByName(u"Resim"_s)->IsNull());
    }

    void removeWithoutPicture_data() { menu_data(); }
    void removeWithoutPicture()
    {
        QFETCH(int, window);
        AppFixture app;
        const Card c = card(app.forms(), window);
        c.remove->trigger(); // no card at all
        // Removing on an empty table must not append a record.
        QVERIFY(c.table->IsEmpty());
        addCards(c.table);
        c.remove->trigger();
        // With nothing to remove, the record is not put into edit, unlike in remove().
        QCOMPARE(c.table->state(), Table::dsBrowse);
        // Covers both removals: no message and no question of any kind.
        QVERIFY(app.dialogs.calls.isEmpty());
    }

    // The viewer shows the picture at its own size, header or not; a picture the box cannot
    // show leaves the viewer empty.
    void showSizes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<bool>("shown");
        const QByteArray bitmap = bitmapBytes(40, 25);
        QTest::newRow("bitmap file") << bitmap << QSize(40, 25) << true;
        QTest::newRow("bitmap behind a graphic header")
            << withHeader(bitmap, bitmap.size()) << QSize(40, 25) << true;
        // The header promises 3055 bytes where 3054 follow. It does not fit its content, and the
        // box shows nothing. 81 x 65 is the size expected of the viewer's image before any picture
        // has been in it.
        QTest::newRow("header with a wrong size")
            << withHeader(bitmap, bitmap.size() + 1) << QSize(81, 65) << false;
        QTest::newRow("no picture") << QByteArray() << QSize(81, 65) << false;
    }
    void showSizes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QSize, imageSize);
        QFETCH(bool, shown);
        AppFixture app;
        const Card c = card(app.forms(), Customers);
        addCards(c.table, content);
        TResim1* viewer = app.forms().Resim1;

        c.show->trigger();

        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->Image1->size(), imageSize);
        QCOMPARE(!viewer->Image1->pixmap().isNull(), shown);
        // Called directly so that the check does not depend on the platform activating the window.
        // After it the window is exactly as large as its image.
        viewer->FormActivate();
        QCOMPARE(viewer->size(), imageSize);
        QCOMPARE(viewer->windowTitle(), u"Resim1"_s);
    }

    // The viewer holds a copy: moving on in the customer cards leaves it as it is.
    void viewerKeepsItsCopy()
    {
        AppFixture app;
        const Card c = card(app.forms(), Customers);
        addCards(c.table, bitmapBytes(33, 11));
        TResim1* viewer = app.forms().Resim1;
        c.show->trigger();
        const QImage shown = viewer->Image1->pixmap().toImage();

        // K2 has no picture, so the box empties. A viewer that followed the card would empty with
        // it.
        c.table->Next();

        QVERIFY(c.image->pixmap().isNull());
        QVERIFY(viewer->isVisible());
        QVERIFY(!viewer->isModal());
        QCOMPARE(viewer->Image1->pixmap().toImage(), shown);
    }

    // Shown from a card without a picture, the viewer is empty at the last picture's size.
    void emptyKeepsLastSize()
    {
        AppFixture app;
        const Card c = card(app.forms(), Customers);
        addCards(c.table, bitmapBytes(50, 30));
        TResim1* viewer = app.forms().Resim1;
        c.show->trigger();
        c.table->Next();
        // This is the second show, now from K2. The size must stay at 50 x 30 and not fall back to
        // the 81 x 65 that showSizes() expects of an unused viewer.
        c.show->trigger();

        QVERIFY(viewer->Image1->pixmap().isNull());
        QCOMPARE(viewer->Image1->size(), QSize(50, 30));
    }

    // From the stock cards the viewer is modal, also when it was open on its own from the
    // customer cards.
    void showModalFromStock_data()
    {
        QTest::addColumn<bool>("openFromCustomers");
        QTest::newRow("viewer hidden") << false;
        QTest::newRow("viewer open from the customer cards") << true;
    }
    void showModalFromStock()
    {
        QFETCH(bool, openFromCustomers);
        AppFixture app;
        const Card customers = card(app.forms(), Customers);
        const Card stock = card(app.forms(), Stock);
        // The two pictures differ in size, so the size read during the modal run tells which one
        // the viewer holds.
        addCards(customers.table, bitmapBytes(10, 10));
        addCards(stock.table, bitmapBytes(21, 12));
        TResim1* viewer = app.forms().Resim1;
        if (openFromCustomers)
            customers.show->trigger();
        QSize sizeWhileModal;
        bool modal = false;
        // Runs while the viewer is modal. Its state has to be read here, because by the time
        // trigger() returns the viewer is hidden again.
        app.dialogs.onModal = [&](QWidget* w) {
            modal = w->isModal();
            sizeWhileModal = viewer->Image1->size();
        };

        stock.show->trigger();

        // Just one modal run, also when the customer cards opened the viewer before: that opening
        // is not modal.
        QCOMPARE(app.dialogs.texts(u"runModal"_s), QStringList{u"Resim1"_s});
        QVERIFY(modal);
        QCOMPARE(sizeWhileModal, QSize(21, 12));
        QVERIFY(app.dialogs.texts(u"error"_s).isEmpty());
        QVERIFY(!viewer->isVisible());
    }

    void progressCaption_data()
    {
        QTest::addColumn<QList<int>>("reports");
        QTest::addColumn<QString>("caption");
        QTest::newRow("start") << QList<int>{0} << u"0"_s;
        QTest::newRow("half way") << QList<int>{0, 50} << u"50"_s;
        QTest::newRow("done") << QList<int>{0, 37, 100} << u"100"_s;
    }
    void progressCaption()
    {
        QFETCH(QList<int>, reports);
        QFETCH(QString, caption);
        AppFixture app;
        TResim1* viewer = app.forms().Resim1;
        // Each report replaces the caption, so only the last one counts: 0, 37, 100 leaves "100".
        for (int percent : reports)
            viewer->Image1Progress(percent);
        QCOMPARE(viewer->windowTitle(), caption);
        // A picture copied in afterwards keeps the caption.
        viewer->setPicture(QPixmap::fromImage(QImage(3, 3, QImage::Format_RGB32)));
        QCOMPARE(viewer->windowTitle(), caption);
    }
};

// The class is defined in this source file, so the generated moc code has to be included below it
// or the test will not link.
QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
