/*
 * Drives the data-bound controls with real key and mouse events over tables opened in a temporary
 * directory, and checks three things after a step: the text shown, the value in the field and the
 * state of the cursor. A typical test opens a cursor, puts a DataSource over it, binds controls to
 * the source, shows them in an active window and sends events. RecordingDialogs takes the place of
 * message boxes, so a test can script answers beforehand and count the questions and errors
 * afterwards. The objects are declared in the order directory, cursor, source, window, so that
 * they are destroyed in reverse and a control goes before what it is bound to.
 */
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <sys/mman.h>

#include "controls/datasource.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/dialogs.h"
#include "controls/form.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "data/errors.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace {

/// A fresh data directory with cursors opened on it.
class Data
{
public:
    // The tables are created once, in the constructor, and open() then puts cursors on them. The
    // QTemporaryDir member removes the directory when this object dies, so a Data has to be
    // declared before the cursors opened from it.
    Data() { createDataDirectory(m_dir.path()); }

    // The caller owns the returned cursor. Two calls give two separate Table objects over the same
    // directory, which is how the lookup tests hold customers and invoices side by side.
    std::unique_ptr<Table> open(const QString& name)
    {
        auto t = std::make_unique<Table>();
        t->setDatabaseName(m_dir.path());
        t->setTableName(name);
        t->Open();
        return t;
    }

    // Adds one record per title with the codes C1, C2 and so on, then goes back to the first
    // record. For {"Ak", "Bek"} the cursor stands on C1/Ak as record 1, and tests count their
    // moves from there. An empty list adds nothing and leaves an empty table.
    std::unique_ptr<Table> customers(const QStringList& titles)
    {
        auto t = open(u"CariKart.db"_s);
        int n = 0;
        for (const QString& title : titles) {
            t->Append();
            t->FieldByName(u"Kod"_s)->setAsString(u"C%1"_s.arg(++n));
            t->FieldByName(u"Unvan"_s)->setAsString(title);
            t->Post();
        }
        t->First();
        return t;
    }

private:
    QTemporaryDir m_dir;
};

/// A window to put controls in, shown and active so that focus moves as for the user.
class Window
{
public:
    // The vertical layout stacks the controls in the order they are added. That is also the order
    // in which they become children, so adding order sets the tab order the focus tests rely on.
    Window()
    {
        widget.setLayout(new QVBoxLayout);
        widget.resize(600, 400);
    }
    // The layout makes w a child of the window's widget, which then owns and deletes it. That is
    // why tests write add(new X) and keep the bare pointer without ever deleting it.
    template <typename W> W* add(W* w)
    {
        widget.layout()->addWidget(w);
        return w;
    }
    // Waits until the window is really active, because Qt gives keyboard focus only inside the
    // active window and the focus checks would otherwise fail at random. Returns false when the
    // wait runs out; tests wrap the call in QVERIFY for that reason.
    bool show()
    {
        widget.show();
        widget.activateWindow();
        return QTest::qWaitForWindowActive(&widget);
    }
    QWidget widget;
};

/// A grid in the window over the source.
DBGrid* addGrid(Window& w, DataSource& source)
{
    // The window owns the grid, but the source stays the caller's and is only pointed to. Declare
    // the source before the window, so that the grid is gone first.
    auto* grid = w.add(new DBGrid);
    grid->setDataSource(&source);
    return grid;
}

/// Columns that show the fields as the fields themselves say.
QList<GridColumn> fieldColumns(const QStringList& fields)
{
    // The empty title, width -1 and empty alignment mean "not set here".
    // gridShowsTheCursorsRowsAndFollowsItBothWays checks what that gives: the field name as
    // header, with texts to the left and numbers to the right.
    QList<GridColumn> columns;
    for (const QString& f : fields)
        columns.append({f, {}, -1, {}, {}, false});
    return columns;
}

/// Form keeps the registry only to hand it on; its hooks are what is tested here. The registry
/// handed over lies on memory the process may not read, so a window that reads it after all
/// stops the test with a segmentation fault at that read, not with a quiet null window.
Forms& noForms()
{
    // A local static, so the page is mapped on the first call and shared by the later ones. mmap
    // rounds the length up to whole pages and returns a page-aligned address, and PROT_NONE makes
    // a read or a write fault at once.
    static void* const unreadable = [] {
        void* page = mmap(nullptr, sizeof(Forms), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            qFatal("noForms: no unreadable page could be mapped");
        return page;
    }();
    // No Forms object is ever constructed here. Binding the reference touches no memory, so a Form
    // may store it and pass it on, but a first access through it ends the process.
    return *static_cast<Forms*>(unreadable);
}

// Replaces the three hooks with counters, so a test can tell not just that a hook ran but how
// often. The hooks do nothing else, which keeps a count equal to the number of calls made by the
// base class.
class CountingForm final : public Form
{
public:
    CountingForm()
        : Form(noForms())
    {}
    void FormShow() override { ++shows; }
    void FormActivate() override { ++activations; }
    void FormClose() override { ++closes; }
    int shows = 0;
    int activations = 0;
    int closes = 0;
};

// Gives the bytes of a 4 by 3 bitmap file in one colour, as a picture field would hold them.
// QBuffer writes straight into the array, so it is complete once save returns. The odd size lets a
// test tell this picture from a swapped or default one.
QByteArray bitmapBytes(const QColor& colour)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

/// Types text one key at a time, Turkish letters included.
void typeText(QWidget* w, const QString& text)
{
    // keyClick with a char covers only ASCII, so a code of 128 or more is sent as a key event
    // without a known key, carrying the letter as its text. In "ın" the ı (305) goes the second
    // way and the n (110) the first.
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Counts the clearly red pixels of a cell. The thresholds leave out grey, black and white, as well
// as the palest edge pixels of smoothed text, so a count of 0 means no red text. QRect's bottom()
// and right() lie inside the rectangle, hence the <= in both loops.
int redPixels(const QImage& image, const QRect& rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 100 && c.blue() < 100)
                ++n;
        }
    }
    return n;
}

} // namespace

// Qt Test runs the private slots in order, with init() before and cleanup() after a test function
// or one row of its data. A slot named like a test plus _data fills the table whose columns the
// test reads back with QFETCH; the column names and types must match on both sides.
class TestControls : public QObject
{
    Q_OBJECT

private:
    // Holds what the controls asked or reported during the current test, and the answers they are
    // to get. Controls reach it through Dialogs::current(), so a test reads it directly after
    // sending its events.
    RecordingDialogs dialogs;

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points the standard paths at separate test locations, so a run leaves the
        // user's own settings and data alone.
        QStandardPaths::setTestModeEnabled(true);
        // The expected texts are written for Turkish number format, with a comma for decimals and
        // a dot for thousands, as in 1.234,50. It has to be the default before a control formats
        // its first value.
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    }

    // The recorder is overwritten in place, which clears calls, answers, files and the onModal
    // hook of the test before. Without this, the checks on dialogs.calls.size() and calls[0] would
    // see older entries.
    void init()
    {
        dialogs = RecordingDialogs();
        Dialogs::install(&dialogs);
    }

    // Uninstalls the recorder also when a check has failed and left the test early, so no later
    // code keeps a pointer to this object's member.
    void cleanup() { Dialogs::install(nullptr); }

    // --- messages and the default error display -------------------------------------------

    void errorDisplayAddsAFullStopAfterLettersAndDigits_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << u"Key violation"_s << u"Key violation."_s;
        QTest::newRow("digit") << u"Kayıt 12"_s << u"Kayıt 12."_s;
        QTest::newRow("Turkish letter")
            << u"Dosya açılamadı: Kalems.db İ"_s << u"Dosya açılamadı: Kalems.db İ."_s;
        QTest::newRow("quote") << u"'abc' is not a valid floating point value"_s
                               << u"'abc' is not a valid floating point value."_s;
        // The last character alone decides. These rows lie around the code of the full stop, 46: a
        // slash (47) gets a stop added, while a minus (45), a closing parenthesis (41), an
        // exclamation mark (33) and a blank (32) stay as they are. An empty message has no last
        // character and stays empty.
        QTest::newRow("slash sorts after the stop") << u"a/"_s << u"a/."_s;
        QTest::newRow("exclamation") << u"Hata!"_s << u"Hata!"_s;
        QTest::newRow("parenthesis") << u"a)"_s << u"a)"_s;
        QTest::newRow("stop itself") << u"Bitti."_s << u"Bitti."_s;
        QTest::newRow("minus") << u"a-"_s << u"a-"_s;
        QTest::newRow("blank") << u"a "_s << u"a "_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void errorDisplayAddsAFullStopAfterLettersAndDigits()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorDisplayText(message), shown);
        showError(message);
        // Counts one call for the empty message too: showError opens its dialog even when there is
        // no text to show. The text is checked twice, once from errorDisplayText and once as the
        // dialog got it.
        QCOMPARE(dialogs.calls.size(), 1);
        QCOMPARE(dialogs.calls[0].kind, u"error"_s);
        QCOMPARE(dialogs.calls[0].caption, u"Veltra"_s);
        QCOMPARE(dialogs.calls[0].text, shown);
    }

    void guardedStopsAtTheFailingStep_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("engine error") << 0 << u"Key violation."_s;
        QTest::newRow("conversion error") << 1 << u"'x' is not a valid integer value."_s;
        QTest::newRow("standard exception") << 2 << u"bad thing."_s;
        QTest::newRow("anything else") << 3 << u"An unexpected error occurred."_s;
    }

    // A throw leaves the step list at "first", makes guarded return false and shows one error. The
    // four kinds differ in where the text comes from: the program's own two error types, what() of
    // a standard exception, and a fixed sentence for the rest.
    void guardedStopsAtTheFailingStep()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QStringList steps;
        const bool ok = guarded([&] {
            steps << u"first"_s;
            switch (kind) {
            case 0:
                throw EngineError(u"Key violation"_s);
            case 1:
                throw ConvertError(u"'x' is not a valid integer value"_s);
            case 2:
                throw std::runtime_error("bad thing");
            default:
                // An int has no message and no common base with the other three, so it reaches the
                // last resort. The expected text is then the fixed sentence, not something made
                // from 42.
                throw 42;
            }
            steps << u"second"_s;
        });
        QVERIFY(!ok);
        QCOMPARE(steps, QStringList{u"first"_s});
        QCOMPARE(dialogs.texts(u"error"_s), QStringList{shown});
        QCOMPARE(dialogs.calls[0].caption, u"Veltra"_s);
        // The program goes on: the next handler runs and shows nothing.
        QVERIFY(guarded([&] { steps << u"next"_s; }));
        QCOMPARE(dialogs.calls.size(), 1);
    }

    // guard turns a handler into a slot. Here it wraps one that takes the signal's text, one that
    // takes nothing and one that throws. Qt calls the slots in the order they were connected, so a
    // single setText gives "abc", then "none", then one error dialog. The exception must end
    // inside guard, since Qt does not support one passing through signal delivery.
    void guardTakesTheSignalsArgumentsOrNone()
    {
        QLineEdit edit;
        QStringList heard;
        QObject::connect(&edit, &QLineEdit::textChanged, &edit,
                         guard([&](const QString& text) { heard << text; }));
        QObject::connect(&edit, &QLineEdit::textChanged, &edit, guard([&] { heard << u"none"_s; }));
        QObject::connect(&edit, &QLineEdit::textChanged, &edit,
                         guard([] { throw EngineError(u"Key violation"_s); }));
        edit.setText(u"abc"_s);
        QCOMPARE(heard, (QStringList{u"abc"_s, u"none"_s}));
        QCOMPARE(dialogs.texts(u"error"_s), QStringList{u"Key violation."_s});
    }

    void currentDialogsAreTheRealOnesUnlessInstalled()
    {
        QCOMPARE(&Dialogs::current(), &dialogs);
        Dialogs::install(nullptr);
        // Only the type is checked, because calling a method on the real dialogs would open a
        // window and wait for a user.
        QVERIFY(dynamic_cast<QtDialogs*>(&Dialogs::current()));
        // Puts the recorder back, so the test ends in the state init() set up.
        Dialogs::install(&dialogs);
    }

    void recordingDialogsAnswerFromTheScript()
    {
        // Answers are used up in order over the different questions: yesNo takes No, the first
        // okCancel takes Cancel, and the second finds the list empty and gets Ok. The file list
        // works alike, with an empty name once it has run out. A test that scripts too few answers
        // therefore goes on instead of stopping.
        dialogs.answers = {Dialogs::Answer::No, Dialogs::Answer::Cancel};
        dialogs.files = {u"/tmp/a.bmp"_s};
        QCOMPARE(
            Dialogs::current().yesNo(u"Silmek istediğinize eminmisiniz?"_s, Dialogs::Icon::None),
            Dialogs::Answer::No);
        QCOMPARE(Dialogs::current().okCancel(u"Delete record?"_s), Dialogs::Answer::Cancel);
        QCOMPARE(Dialogs::current().okCancel(u"Delete record?"_s), Dialogs::Answer::Ok);
        QCOMPARE(Dialogs::current().openPicture(nullptr, QString()), u"/tmp/a.bmp"_s);
        QCOMPARE(Dialogs::current().openPicture(nullptr, QString()), QString());
        // The yesNo call above passes no caption, so this checks the default one.
        QCOMPARE(dialogs.calls[0].caption, u"Dikkat!"_s);
        QCOMPARE(dialogs.texts(u"okCancel"_s).size(), 2);
    }

    // --- keys and windows -------------------------------------------------------------------

    void typedCharGivesTheCodesHandlersSee_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        // typedChar reduces a key event to the one character an OnKeyPress handler gets. Both
        // Enter keys give 13, so handlers need a single comparison. The code 0 means that no
        // character was typed.
        QTest::newRow("return") << int(Qt::Key_Return) << u"\r"_s << 13;
        QTest::newRow("enter pad") << int(Qt::Key_Enter) << u"\r"_s << 13;
        QTest::newRow("escape") << int(Qt::Key_Escape) << u"\x1b"_s << 27;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << u"\b"_s << 8;
        QTest::newRow("letter") << int(Qt::Key_A) << u"a"_s << int('a');
        QTest::newRow("Turkish letter") << int(Qt::Key_unknown) << u"ş"_s << int(u'ş');
        QTest::newRow("arrow") << int(Qt::Key_Down) << QString() << 0;
        // Delete carries the text 0x7f, yet must give 0. The key therefore has to be looked at as
        // well as the text, or handlers would take Delete for a typed character.
        QTest::newRow("delete") << int(Qt::Key_Delete) << u"\x7f"_s << 0;
    }

    void typedCharGivesTheCodesHandlersSee()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, code);
        QCOMPARE(int(typedChar(key, text).unicode()), code);
    }

    // The six controls are made so that a step has something to skip. From first it passes the
    // hidden and the disabled edit to reach combo, then passes noTab, which takes focus by click
    // only, to reach last, and from last it wraps round to first. With the editable combo the
    // focus must be on the combo itself, not on the edit inside it.
    void focusNextControlFollowsTheTabOrder()
    {
        Window w;
        auto* first = w.add(new QLineEdit);
        auto* hidden = w.add(new QLineEdit);
        auto* disabled = w.add(new QLineEdit);
        auto* combo = w.add(new QComboBox);
        combo->setEditable(true);
        auto* noTab = w.add(new QLineEdit);
        auto* last = w.add(new QLineEdit);
        noTab->setFocusPolicy(Qt::ClickFocus);
        QVERIFY(w.show());
        hidden->hide();
        disabled->setEnabled(false);
        first->setFocus();
        focusNextControl(first);
        QCOMPARE(QApplication::focusWidget(), combo);
        focusNextControl(combo);
        QCOMPARE(QApplication::focusWidget(), last);
        focusNextControl(last);
        QCOMPARE(QApplication::focusWidget(), first);
    }

    void aVisibleWindowCannotBeMadeModal()
    {
        QWidget window;
        window.setObjectName(u"Birimler"_s);
        bool wasModal = false;
        // The recorder calls this in place of a blocking modal loop. It is the one moment at which
        // the window is both visible and modal; when showModalForm returns, the window is hidden
        // and non-modal again, so the check has to be made in here.
        dialogs.onModal = [&](QWidget* w) {
            wasModal = w->isVisible() && w->windowModality() == Qt::ApplicationModal;
        };
        showModalForm(&window);
        QVERIFY(wasModal);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.windowModality(), Qt::NonModal);
        QCOMPARE(dialogs.texts(u"runModal"_s), QStringList{u"Birimler"_s});

        // Now the window is already open. showModalForm must throw before it starts the modal run,
        // which the unchanged count of one runModal entry at the end confirms.
        window.show();
        try {
            showModalForm(&window);
            QFAIL("a visible window was made modal");
        } catch (const VeltraError& e) {
            QCOMPARE(e.message(), u"Cannot make a visible window modal"_s);
        }
        QCOMPARE(dialogs.texts(u"runModal"_s).size(), 1);
    }

    void formHooksRunOnShowActivateAndClose()
    {
        CountingForm form;
        form.setFixedClientSize(320, 200);
        form.centre();
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.size(), QSize(320, 200));
        showForm(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(form.shows, 1);
        // Activations are checked from below only, while shows must match exactly, since it is the
        // window system that decides when activation is delivered.
        QVERIFY(form.activations >= 1);
        const QPoint middle = form.screen()->availableGeometry().center();
        // The allowed distance of 2 is the sum of the x and y offsets. It leaves room for halves
        // lost in whole-pixel centres, such as when the frame or the screen has an odd number of
        // pixels.
        QVERIFY((form.frameGeometry().center() - middle).manhattanLength() <= 2);
        showForm(&form); // already visible: only comes to the front
        QCOMPARE(form.shows, 1);
        QVERIFY(form.close());
        QCOMPARE(form.closes, 1);
        QVERIFY(!form.isVisible());
        // Closing must only hide the form. The tests keep forms on the stack, where deletion on
        // close would free memory that was never allocated, and the same form is shown again
        // below.
        QVERIFY(!form.testAttribute(Qt::WA_DeleteOnClose));
        form.move(10, 10);
        showForm(&form);
        QCOMPARE(form.shows, 2);
        QCOMPARE(form.pos(), QPoint(10, 10)); // centred once, before the first show
    }

    void activationCountsOnlySwitchesBetweenTheProgramsWindows()
    {
        CountingForm register_;
        CountingForm entry;
        showForm(&register_);
        QVERIFY(QTest::qWaitForWindowActive(&register_));
        showForm(&entry);
        QVERIFY(QTest::qWaitForWindowActive(&entry));
        // Taken after both forms have been active, so the checks compare with this value and do
        // not depend on how many activations the opening brought.
        const int before = register_.activations;
        register_.activateWindow(); // back from another of our windows
        QVERIFY(QTest::qWaitForWindowActive(&register_));
        QCOMPARE(register_.activations, before + 1);
        // Away to a message box or another program and back: no new activation.
        QWidget box;
        // A plain QWidget, not a Form, plays the message box. Coming back from entry, which is a
        // Form, adds one activation; coming back from this one must add none.
        box.show();
        box.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        register_.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&register_));
        QCOMPARE(register_.activations, before + 1);
    }

    // --- DBEdit -----------------------------------------------------------------------------

    void dbEditShowsTheDisplayFormatAndEditsInTheEditFormat_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("browsing");
        QTest::addColumn<QString>("editing");
        // Takes the value as set, the text without focus and the text with focus. The amount
        // 1234,5 is shown as 1.234,50 but edited as 1234,5, so the user does not have to work
        // round thousands separators. Zero is shown as ,00 and edited as 0, while the invoice
        // number keeps its leading zeros in both.
        QTest::newRow("amount") << u"Toplam"_s << u"1234,5"_s << u"1.234,50"_s << u"1234,5"_s;
        QTest::newRow("zero amount") << u"Alinan"_s << u"0"_s << u",00"_s << u"0"_s;
        QTest::newRow("invoice number") << u"FisNo"_s << u"7"_s << u"000007"_s << u"000007"_s;
        QTest::newRow("date") << u"Tarih"_s << u"21.12.2026"_s << u"21.12.2026"_s
                              << u"21.12.2026"_s;
        QTest::newRow("text") << u"Unvan"_s << u"Ak Ltd"_s << u"Ak Ltd"_s << u"Ak Ltd"_s;
    }

    void dbEditShowsTheDisplayFormatAndEditsInTheEditFormat()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, browsing);
        QFETCH(QString, editing);
        Data data;
        auto invoices = data.open(u"Fatura.db"_s);
        invoices->Append();
        invoices->FieldByName(field)->setAsString(value);
        // The other rows still need an invoice number before Post. The FisNo row is left out so
        // that its 7 is not overwritten.
        if (field != u"FisNo"_s)
            invoices->FieldByName(u"FisNo"_s)->setAsFloat(1);
        invoices->Post();
        DataSource source;
        source.setDataSet(invoices.get());
        Window w;
        auto* other = w.add(new QLineEdit);
        auto* edit = w.add(new DBEdit);
        edit->setDataSource(&source);
        edit->setDataField(field);
        QVERIFY(w.show());
        // Showing the window may put the focus on a control by itself, so it is moved away
        // explicitly before the browsing text is read.
        other->setFocus();
        QCOMPARE(edit->text(), browsing);
        edit->setFocus();
        QCOMPARE(edit->text(), editing);
        other->setFocus();
        QCOMPARE(edit->text(), browsing);
        // Switching between the two formats changes the text of the edit. That must not count as
        // typing, so the record stays in browse state after the visit.
        QCOMPARE(invoices->state(), Table::dsBrowse);
        QVERIFY(dialogs.calls.isEmpty());
    }

    void typingPutsTheRecordIntoEditAndStoresAsItGoes()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* edit = w.add(new DBEdit);
        auto* twin = w.add(new DBEdit);
        for (DBEdit* e : {edit, twin}) {
            e->setDataSource(&source);
            e->setDataField(u"Unvan"_s);
        }
        QVERIFY(w.show());
        edit->setFocus();
        // Puts the caret behind "Ak" without a selection, so that "ın" is added and gives "Akın".
        // A selection left over from taking the focus would be replaced instead.
        edit->end(false);
        typeText(edit, u"ın"_s);
        QCOMPARE(customers->state(), Table::dsEdit);
        QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Akın"_s);
        QCOMPARE(twin->text(), u"Akın"_s); // other controls see it at once
        customers->Next();                 // a move stores the changed record
        QCOMPARE(twin->text(), u"Bek"_s);
        customers->First();
        QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Akın"_s);
    }

    void typingIntoAnEmptyCursorStartsARecord()
    {
        Data data;
        auto customers = data.open(u"CariKart.db"_s);
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* edit = w.add(new DBEdit);
        edit->setDataSource(&source);
        edit->setDataField(u"Kod"_s);
        QVERIFY(w.show());
        edit->setFocus();
        QTest::keyClicks(edit, u"K1"_s);
        // With no record to edit, the first key has to append one, so the state is dsInsert and
        // not dsEdit. The value is in the field before anything is posted.
        QCOMPARE(customers->state(), Table::dsInsert);
        QCOMPARE(customers->FieldByName(u"Kod"_s)->AsString(), u"K1"_s);
    }

    // Covers two reasons to refuse: edit is set read-only itself, while counter is an ordinary
    // edit whose field Id does not take typing. Backspace is tried too, because deleting text
    // reaches the control by another way than inserting it.
    void readOnlyEditNeverEdits()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* edit = w.add(new DBEdit);
        auto* counter = w.add(new DBEdit);
        edit->setDataSource(&source);
        edit->setDataField(u"Unvan"_s);
        edit->setReadOnly(true);
        counter->setDataSource(&source);
        counter->setDataField(u"Id"_s);
        QVERIFY(w.show());
        for (DBEdit* e : {edit, counter}) {
            e->setFocus();
            QTest::keyClicks(e, u"9x"_s);
            QTest::keyClick(e, Qt::Key_Backspace);
            QCOMPARE(customers->state(), Table::dsBrowse);
        }
        QCOMPARE(edit->text(), u"Ak"_s);
    }

    void aNumberThatDoesNotReadIsRefusedWhenTheEditIsLeft_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("enter") << u"enter"_s;
        QTest::newRow("tab") << u"tab"_s;
        QTest::newRow("back tab") << u"backtab"_s;
        QTest::newRow("click elsewhere") << u"click"_s;
        QTest::newRow("focus moved by the program") << u"program"_s;
    }

    // The field starts at 250 and the edit is left with "12a" in five ways. The same must hold
    // after each of them: one error, focus back in the edit, the text untouched and 250 still in
    // the field. A new way of leaving needs a row in the data and a branch here.
    void aNumberThatDoesNotReadIsRefusedWhenTheEditIsLeft()
    {
        QFETCH(QString, leave);
        Data data;
        auto customers = data.customers({u"Ak"_s});
        customers->Edit();
        customers->FieldByName(u"Risk"_s)->setAsFloat(250);
        customers->Post();
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        w.add(new QLineEdit); // back tab has somewhere to go
        auto* edit = w.add(new DBEdit);
        auto* next = w.add(new QLineEdit);
        QStringList enterSeen;
        // Moves on at Enter, as an entry window would. If Enter reached this handler while the
        // text is bad, the focus would change and enterSeen would not be empty, so both checks
        // below would notice it.
        edit->OnKeyPress = [&](QWidget* sender, QChar& key) {
            if (key == QChar(13))
                focusNextControl(sender);
            enterSeen << QString(key);
        };
        edit->setDataSource(&source);
        edit->setDataField(u"Risk"_s);
        QVERIFY(w.show());
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, u"12a"_s);
        // No readable beginning ("12") is ever in the field: it holds what it held before.
        QCOMPARE(customers->FieldByName(u"Risk"_s)->AsFloat(), 250.0);
        QVERIFY(dialogs.calls.isEmpty());
        // Drops the typed characters 1, 2 and a, so that anything found later was caused by
        // leaving.
        enterSeen.clear();
        if (leave == u"enter"_s)
            QTest::keyClick(edit, Qt::Key_Return);
        else if (leave == u"tab"_s)
            QTest::keyClick(edit, Qt::Key_Tab);
        else if (leave == u"backtab"_s)
            QTest::keyClick(edit, Qt::Key_Backtab);
        else if (leave == u"click"_s)
            QTest::mouseClick(next, Qt::LeftButton);
        else
            next->setFocus();
        QCOMPARE(dialogs.texts(u"error"_s),
                 QStringList{u"'12a' is not a valid floating point value."_s});
        QCOMPARE(QApplication::focusWidget(), edit);
        QCOMPARE(edit->text(), u"12a"_s);
        QVERIFY(enterSeen.isEmpty()); // the window's Enter handling never ran
        QCOMPARE(customers->state(), Table::dsEdit);
        QCOMPARE(customers->FieldByName(u"Risk"_s)->AsFloat(), 250.0);
        // The edit keeps the bare reason, and the full stop appears only in the dialog text above.
        QCOMPARE(edit->textError(), u"'12a' is not a valid floating point value"_s);

        // Put right, the text goes in and the edit may be left.
        QTest::keyClick(edit, Qt::Key_Backspace);
        // With the "a" removed, "12" reads as a number and goes into the field at once, without
        // leaving the edit. The stored reason is cleared in the same step, which is what lets the
        // focus go below.
        QCOMPARE(customers->FieldByName(u"Risk"_s)->AsFloat(), 12.0);
        QVERIFY(edit->textError().isEmpty());
        next->setFocus();
        QCOMPARE(QApplication::focusWidget(), next);
        QCOMPARE(dialogs.texts(u"error"_s).size(), 1);
    }

    void editMasksBecomeQtInputMasks_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("qt");
        // In the source mask 9 is an optional digit and 0 a required one; Qt uses the two the
        // other way round, so they are swapped. The slash becomes the dot of Turkish dates, the
        // leading ! is dropped, and of the parts after the semicolons only the blank character
        // stays: !99/99/0000;1;_ gives 00.00.9999;_.
        QTest::newRow("date") << u"!99/99/0000;1;_"_s << u"00.00.9999;_"_s;
        QTest::newRow("telephone") << u"!\\ 9(999\\)000-0000;1;_"_s << u" 0(000)999-9999;_"_s;
        QTest::newRow("letters and case") << u">LL<ll;0; "_s << u">AA<aa; "_s;
        // A backslash makes the next character a literal. It must stay where that character has a
        // meaning in a Qt mask, as A does, and goes where it has none, as with the blank and the
        // parenthesis of the telephone row. A mask without further parts gets _ as its blank
        // character.
        QTest::newRow("literal command letter") << u"\\A-00"_s << u"\\A-99;_"_s;
        QTest::newRow("none") << QString() << QString();
    }

    void editMasksBecomeQtInputMasks()
    {
        QFETCH(QString, mask);
        QFETCH(QString, qt);
        QCOMPARE(DBEdit::qtInputMask(mask), qt);
    }

    void maskedEditsStoreTheirLiterals_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("telephone")
            << u"CariKart.db"_s << u"Telefon"_s << u"05551234567"_s << u" 0(555)123-4567"_s;
        // Only digits are typed, yet the stored text has the mask's own characters in it: 21122026
        // becomes 21.12.2026, and the telephone number gets its leading blank, parentheses and
        // dash.
        QTest::newRow("date") << u"Fatura.db"_s << u"Tarih"_s << u"21122026"_s << u"21.12.2026"_s;
    }

    void maskedEditsStoreTheirLiterals()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Data data;
        auto t = data.open(table);
        DataSource source;
        source.setDataSet(t.get());
        Window w;
        auto* edit = w.add(new DBEdit);
        auto* next = w.add(new QLineEdit);
        edit->setDataSource(&source);
        edit->setDataField(field);
        QVERIFY(w.show());
        edit->setFocus();
        // The mask is in place only while the edit has the focus, so this check must come after
        // setFocus.
        QVERIFY(!edit->inputMask().isEmpty());
        // Typing fills a mask from the caret on. Starting anywhere but at the first position would
        // leave gaps and lose the last digits.
        edit->home(false);
        QTest::keyClicks(edit, typed);
        next->setFocus();
        QVERIFY2(dialogs.calls.isEmpty(), qPrintable(dialogs.texts(u"error"_s).join(u'|')));
        QCOMPARE(t->FieldByName(field)->AsString(), stored);
        QCOMPARE(edit->inputMask(), QString()); // browsing shows the plain text
        QCOMPARE(edit->text(), stored);

        // Wiping every position of the mask blanks the field.
        edit->setFocus();
        // The literals cannot be deleted, so the text of the edit is not empty after this. On
        // leaving, a mask with no position filled must be stored as null and not as its bare dots
        // or parentheses.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        next->setFocus();
        QVERIFY(t->FieldByName(field)->IsNull());
    }

    // The edit takes the limit 10 from the field when it is bound. A limit set on the edit wins
    // even when it is larger than the field's, as with 15 here. No window is needed, as no event
    // is sent.
    void maxLengthIsTheFieldSizeUnlessSet()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        DBEdit edit;
        edit.setDataSource(&source);
        edit.setDataField(u"Kod"_s);
        QCOMPARE(edit.maxLength(), 10);
        edit.setMaxLength(15);
        QCOMPARE(edit.maxLength(), 15);
    }

    void keyPressRunsBeforeTheEditAndMaySwallow()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* edit = w.add(new DBEdit);
        auto* next = w.add(new QLineEdit);
        edit->setDataSource(&source);
        edit->setDataField(u"Yetkili"_s);
        QString seenByHandler;
        // The key is passed by reference, and setting it to 0 swallows it. The handler notes the
        // key before changing it, so seenByHandler has the x that never reaches the text: "axb" is
        // seen and "ab" is shown. At 13 it moves the focus, and leaving keeps the text in the
        // field.
        edit->OnKeyPress = [&](QWidget* sender, QChar& key) {
            seenByHandler += key;
            if (key == u'x')
                key = QChar(0);
            if (key == QChar(13))
                focusNextControl(sender);
        };
        QVERIFY(w.show());
        edit->setFocus();
        QTest::keyClicks(edit, u"axb"_s);
        QCOMPARE(edit->text(), u"ab"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(seenByHandler, u"axb\r"_s);
        QCOMPARE(QApplication::focusWidget(), next);
        QCOMPARE(customers->FieldByName(u"Yetkili"_s)->AsString(), u"ab"_s);

        // A swallowed key does not put the record into edit.
        customers->Post();
        // Post has brought the record back to browse state, so an x that got past the handler
        // would show up as dsEdit.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_X);
        QCOMPARE(customers->state(), Table::dsBrowse);
    }

    // --- memo, combo box, picture ---------------------------------------------------------------

    void memoTypesIntoItsFieldAndEnterMayBeSwallowed()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* memo = w.add(new DBMemo);
        memo->setDataSource(&source);
        memo->setDataField(u"Adres"_s);
        // Switches the handler between the two cases within one test. A swallowed Enter leaves
        // "Cad." as it is, and one let through becomes a single line feed in the field.
        bool swallow = true;
        memo->OnKeyPress = [&](QWidget*, QChar& key) {
            if (key == QChar(13) && swallow)
                key = QChar(0);
        };
        QVERIFY(w.show());
        memo->setFocus();
        QTest::keyClicks(memo, u"Cad."_s);
        QCOMPARE(customers->state(), Table::dsEdit);
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(customers->FieldByName(u"Adres"_s)->AsString(), u"Cad."_s);
        swallow = false;
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, u"No 5"_s);
        QCOMPARE(customers->FieldByName(u"Adres"_s)->AsString(), u"Cad.\nNo 5"_s);
        // The address was empty before the typing. Cancelling the record must therefore empty the
        // memo too, which shows that it follows the field and does not just write to it.
        customers->Cancel();
        QCOMPARE(memo->toPlainText(), QString());
    }

    void comboBoxStoresThePickedOrTypedText()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* combo = w.add(new DBComboBox);
        combo->setDataSource(&source);
        combo->setDataField(u"FiyatTipi"_s);
        combo->addItems({u"1. Fiyat"_s, u"2. Fiyat"_s, u"3. Fiyat"_s});
        // Items alone do not change what the field holds.
        QCOMPARE(combo->currentText(), QString());
        QCOMPARE(customers->state(), Table::dsBrowse);
        QVERIFY(w.show());
        combo->setFocus();
        // On the closed list an arrow picks nothing; from the open one Enter picks.
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(customers->state(), Table::dsBrowse);
        // F4 opens the list. The popup may take some turns of the event loop to appear, hence the
        // QTRY check, and the next key goes to the list's view because that is what handles keys
        // while it is open.
        QTest::keyClick(combo, Qt::Key_F4);
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), Qt::Key_Return);
        QCOMPARE(customers->state(), Table::dsEdit);
        QCOMPARE(customers->FieldByName(u"FiyatTipi"_s)->AsString(), u"1. Fiyat"_s);
        // Selects the picked text so that typing replaces it. Besides picking, free text must
        // reach the field, and the count below checks that "Özel" was not added to the list as a
        // fourth item.
        combo->lineEdit()->selectAll();
        typeText(combo, u"Özel"_s);
        QCOMPARE(customers->FieldByName(u"FiyatTipi"_s)->AsString(), u"Özel"_s);
        QCOMPARE(combo->count(), 3);
    }

    void pictureOfSkipsTheGraphicHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("picture");
        const QByteArray bitmap = bitmapBytes(Qt::blue);
        QByteArray header(8, '\0');
        header[0] = 1;
        header[3] = 1;
        // The second half of the header holds the bitmap's length, lowest byte first: a length of
        // 310 is 0x136 and gives the bytes 36 01 00 00. pictureOf must find the same picture with
        // and without these eight bytes in front.
        const quint32 size = quint32(bitmap.size());
        for (int i = 0; i < 4; ++i)
            header[4 + i] = char((size >> (8 * i)) & 0xff);
        QTest::newRow("plain bitmap") << bitmap << true;
        QTest::newRow("with graphic header") << header + bitmap << true;
        // At twelve bytes this is longer than the header, so it has to be turned down for its
        // content and not merely for being short.
        QTest::newRow("not a picture") << QByteArray("hello, world") << false;
        QTest::newRow("blank") << QByteArray() << false;
    }

    void pictureOfSkipsTheGraphicHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, picture);
        const QPixmap p = DBImage::pictureOf(bytes);
        QCOMPARE(!p.isNull(), picture);
        if (picture) {
            // Size and colour are checked besides "not null", because a picture read from a wrong
            // offset could still load but would not come out 4 by 3 and blue.
            QCOMPARE(p.size(), QSize(4, 3));
            QCOMPARE(p.toImage().pixelColor(1, 1), QColor(Qt::blue));
        }
    }

    void pictureOfShowsLargeBitmapsUpToOneGigabyte_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("error");
        // 288 MB decoded: beyond the reader's default limit of 128 MB, well within 1 GB.
        QTest::newRow("9000 x 8000") << 9000 << 8000 << QString();
        // At four bytes a pixel this would take 16385 × 16384 × 4 = 1,073,807,360 bytes, just
        // 65,536 more than 1 GB (1,073,741,824). One column fewer would fit exactly, so the row
        // tests the limit from close by.
        QTest::newRow("16385 x 16384") << 16385 << 16384 << u"Resim çok büyük (16385 × 16384)."_s;
    }

    void pictureOfShowsLargeBitmapsUpToOneGigabyte()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, error);
        // A 24-bit bitmap written by hand, every pixel black: building it as an image first
        // would only take the memory twice.
        const qint64 stride = (qint64(width) * 3 + 3) / 4 * 4;
        // Bitmap rows are padded to a multiple of four bytes: 16385 pixels need 49155 bytes and
        // take 49156, while 9000 need 27000 and get no padding. The refused picture is given no
        // pixels at all, since its size in the header must be enough to refuse it before decoding.
        const qint64 pixels = error.isEmpty() ? stride * height : 0;
        QByteArray bytes(54, '\0');
        // Writes a number lowest byte first, as the bitmap format wants it, so the result does not
        // depend on the machine. put(10, 54, 4) gives 36 00 00 00, the offset at which the pixels
        // begin, right behind the two headers of 14 and 40 bytes.
        const auto put = [&bytes](int at, quint32 value, int size) {
            for (int i = 0; i < size; ++i)
                bytes[at + i] = char((value >> (8 * i)) & 0xff);
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put(2, quint32(54 + pixels), 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, quint32(width), 4);
        put(22, quint32(height), 4);
        put(26, 1, 2);
        put(28, 24, 2);
        bytes.append(QByteArray(pixels, '\0'));

        QString why;
        const QPixmap p = DBImage::pictureOf(bytes, &why);
        // The reason comes back through the second argument and stays empty on success. Comparing
        // it first makes a failure print the reason and not just a wrong size.
        QCOMPARE(why, error);
        if (error.isEmpty())
            QCOMPARE(p.size(), QSize(width, height));
        else
            QVERIFY(p.isNull());
    }

    void pictureBoxShowsTheFieldAndReportsBadContentOnce()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s});
        customers->Edit();
        customers->FieldByName(u"Resim"_s)->setAsBytes(QByteArray("not a picture"));
        customers->Post();
        // The bad content is in the first record and the good picture in the second. Binding on
        // the second one shows that a good picture causes no error, before First() below brings up
        // the bad one.
        customers->Next();
        customers->Edit();
        customers->FieldByName(u"Resim"_s)->setAsBytes(bitmapBytes(Qt::green));
        customers->Post();
        DataSource source;
        source.setDataSet(customers.get());
        DBImage image;
        image.resize(40, 30);
        image.setDataSource(&source);
        image.setDataField(u"Resim"_s);
        QVERIFY(!image.pixmap().isNull());
        QVERIFY(dialogs.calls.isEmpty());
        customers->First();
        QVERIFY(image.pixmap().isNull());
        customers->Edit(); // shown again unchanged: not reported again
        customers->Cancel();
        QCOMPARE(dialogs.texts(u"error"_s), QStringList{u"Bitmap image is not valid."_s});
        // The double click comes while the bad record is current, so the handler must run even
        // with no picture shown. That lets a window use it to load one.
        int clicks = 0;
        image.OnDblClick = [&](DBImage&) { ++clicks; };
        QTest::mouseDClick(&image, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    // --- lookup combo -------------------------------------------------------------------------

    void lookupListsTheListCursorWithinItsFilter()
    {
        Data data;
        auto customers = data.customers({u"Bek"_s, u"Ak"_s, u"Bal"_s});
        auto invoices = data.open(u"Fatura.db"_s);
        DataSource invoiceSource, customerSource;
        invoiceSource.setDataSet(invoices.get());
        customerSource.setDataSet(customers.get());
        DBLookupComboBox lookup;
        lookup.setDataSource(&invoiceSource);
        lookup.setDataField(u"Unvan"_s);
        lookup.setListSource(&customerSource);
        lookup.setKeyField(u"Unvan"_s);
        lookup.setListField(u"Unvan"_s);
        // The items come in the cursor's own order, not sorted: Bek, Ak, Bal. With the filter b*
        // and case ignored, Ak drops out and the rest keep their order.
        QCOMPARE(lookup.listItems(), (QStringList{u"Bek"_s, u"Ak"_s, u"Bal"_s}));
        customers->setFilterOptions(Table::foCaseInsensitive);
        customers->setFilter(u"[Unvan]='b*'"_s);
        customers->setFiltered(true);
        QCOMPARE(lookup.listItems(), (QStringList{u"Bek"_s, u"Bal"_s}));
        QCOMPARE(customers->RecNo(), 1); // filling the list did not move the cursor
    }

    void pickingInTheLookupStoresAndMovesTheListCursor()
    {
        Data data;
        // The title Bek is there twice, as C2 and C3. Choosing it must land on the first of them,
        // which is why the code is part of what OnClick records.
        auto customers = data.customers({u"Ak"_s, u"Bek"_s, u"Bek"_s});
        auto invoices = data.open(u"Fatura.db"_s);
        invoices->Append();
        invoices->FieldByName(u"FisNo"_s)->setAsFloat(1);
        invoices->Post();
        DataSource invoiceSource, customerSource;
        invoiceSource.setDataSet(invoices.get());
        customerSource.setDataSet(customers.get());
        Window w;
        auto* lookup = w.add(new DBLookupComboBox);
        lookup->setDataSource(&invoiceSource);
        lookup->setDataField(u"Unvan"_s);
        lookup->setListSource(&customerSource);
        lookup->setKeyField(u"Unvan"_s);
        lookup->setListField(u"Unvan"_s);
        QStringList seen;
        // Notes the bound field, the code under the list cursor and the invoice state at the
        // moment of the call. "Bek/C2/" followed by dsEdit therefore shows that the value was
        // stored and the list cursor moved before the handler ran, so a handler may read further
        // customer fields.
        lookup->OnClick = [&](DBLookupComboBox&) {
            seen << invoices->FieldByName(u"Unvan"_s)->AsString() + u'/' +
                        customers->FieldByName(u"Kod"_s)->AsString() + u'/' +
                        QString::number(invoices->state());
        };
        auto* next = w.add(new QLineEdit);
        QVERIFY(w.show());
        const QString editing = QString::number(Table::dsEdit);

        // Typing shows the title; it is chosen when the lookup is left with it.
        lookup->setFocus();
        QTest::keyClick(lookup, Qt::Key_B);
        QCOMPARE(lookup->currentText(), u"Bek"_s);
        QVERIFY(seen.isEmpty());
        QCOMPARE(invoices->state(), Table::dsBrowse);
        // On the closed list the arrows pick nothing.
        QTest::keyClick(lookup, Qt::Key_Up);
        QTest::keyClick(lookup, Qt::Key_Down);
        QCOMPARE(lookup->currentText(), u"Bek"_s);
        QVERIFY(seen.isEmpty());
        next->setFocus();
        // Leaving with the typed title chooses it once. The later visit without typing and the
        // Refresh of the list must not call OnClick again, so the size is still 1 afterwards.
        QCOMPARE(seen, (QStringList{u"Bek/C2/"_s + editing}));
        // Coming back and leaving again, or the list changing, chooses nothing more.
        lookup->setFocus();
        next->setFocus();
        customers->Refresh();
        QCOMPARE(seen.size(), 1);

        // Alt+Down opens the list, where the arrows move and Enter picks.
        lookup->setFocus();
        QTest::keyClick(lookup, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(lookup->view()->isVisible());
        // The list opens on the current Bek in the second row, so one step up reaches Ak and Enter
        // picks it. Keys go to the view here, since the popup handles them while it is open.
        QTest::keyClick(lookup->view(), Qt::Key_Up);
        QTest::keyClick(lookup->view(), Qt::Key_Return);
        QCOMPARE(seen, (QStringList{u"Bek/C2/"_s + editing, u"Ak/C1/"_s + editing}));
        QCOMPARE(lookup->currentText(), u"Ak"_s);
        // Choosing stores into the record but does not post it.
        QCOMPARE(invoices->state(), Table::dsEdit);
    }

    void lookupMovesTheListCursorToTheBoundValue()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s, u"Can"_s});
        auto invoices = data.open(u"Fatura.db"_s);
        const QStringList titles{u"Can"_s, u"Yok"_s, u"Bek"_s};
        for (int i = 0; i < titles.size(); ++i) {
            invoices->Append();
            invoices->FieldByName(u"FisNo"_s)->setAsFloat(i + 1);
            invoices->FieldByName(u"Unvan"_s)->setAsString(titles[i]);
            invoices->Post();
        }
        invoices->First();
        // Both cursors are put on their first record before binding. The customer is then Ak while
        // the invoice says Can, so finding Can below proves that binding moved the list cursor.
        customers->First();
        DataSource invoiceSource, customerSource;
        invoiceSource.setDataSet(invoices.get());
        customerSource.setDataSet(customers.get());
        DBLookupComboBox lookup;
        lookup.setDataSource(&invoiceSource);
        lookup.setDataField(u"Unvan"_s);
        lookup.setListSource(&customerSource);
        lookup.setKeyField(u"Unvan"_s);
        lookup.setListField(u"Unvan"_s);
        QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Can"_s);
        QCOMPARE(lookup.currentText(), u"Can"_s);
        invoices->Next(); // "Yok" is no customer: the customer cursor stays
        QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Can"_s);
        QCOMPARE(lookup.currentText(), u"Yok"_s);
        invoices->Next();
        QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Bek"_s);
        // Setting the value moves it too.
        customers->First();
        // The move must come from the change of the field itself: the invoice is still being
        // edited and nothing has been posted when the customer cursor is read.
        invoices->Edit();
        invoices->FieldByName(u"Unvan"_s)->setAsString(u"Can"_s);
        QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Can"_s);
        QCOMPARE(lookup.currentText(), u"Can"_s);
    }

    // --- navigator ----------------------------------------------------------------------------

    void navigatorEnablesItsButtonsByState_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("enabled"); // one letter per button: F P N L I D E S C R
        QTest::newRow("first of three") << 3 << u"first"_s << u"--NLIDE--R"_s;
        QTest::newRow("middle") << 3 << u"middle"_s << u"FPNLIDE--R"_s;
        QTest::newRow("last") << 3 << u"last"_s << u"FP--IDE--R"_s;
        // The first record is being edited: no way back, so F and P are off, but N and L stay on.
        // Insert, delete, edit and refresh are off until the change is posted or cancelled, and S
        // and C are on for just that.
        QTest::newRow("editing") << 3 << u"edit"_s << u"--NL---SC-"_s;
        // The new record stands behind the three others, so N and L are off while F and P are on.
        // In the empty table of the next row only insert, edit and refresh remain.
        QTest::newRow("inserting") << 3 << u"insert"_s << u"FP-----SC-"_s;
        QTest::newRow("empty") << 0 << u"first"_s << u"----I-E--R"_s;
    }

    void navigatorEnablesItsButtonsByState()
    {
        QFETCH(int, records);
        QFETCH(QString, setup);
        QFETCH(QString, enabled);
        Data data;
        QStringList titles;
        for (int i = 0; i < records; ++i)
            titles << u"M%1"_s.arg(i);
        auto customers = data.customers(titles);
        DataSource source;
        source.setDataSet(customers.get());
        DBNavigator nav;
        nav.setDataSource(&source);
        // There is no branch for "first", because customers() already leaves the cursor there.
        if (setup == u"middle"_s)
            customers->Next();
        else if (setup == u"last"_s)
            customers->Last();
        else if (setup == u"edit"_s)
            customers->Edit();
        else if (setup == u"insert"_s)
            customers->Append();
        const QString letters = u"FPNLIDESCR"_s;
        QString shown;
        // Turns the ten buttons into one string, so that a failure shows the whole pattern at
        // once. The button value is used as an index into letters, so the enumerators must run
        // without gaps from 0 in the order of that string.
        for (int b = DBNavigator::nbFirst; b <= DBNavigator::nbRefresh; ++b)
            shown += nav.button(DBNavigator::Button(b))->isEnabled() ? letters[b] : u'-';
        QCOMPARE(shown, enabled);
    }

    void navigatorRunsBeforeActionFirst_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<int>("recNoAfter");
        QTest::addColumn<int>("countAfter");
        QTest::addColumn<int>("questions");
        QTest::newRow("next") << int(DBNavigator::nbNext) << QList<Dialogs::Answer>{} << 3 << 3
                              << 0;
        // Deleting B, the second of three, leaves two records with C moved up, so the cursor is
        // still on record 2. When declined, position and count stay 2 and 3, but the question was
        // asked all the same.
        QTest::newRow("delete confirmed")
            << int(DBNavigator::nbDelete) << QList<Dialogs::Answer>{Dialogs::Answer::Ok} << 2 << 2
            << 1;
        QTest::newRow("delete declined")
            << int(DBNavigator::nbDelete) << QList<Dialogs::Answer>{Dialogs::Answer::Cancel} << 2
            << 3 << 1;
    }

    void navigatorRunsBeforeActionFirst()
    {
        QFETCH(int, button);
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(int, recNoAfter);
        QFETCH(int, countAfter);
        QFETCH(int, questions);
        Data data;
        auto customers = data.customers({u"A"_s, u"B"_s, u"C"_s});
        customers->Next();
        DataSource source;
        source.setDataSet(customers.get());
        DBNavigator nav;
        nav.setDataSource(&source);
        QList<int> seen;
        nav.BeforeAction = [&](DBNavigator&, DBNavigator::Button b) {
            seen << b << customers->RecNo() << customers->RecordCount();
        };
        dialogs.answers = answers;
        nav.button(DBNavigator::Button(button))->click();
        // BeforeAction has seen record 2 of 3 in the three rows, so it ran before the move and
        // before the delete. It also ran for the delete that was then declined, so a handler must
        // not take the call as proof that the action will happen.
        QCOMPARE(seen, (QList<int>{button, 2, 3}));
        QCOMPARE(customers->RecNo(), recNoAfter);
        QCOMPARE(customers->RecordCount(), countAfter);
        QCOMPARE(dialogs.texts(u"okCancel"_s).size(), questions);
        if (questions)
            QCOMPARE(dialogs.texts(u"okCancel"_s).first(), u"Delete record?"_s);
    }

    void navigatorHints()
    {
        DBNavigator nav;
        QCOMPARE(nav.button(DBNavigator::nbPost)->toolTip(), u"Post edit"_s);
        QStringList hints{u"İlk Kayıt"_s, u"Önceki"_s,
                          u"Sonraki"_s,   u"Son Kayıt"_s,
                          u"Ekle"_s,      u"Sil"_s,
                          u"Düzenle"_s,   u"Kaydet"_s,
                          u"İptal"_s,     u"Yenile (Çok kullanıcı ortamlarda)"_s};
        // The hints are matched to the buttons by position, from first to refresh. Turning hints
        // off empties the tool tips even though texts have been set.
        nav.setHints(hints);
        QCOMPARE(nav.button(DBNavigator::nbRefresh)->toolTip(), hints.last());
        nav.setShowHint(false);
        QCOMPARE(nav.button(DBNavigator::nbFirst)->toolTip(), QString());
        nav.setVisibleButtons({DBNavigator::nbFirst, DBNavigator::nbPost});
        // The navigator is never shown here, so isVisible() would be false for both buttons.
        // isVisibleTo asks whether a button would show along with its parent.
        QVERIFY(nav.button(DBNavigator::nbFirst)->isVisibleTo(&nav));
        QVERIFY(!nav.button(DBNavigator::nbRefresh)->isVisibleTo(&nav));
    }

    // --- grid ---------------------------------------------------------------------------------

    void gridShowsTheCursorsRowsAndFollowsItBothWays()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s, u"Can"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        // The three columns set different amounts: the first has its own alignment, the second a
        // title and width, and the third just a field. The checks below compare what is set with
        // what the grid fills in.
        grid->setColumns({{u"Kod"_s, u"Kod"_s, 45, Qt::AlignRight, {}, false},
                          {u"Unvan"_s, u"Ünvan"_s, 137, {}, {}, false},
                          {u"Risk"_s, QString(), -1, {}, {}, false}});
        QStringList clicks;
        grid->OnCellClick = [&](DBGrid&, int column) {
            clicks << u"%1:%2"_s.arg(customers->RecNo()).arg(column);
        };
        QVERIFY(w.show());
        QAbstractItemModel* model = grid->model();
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), u"Ünvan"_s);
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), u"Risk"_s);
        QCOMPARE(model->index(1, 1).data().toString(), u"Bek"_s);
        // The role may also carry vertical flags, so just the horizontal part is compared.
        auto alignment = [&](int column) {
            return model->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                   Qt::AlignHorizontal_Mask;
        };
        QCOMPARE(alignment(0), Qt::AlignRight); // as the column says
        QCOMPARE(alignment(1), Qt::AlignLeft);  // texts left,
        QCOMPARE(alignment(2), Qt::AlignRight); // numbers right
        QCOMPARE(grid->columnWidth(1), 137);

        customers->setRecNo(3); // the grid follows the cursor
        QCOMPARE(grid->currentIndex().row(), 2);
        QCOMPARE(model->headerData(2, Qt::Vertical).toString(), u"\u25B6"_s);
        QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QString());

        const QRect cell = grid->visualRect(model->index(1, 1));
        // Mouse events go to the viewport, the widget the cells are drawn in and whose coordinates
        // visualRect gives. The recorded "2:1" shows that the cursor had already moved to the
        // clicked record when OnCellClick ran.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(customers->RecNo(), 2); // and the cursor follows the grid
        QCOMPARE(grid->SelectedIndex(), 1);
        QCOMPARE(clicks, QStringList{u"2:1"_s});

        customers->Edit();
        QCOMPARE(model->headerData(1, Qt::Vertical).toString(), u"\u270E"_s);
        customers->Append();
        // The new record gets a row of its own before it is posted, and the grid moves to it.
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(grid->currentIndex().row(), 3);
        QCOMPARE(model->headerData(3, Qt::Vertical).toString(), u"I"_s);
    }

    void gridKeyDownRunsBeforeTheMoveAndMaySwallow()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s, u"Can"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setOptions(grid->Options() & ~DBGrid::dgEditing);
        QList<int> seen;
        grid->OnKeyDown = [&](QWidget*, int& key, Qt::KeyboardModifiers) {
            seen << customers->RecNo();
            if (key == Qt::Key_Up)
                key = 0;
        };
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down); // last row of a grid that does not edit: stays
        QTest::keyClick(grid, Qt::Key_Up);   // swallowed
        // The handler notes the record before the key acts: Down at 1, Down at 2, Down at 3
        // without effect, and then Up at 3. Setting the key to 0 stops that last move, so the
        // cursor is still on 3. Without dgEditing, Down on the last row must not append, hence the
        // unchanged count.
        QCOMPARE(seen, (QList<int>{1, 2, 3, 3}));
        QCOMPARE(customers->RecNo(), 3);
        QCOMPARE(customers->RecordCount(), 3);
        QCOMPARE(grid->currentIndex().row(), 2);
    }

    void gridEnterStoresTheCellThenRunsKeyPressThenToggles_data()
    {
        QTest::addColumn<bool>("swallow");
        QTest::newRow("passed on") << false;
        QTest::newRow("swallowed") << true;
    }

    void gridEnterStoresTheCellThenRunsKeyPressThenToggles()
    {
        QFETCH(bool, swallow);
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setColumns(fieldColumns({u"Kod"_s, u"Unvan"_s}));
        // Chooses the Unvan column, which the handler reads from the field and the typing goes
        // into.
        grid->setSelectedIndex(1);
        QStringList seen;
        grid->OnKeyPress = [&](QWidget*, QChar& key) {
            if (key != QChar(13))
                return;
            seen << customers->FieldByName(u"Unvan"_s)->AsString();
            if (swallow)
                key = QChar(0);
        };
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClicks(grid, u"Yeni"_s); // typing replaces the cell's text
        QVERIFY(grid->EditorMode());
        QCOMPARE(customers->state(), Table::dsEdit);
        // The editor has taken the focus from the grid by now, so Enter is sent to whatever has
        // it, as a real keyboard would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The handler finds the typed text in the field already, so Enter stores the cell first.
        // The editor is switched off after the handler and only if the key was passed on, which is
        // why EditorMode must equal swallow.
        QCOMPARE(seen, QStringList{u"Yeni"_s});
        QCOMPARE(grid->EditorMode(), swallow);
        QCOMPARE(bool(grid->editorWidget()), swallow);
        if (!swallow) {
            QTest::keyClick(grid, Qt::Key_Return); // on again, with the cell's text
            QVERIFY(grid->EditorMode());
            auto* editor = qobject_cast<QLineEdit*>(grid->editorWidget());
            QVERIFY(editor);
            QCOMPARE(editor->text(), u"Yeni"_s);
        }
    }

    void gridEnterWalksTheCellsAndStartsNewRowsAsLineEntryDoes()
    {
        Data data;
        auto customers = data.open(u"CariKart.db"_s);
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setColumns(fieldColumns({u"Kod"_s, u"Unvan"_s}));
        // Enter in the first column goes to the second; in the second it stores the record,
        // appends a new one and returns to the first. For "K1 Ak" that ends with one stored record
        // and an empty new row. CheckBrowseMode must come before Append here, as the finished
        // record is to be stored before the next begins.
        grid->OnKeyPress = [&](QWidget*, QChar& key) {
            if (key != QChar(13))
                return;
            if (grid->SelectedIndex() == 0) {
                grid->setSelectedIndex(1);
                return;
            }
            customers->CheckBrowseMode();
            customers->Append();
            grid->setSelectedIndex(0);
        };
        QVERIFY(w.show());
        grid->setFocus();
        for (const QString& row : {u"K1 Ak"_s, u"K2 Bek"_s}) {
            const QStringList cells = row.split(u' ');
            QTest::keyClicks(grid, cells[0]);
            QTest::keyClick(grid, Qt::Key_Return);
            QCOMPARE(grid->SelectedIndex(), 1);
            QVERIFY(!grid->EditorMode());
            QTest::keyClicks(grid, cells[1]);
            QTest::keyClick(grid, Qt::Key_Return);
            QCOMPARE(grid->SelectedIndex(), 0);
            QVERIFY(!grid->EditorMode());
            QCOMPARE(customers->state(), Table::dsInsert); // the new row stays
            // A new record is not counted until it is stored. With one record stored, the new row
            // is row 1, so its index equals the count. At the end there are 2 records but 3 rows.
            QCOMPARE(grid->currentIndex().row(), customers->RecordCount());
        }
        QCOMPARE(customers->RecordCount(), 2);
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(grid->model()->index(1, 1).data().toString(), u"Bek"_s);
        QVERIFY(dialogs.calls.isEmpty());
    }

    void gridDownOnTheLastRowAppendsAndLeavingDropsTheUntouchedRow_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("up") << u"up"_s;
        QTest::newRow("focus to another control") << u"focus"_s;
        QTest::newRow("escape") << u"escape"_s;
        QTest::newRow("click on a row") << u"click"_s;
    }

    void gridDownOnTheLastRowAppendsAndLeavingDropsTheUntouchedRow()
    {
        QFETCH(QString, leave);
        Data data;
        auto units = data.open(u"Birimler.db"_s);
        const int units0 = units->RecordCount();
        // The table comes with records. At least two are needed so that Up and a click on the
        // first row have a stored row to go to, and the starting count is kept instead of assuming
        // a number.
        QVERIFY(units0 >= 2);
        units->Last();
        DataSource source;
        source.setDataSet(units.get());
        Window w;
        auto* grid = w.add(new DBGrid);
        auto* other = w.add(new QLineEdit);
        grid->setDataSource(&source);
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(units->state(), Table::dsInsert);
        QCOMPARE(grid->model()->rowCount(), units0 + 1);
        // Rows count from 0, so the old count is the index of the new row.
        QCOMPARE(grid->currentIndex().row(), units0);
        QTest::keyClick(grid, Qt::Key_Down); // the untouched new row stays the one new row
        QCOMPARE(grid->model()->rowCount(), units0 + 1);

        if (leave == u"up"_s)
            QTest::keyClick(grid, Qt::Key_Up);
        else if (leave == u"focus"_s)
            other->setFocus();
        else if (leave == u"escape"_s)
            QTest::keyClick(grid, Qt::Key_Escape);
        else
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(0, 0)).center());
        // However the row is left, an untouched new record must vanish without a question or an
        // error: back to browse state with the old number of records and rows.
        QCOMPARE(units->state(), Table::dsBrowse);
        QCOMPARE(units->RecordCount(), units0);
        QCOMPARE(grid->model()->rowCount(), units0);
        QVERIFY(dialogs.calls.isEmpty());
    }

    void gridKeepsATypedNewRow()
    {
        Data data;
        auto units = data.open(u"Birimler.db"_s);
        const int units0 = units->RecordCount();
        units->Last();
        DataSource source;
        source.setDataSet(units.get());
        Window w;
        auto* grid = w.add(new DBGrid);
        auto* other = w.add(new QLineEdit);
        grid->setDataSource(&source);
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClicks(grid, u"Koli"_s);
        other->setFocus(); // leaving stores the cell; the row is no longer untouched
        // The counterpart to the test before: once something was typed, losing the focus neither
        // drops nor posts the record. It stays in insert state until CheckBrowseMode stores it,
        // and only then does the count go up by one.
        QCOMPARE(units->state(), Table::dsInsert);
        QCOMPARE(units->FieldByName(u"Birim"_s)->AsString(), u"Koli"_s);
        units->CheckBrowseMode();
        QCOMPARE(units->RecordCount(), units0 + 1);
        units->Last();
        QCOMPARE(grid->model()->index(units0, 0).data().toString(), u"Koli"_s);
    }

    void gridCellTextIsInTheFieldWhileTyped()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setColumns(fieldColumns({u"Unvan"_s, u"Risk"_s}));
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), u"Bek"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5); // ignored by the editor
        QVERIFY(grid->editorWidget());
        customers->Post(); // a save from elsewhere, the editor still open
        QCOMPARE(customers->state(), Table::dsBrowse);
        QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Bek"_s);
        QTest::keyClick(grid, Qt::Key_Return); // the editor stayed on over the stored row
        QVERIFY(!grid->editorWidget());

        // A number that does not read is refused by Enter, and the key goes no further.
        QStringList pressed;
        grid->OnKeyPress = [&](QWidget*, QChar& key) { pressed << QString(key); };
        // Moves on to the Risk column, which holds a number, while the part above typed into a
        // text column.
        grid->setSelectedIndex(1);
        QTest::keyClicks(grid, u"5x"_s);
        // "5" read, but "5x" does not: the field holds its value from before the typing.
        QVERIFY(customers->FieldByName(u"Risk"_s)->IsNull());
        QCOMPARE(grid->textError(), u"'5x' is not a valid floating point value"_s);
        QTest::keyClick(grid->editorWidget(), Qt::Key_Return);
        QCOMPARE(dialogs.texts(u"error"_s),
                 QStringList{u"'5x' is not a valid floating point value."_s});
        // The handler got the two typed characters but not the Enter. The cell is checked before
        // OnKeyPress runs, so a handler that walks on to the next cell cannot leave a bad number
        // behind.
        QCOMPARE(pressed, (QStringList{u"5"_s, u"x"_s}));
        QVERIFY(grid->editorWidget());
    }

    void decimalsSurviveTypingInCellsAndEdits()
    {
        // Makes the comma the decimal sign, on which the texts typed below depend.
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = w.add(new DBGrid);
        auto* edit = w.add(new DBEdit);
        grid->setDataSource(&source);
        grid->setColumns(fieldColumns({u"Risk"_s}));
        edit->setDataSource(&source);
        edit->setDataField(u"Vno"_s);
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), u"2,50"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(customers->FieldByName(u"Risk"_s)->AsFloat(), 2.5);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, u"12,75"_s);
        // The field takes in a value while the text is still growing, and its change is reported
        // back to the edit. The text must stay as typed and not be replaced by the field's own
        // format halfway through.
        QCOMPARE(edit->text(), u"12,75"_s);
        QCOMPARE(customers->FieldByName(u"Vno"_s)->AsFloat(), 12.75);
        QLocale::setDefault(QLocale::c());
    }

    void gridEscapeCancelsTheRowsChanges()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setColumns(fieldColumns({u"Unvan"_s}));
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClicks(grid, u"Bek"_s);
        // Enter puts "Bek" into the field and closes the editor, but the record is not posted yet.
        // The Escape that follows therefore acts on the row, and the old "Ak" comes back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(customers->FieldByName(u"Unvan"_s)->AsString(), u"Bek"_s);
        QTest::keyClick(grid, Qt::Key_Escape);
        QCOMPARE(customers->state(), Table::dsBrowse);
        QCOMPARE(grid->model()->index(0, 0).data().toString(), u"Ak"_s);

        // A grid that only browses leaves an edit made elsewhere alone.
        grid->setOptions(grid->Options() & ~DBGrid::dgEditing);
        customers->Edit();
        customers->FieldByName(u"Unvan"_s)->setAsString(u"Can"_s);
        QTest::keyClick(grid, Qt::Key_Escape);
        QCOMPARE(customers->state(), Table::dsEdit);
    }

    void gridCtrlDeleteAsksFirst_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QList<Dialogs::Answer>>("answers");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("questions");
        const int all = DBGrid::defaultOptions;
        QTest::newRow("ok") << all << QList<Dialogs::Answer>{Dialogs::Answer::Ok} << 1 << 1;
        QTest::newRow("cancel") << all << QList<Dialogs::Answer>{Dialogs::Answer::Cancel} << 2 << 1;
        // Takes just the confirmation out of the default options, so the record goes without a
        // question and no answer is scripted.
        QTest::newRow("no confirmation")
            << (all & ~DBGrid::dgConfirmDelete) << QList<Dialogs::Answer>{} << 1 << 0;
        // Without dgEditing, Ctrl+Delete still deletes, and still asks. Leaving out the editing
        // option thus does not protect the records from this key.
        QTest::newRow("grid that does not edit")
            << (DBGrid::dgTitles | DBGrid::dgRowSelect | DBGrid::dgConfirmDelete)
            << QList<Dialogs::Answer>{Dialogs::Answer::Ok} << 1 << 1;
    }

    void gridCtrlDeleteAsksFirst()
    {
        QFETCH(int, options);
        QFETCH(QList<Dialogs::Answer>, answers);
        QFETCH(int, left);
        QFETCH(int, questions);
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setOptions(options);
        dialogs.answers = answers;
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(customers->RecordCount(), left);
        QCOMPARE(grid->model()->rowCount(), left);
        QCOMPARE(dialogs.texts(u"okCancel"_s).size(), questions);
        if (questions)
            QCOMPARE(dialogs.texts(u"okCancel"_s).first(), u"Delete record?"_s);
    }

    void gridCtrlDeleteOnAnEmptyCursorAsksNothing()
    {
        Data data;
        auto customers = data.open(u"CariKart.db"_s);
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        QVERIFY(w.show());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        // The default options ask before deleting, so an empty list shows that the grid looks for
        // a record before it puts the question.
        QVERIFY(dialogs.calls.isEmpty());
    }

    void gridTabMovesBetweenColumns()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setColumns(fieldColumns({u"Kod"_s, u"Unvan"_s, u"Yetkili"_s}));
        QVERIFY(w.show());
        grid->setFocus();
        // The path through three columns and two records is: column 1 by Tab, column 2 by Right,
        // then column 0 of record 2 by Tab, and back to column 2 of record 1 by Backtab. Tab stays
        // within the grid, so the focus is still there at the end.
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(grid->SelectedIndex(), 1);
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->SelectedIndex(), 2);
        QTest::keyClick(grid, Qt::Key_Tab); // past the last column: the next row's first
        QCOMPARE(grid->SelectedIndex(), 0);
        QCOMPARE(customers->RecNo(), 2);
        QTest::keyClick(grid, Qt::Key_Backtab);
        QCOMPARE(grid->SelectedIndex(), 2);
        QCOMPARE(customers->RecNo(), 1);
        QCOMPARE(grid->currentIndex().column(), 2);
        QVERIFY(grid->hasFocus());
    }

    void gridPickListEditorOffersTheItems()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s});
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setColumns(fieldColumns({u"FiyatTipi"_s}));
        grid->setPickList(0, {u"1. Fiyat"_s, u"2. Fiyat"_s});
        QVERIFY(w.show());
        grid->setFocus();
        // With a pick list set on the column, Enter opens a combo box as the editor instead of a
        // line edit. The choice is made in the box and Enter is then sent to it, after which the
        // field holds the second text.
        QTest::keyClick(grid, Qt::Key_Return);
        auto* box = qobject_cast<QComboBox*>(grid->editorWidget());
        QVERIFY(box);
        QCOMPARE(box->count(), 2);
        box->setCurrentIndex(1);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(customers->FieldByName(u"FiyatTipi"_s)->AsString(), u"2. Fiyat"_s);
    }

    void gridOwnerDrawingPaintsOverTheStandardCell()
    {
        Data data;
        auto customers = data.customers({u"Ak"_s, u"Bek"_s});
        // Puts the cursor on Bek, so the Ak row to be drawn in red is not the current one.
        customers->Last();
        DataSource source;
        source.setDataSet(customers.get());
        Window w;
        auto* grid = addGrid(w, source);
        grid->setColumns({{u"Kod"_s, {}, 80, {}, {}, false}, {u"Unvan"_s, {}, 120, {}, {}, false}});
        QStringList drawn;
        // Called with the painter, a changeable option and the value of the cell. Only the Unvan
        // cell of Ak is drawn again, with red set for both text roles because a selected cell
        // takes its colour from HighlightedText. The other cells keep their standard look, which
        // the zero count for Bek confirms.
        grid->OnDrawColumnCell = [&](DBGrid& g, QPainter* painter, QStyleOptionViewItem& option,
                                     int dataCol, const GridColumn& column, const QVariant& value) {
            drawn << column.fieldName + u'=' + value.toString();
            if (dataCol == 1 && value.toString() == u"Ak"_s) {
                option.palette.setColor(QPalette::Text, Qt::red);
                option.palette.setColor(QPalette::HighlightedText, Qt::red);
                g.DefaultDrawColumnCell(painter, option, option.index);
            }
        };
        QVERIFY(w.show());
        // Grabbing the viewport makes it paint at once and gives an image in the same coordinates
        // as visualRect, so the cell rectangles can be used on it directly.
        const QImage image = grid->viewport()->grab().toImage();
        const QRect red = grid->visualRect(grid->model()->index(0, 1));
        const QRect plain = grid->visualRect(grid->model()->index(1, 1));
        QVERIFY(drawn.contains(u"Unvan=Ak"_s));
        QVERIFY(drawn.contains(u"Kod=C2"_s));
        QVERIFY(redPixels(image, red) > 0);
        QCOMPARE(redPixels(image, plain), 0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include below has to stay,
// because a class with Q_OBJECT in a .cpp file gets its generated code from there.
QTEST_MAIN(TestControls)
#include "test_controls.moc"
