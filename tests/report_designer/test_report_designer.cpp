/*
 * Drives the report designer through commands, keys, mouse events and panel edits, then checks
 * what reached the open document, the template file and the report. A test builds a Fixture,
 * usually loads the small template from sample(), and calls design(), which opens the window and
 * runs a lambda on it; dialogs opened meanwhile go to queued handlers. Rows that change a template
 * pair a lambda that acts with one that makes the same change to a second sample, and both results
 * must be equal. Coordinates in the rows are worked out from sample(), so changing its numbers
 * shifts expectations throughout.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <functional>

#include "controls/dialogs.h"
#include "data/table.h"
#include "reports/engine/designer/datatree.h"
#include "reports/engine/designer/designercanvas.h"
#include "reports/engine/designer/designerdocument.h"
#include "reports/engine/designer/designerwindow.h"
#include "reports/engine/designer/expressiondialog.h"
#include "reports/engine/designer/pagesetup.h"
#include "reports/engine/designer/propertypanel.h"
#include "reports/engine/report.h"
#include "reports/engine/template.h"

#ifndef VELTRA_SOURCE_DIR
// Must stay a string literal: the rows for the shipped templates paste "/templates/..." onto it at
// compile time inside QStringLiteral.
#define VELTRA_SOURCE_DIR ""
#endif

using namespace Qt::StringLiterals;

using Drive = std::function<void(TfrDesignerForm&)>;
using Expect = std::function<void(ReportTemplate&)>;
// QTest keeps row values by meta type, so the two function types must be declared before addColumn
// and QFETCH can carry lambdas. The rows wrap each lambda in Drive(...) or Expect(...) because the
// streamed value must have exactly the column's type.
Q_DECLARE_METATYPE(Drive)
Q_DECLARE_METATYPE(Expect)

namespace {

// Ids of the sample template.
constexpr int headerBand = 1;
// Bands and objects share one run of ids without overlap, and 0 is left free: mouseSelects() uses
// it for "no band selected".
constexpr int titleText = 2;
constexpr int ruleLine = 3;
constexpr int dataBand = 4;
constexpr int numberText = 5;
constexpr int nameText = 6;

/// A page header with a title and a rule, and a master data band with two fields. With the
/// default margins the header covers 10..30 mm of the sheet and the data band 30..37.5 mm.
ReportTemplate sample()
{
    // Object positions are relative to their band. With 10 mm margins, sheet x is 10 + x, and
    // sheet y is 10 + y in the header and 30 + y in the data band. Rows that use the mouse give
    // sheet points, while rows that call the document give band points.
    ReportTemplate t;
    ReportBand header;
    header.id = headerBand;
    header.kind = BandKind::PageHeader;
    header.name = u"PageHeader1"_s;
    header.height = 20;
    // On the sheet the title covers x 20..80 and y 15..23, so a click at (30, 18) hits it.
    ReportObject title;
    title.id = titleText;
    title.name = u"Memo1"_s;
    title.x = 10;
    title.y = 5;
    title.width = 60;
    title.height = 8;
    title.text = u"Cari Hareket Raporu"_s;
    title.font.pointSize = 14;
    title.font.bold = true;
    // A line of no height at sheet y 28, running from x 10 to 200. It comes after the title in the
    // list, which the rows about front and back rely on.
    ReportObject rule;
    rule.id = ruleLine;
    rule.kind = ObjectKind::Line;
    rule.name = u"Line1"_s;
    rule.y = 18;
    rule.width = 190;
    rule.height = 0;
    header.objects = {title, rule};

    ReportBand data;
    data.id = dataBand;
    data.kind = BandKind::MasterData;
    data.name = u"MasterData1"_s;
    data.height = 7.5;
    data.dataset = u"frDBDataSet1"_s;
    // On the sheet this covers x 10..35 and y 31..36. Its y of 1 is deliberately useful to the
    // mouse rows: it does not lie on the 2.5 mm grid, so an unwanted snap would show.
    ReportObject number;
    number.id = numberText;
    number.name = u"Memo2"_s;
    number.y = 1;
    number.width = 25;
    number.height = 5;
    number.text = u"[frDBDataSet1.FisNo]"_s;
    number.displayFormat = u"000000"_s;
    // The copy keeps y 1 and height 5, so on the sheet this object covers x 40..110 and y 31..36,
    // with a 5 mm gap after the number. The number's display format must be cleared or the name
    // would carry it too.
    ReportObject name = number;
    name.id = nameText;
    name.name = u"Memo3"_s;
    name.x = 30;
    name.width = 70;
    name.text = u"[frDBDataSet1.Unvan]"_s;
    name.displayFormat.clear();
    data.objects = {number, name};
    t.bands = {header, data};
    return t;
}

// Returns a reference into the template's own list. Rows that move an object to another band
// therefore copy it before they remove it, since removal would leave the reference pointing at
// something else. An unknown id ends the whole test program, because it means the row itself is
// wrong.
ReportObject& objectIn(ReportTemplate& t, int id)
{
    ReportObject* o = t.object(id);
    if (!o)
        qFatal("no object %d", id);
    return *o;
}

/// A fresh data directory with the register's two cursors and a report over them, as the
/// register window holds them, and the recording Dialogs.
class Fixture
{
public:
    /// The fixture of the running test, for rows that answer dialogs.
    static Fixture* current;

    Fixture()
    {
        // The rows' lambdas are made in the _data functions, before any fixture exists. They reach
        // the running one through this pointer, so only one Fixture may live at a time.
        current = this;
        createDataDirectory(dir.path());
        invoices.setDatabaseName(dir.path());
        invoices.setTableName(u"Fatura.db"_s);
        invoices.Open();
        lines.setDatabaseName(dir.path());
        lines.setTableName(u"Kalems.db"_s);
        lines.Open();
        // The object names are what expressions in the templates refer to, as in
        // [frDBDataSet1.FisNo], so they must match the names in sample() and in the rows.
        set1.setObjectName(u"frDBDataSet1"_s);
        set1.setDataSet(&invoices);
        set2.setObjectName(u"frDBDataSet2"_s);
        set2.setDataSet(&lines);
        report.addDataset(&set1);
        report.addDataset(&set2);
        Dialogs::install(&dialogs);
    }
    ~Fixture()
    {
        // Uninstalled before the members go, since the installed pointer refers to the member
        // `dialogs`.
        Dialogs::install(nullptr);
        current = nullptr;
    }

    QString path(const QString& name) const { return dir.path() + u'/' + name; }
    /// Writes a template file and loads it into the report.
    bool load(const ReportTemplate& t, const QString& name = u"Rapor.frf"_s)
    {
        // Going through a file makes the report remember its name, which is where a later save in
        // the designer writes.
        t.toFile(path(name));
        return report.LoadFromFile(path(name));
    }
    /// Opens the designer and runs `drive` on it while it is open; modal dialogs it opens in
    /// turn go to the `nested` handlers, in order.
    void design(const Drive& drive)
    {
        // The handler is called again while `drive` is still running, when the designer opens a
        // dialog of its own. The cast tells the two cases apart: the designer gets `drive`, any
        // other window gets the next entry of `nested`.
        dialogs.onModal = [this, drive](QWidget* w) {
            if (auto* form = qobject_cast<TfrDesignerForm*>(w)) {
                form->activateWindow();
                // Focus and key presses depend on an active window. A timeout only warns, and the
                // test goes on to fail or pass on its own checks.
                if (!QTest::qWaitForWindowActive(form))
                    qWarning("the designer did not become active");
                // Large enough that a pixel is well below the grid's step.
                form->canvas()->setZoom(2);
                drive(*form);
                return;
            }
            // The handler is taken off the list before it runs, so a test that finds `nested`
            // empty afterwards knows that each expected dialog did open. With no handler left, the
            // window is left alone.
            if (!nested.isEmpty())
                nested.takeFirst()(w);
        };
        // Comes back only after the designer has closed, so checks on the file and the report
        // belong after design(), and checks on the window inside `drive`.
        report.DesignReport();
    }
    int count(const QString& kind) const { return int(dialogs.texts(kind).size()); }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // report goes before the datasets it was given, those before their tables, and the tables
    // before the directory that holds their files is deleted.
    QTemporaryDir dir;
    Table invoices;
    Table lines;
    TfrDBDataSet set1;
    TfrDBDataSet set2;
    TfrReport report;
    RecordingDialogs dialogs;
    QList<std::function<void(QWidget*)>> nested;
};

Fixture* Fixture::current = nullptr;

// --- input -------------------------------------------------------------------------------

void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
           Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // `button` is the one that caused the event and `buttons` those still held after it. A press
    // passes the left button in both, a move passes none and left, and a release passes left and
    // none. The event is delivered at once, so its effect is complete when this returns.
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

/// A left-button drag on the canvas between two sheet points (mm), in small steps.
void drag(DesignerCanvas* c, const QPointF& from, const QPointF& to,
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Mouse events go to the viewport, the widget that receives them in a scroll area, while
    // toView() gives points in its coordinates. Keys go to the canvas itself.
    QWidget* vp = c->viewport();
    const QPoint a = c->toView(from);
    const QPoint b = c->toView(to);
    mouse(vp, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, mods);
    // Several moves let the canvas pass any threshold for starting a drag and follow the pointer.
    // The last step, i = 5, lands exactly on b, so the release adds no further distance.
    for (int i = 1; i <= 5; ++i)
        mouse(vp, QEvent::MouseMove, a + (b - a) * i / 5, Qt::NoButton, Qt::LeftButton, mods);
    mouse(vp, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, mods);
}

void click(DesignerCanvas* c, const QPointF& at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Press and release at one point with no move between, so it cannot be taken for a drag.
    const QPoint p = c->toView(at);
    mouse(c->viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
    mouse(c->viewport(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, mods);
}

/// Drops what the data tree drags for an expression onto the canvas at a sheet point.
bool dropField(TfrDesignerForm& f, const QString& expression, const QPointF& at)
{
    // Returns false when the tree lacks the expression, when the move is refused or when the drop
    // is refused. A row that expects a refusal should use an expression already shown to exist, as
    // the row for [frDBDataSet1.Tarih] does.
    QTreeWidgetItem* item = f.dataTree()->findExpression(expression);
    if (!item)
        return false;
    // The drag events only point at the data and do not own it. It has to outlive all three of
    // them, which this pointer ensures until the function returns.
    std::unique_ptr<QMimeData> mime(f.dataTree()->dragData(item));
    QWidget* vp = f.canvas()->viewport();
    const QPointF p = f.canvas()->toView(at);
    QDragEnterEvent enter(p.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(p.toPoint(), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    // A real drag delivers no drop where the last move was refused, so the drop is not sent then
    // either.
    if (!move.isAccepted())
        return false;
    QDropEvent drop(p, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    return drop.isAccepted();
}

// Finds a control at any depth by type and object name. A missing one ends the program with its
// name instead of leaving a null pointer for the caller to use.
template <typename W> W* child(TfrDesignerForm& f, const QString& name)
{
    W* w = f.findChild<W*>(name);
    if (!w)
        qFatal("no %s", qPrintable(name));
    return w;
}

/// Types into a spin box or line edit as a user does: all of it replaced, then Enter.
void typeInto(QWidget* w, const QString& text)
{
    // `w` must be a line edit or contain one, as spin boxes and editable combo boxes do. The keys
    // go to that inner edit, and Enter finishes the edit so that the value reaches the document
    // before the next step.
    w->setFocus();
    QLineEdit* edit = qobject_cast<QLineEdit*>(w);
    if (!edit)
        edit = w->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Runs an action by its name without a menu or a shortcut. The keyboard focus stays where it was,
// and a disabled action does nothing.
void trigger(TfrDesignerForm& f, const QString& action)
{
    QAction* a = f.action(action);
    if (!a)
        qFatal("no action %s", qPrintable(action));
    a->trigger();
}

} // namespace

// QTest runs each private slot as a test and uses the slot of the same name ending in _data, if
// there is one, to fill its rows. Each row gets a new Fixture, so no files or dialog answers pass
// from one row to the next.
class TestReportDesigner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Points the writable standard locations at a test area, so settings stored there do not mix
    // with the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void commandsChangeTheSavedTemplate_data();
    void commandsChangeTheSavedTemplate() { changesTheSavedTemplate(); }
    void mouseChangesTheSavedTemplate_data();
    void mouseChangesTheSavedTemplate() { changesTheSavedTemplate(); }
    void mouseSelects_data();
    void mouseSelects();
    void unchangedTemplatesSaveIdentically_data();
    void unchangedTemplatesSaveIdentically();
    void failedSaveKeepsTheDesign();
    void aSaveReplacesALinkAndLeavesItsTarget();
    void closingAsksToSave_data();
    void closingAsksToSave();
    void designingAMissingFileCreatesIt();
    void letterCaseNamesOneFile();
    void expressionDialogEditsTheText_data();
    void expressionDialogEditsTheText();
    void pageWithoutRoomIsRefused();
    void picturesComeFromTheirFiles_data();
    void picturesComeFromTheirFiles();
    void aNewTemplateIsSavedWhereTheUserSays_data();
    void aNewTemplateIsSavedWhereTheUserSays();
    void previewShowsTheDesignAsItIs();

private:
    // Kept out of the slots section, so QTest does not run it as a test of its own without rows.
    void changesTheSavedTemplate();
};

// Runs the row's `drive` on a loaded sample, saves, and applies `expect` to a fresh sample.
// Everything `expect` leaves alone must have stayed as it was, so a row also catches side effects
// on other objects. New objects take their id from newId() on the expected template, which must
// number them as the designer does.
void TestReportDesigner::changesTheSavedTemplate()
{
    QFETCH(Drive, drive);
    QFETCH(Expect, expect);
    Fixture fx;
    QVERIFY(fx.load(sample()));
    fx.design([&](TfrDesignerForm& f) {
        drive(f);
        trigger(f, u"actSave"_s);
        QVERIFY(!f.document()->isModified());
    });
    // A failed QVERIFY inside a lambda only leaves that lambda. Without this check the test would
    // go on and compare a file that may never have been saved.
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(fx.dialogs.texts(u"error"_s), QStringList());
    QCOMPARE(fx.count(u"yesNo"_s), 0);
    ReportTemplate expected = sample();
    expect(expected);
    const ReportTemplate saved = ReportTemplate::fromFile(fx.path(u"Rapor.frf"_s));
    // The result is checked three ways: as JSON text, as a template compared by value, and as the
    // copy the report holds. The last shows that a save also updates the report in memory, without
    // loading the file again.
    QCOMPARE(saved.toJson(), expected.toJson());
    QVERIFY(saved == expected);
    QVERIFY(fx.report.templ() == expected);
}

void TestReportDesigner::commandsChangeTheSavedTemplate_data()
{
    QTest::addColumn<Drive>("drive");
    QTest::addColumn<Expect>("expect");

    QTest::newRow("insert a text") << Drive([](TfrDesignerForm& f) {
        // The rectangle is in band coordinates and is taken as given, without a snap: y stays 1.
        // Memo1 to Memo3 are in use, so the new text is called Memo4.
        f.document()->insertObject(dataBand, ObjectKind::Text, QRectF(110, 1, 30, 5),
                                   u"[frDBDataSet1.Toplam]"_s);
    }) << Expect([](ReportTemplate& t) {
        ReportObject o;
        o.id = t.newId();
        o.name = u"Memo4"_s;
        o.x = 110;
        o.y = 1;
        o.width = 30;
        o.height = 5;
        o.text = u"[frDBDataSet1.Toplam]"_s;
        t.band(dataBand)->objects.append(o);
    });
    QTest::newRow("move") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({numberText});
        f.document()->moveSelection(2.5, 0);
    }) << Expect([](ReportTemplate& t) { objectIn(t, numberText).x = 2.5; });
    QTest::newRow("move into the band below") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({titleText});
        f.document()->moveSelection(0, 20);
    }) << Expect([](ReportTemplate& t) {
        // A copy, because the object is removed from the header before it is added to the data
        // band. It keeps its id and name, as this is a move and not a new object.
        ReportObject o = objectIn(t, titleText);
        t.band(headerBand)->objects.removeFirst();
        o.y = 5; // 15 mm on the sheet plus 20 is 5 mm into the data band at 30 mm
        t.band(dataBand)->objects.append(o);
    });
    // An arrow moves by the 2.5 mm grid step, and Ctrl makes the step 0.1 mm. Shift resizes
    // instead. Thus x goes 0 to 2.5, y 1 to 1.1, width 25 to 27.5 and height 5 to 4.9.
    QTest::newRow("arrow keys: move, fine step, resize") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({numberText});
        f.canvas()->setFocus();
        QTest::keyClick(f.canvas(), Qt::Key_Right);
        QTest::keyClick(f.canvas(), Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(f.canvas(), Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(f.canvas(), Qt::Key_Up, Qt::ShiftModifier | Qt::ControlModifier);
    }) << Expect([](ReportTemplate& t) {
        ReportObject& o = objectIn(t, numberText);
        o.x = 2.5;
        o.y = 1.1;
        o.width = 27.5;
        o.height = 4.9;
    });
    QTest::newRow("align left edges to the first selected") << Drive([](TfrDesignerForm& f) {
        // The order of the ids matters here and in the next rows: the first one stays put and the
        // others follow it. The number goes from x 0 to the name's 30.
        f.document()->selectObjects({nameText, numberText});
        trigger(f, u"actAlignLeft"_s);
    }) << Expect([](ReportTemplate& t) { objectIn(t, numberText).x = 30; });
    QTest::newRow("align bottoms across bands") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({titleText, numberText});
        trigger(f, u"actAlignBottom"_s);
    }) << Expect([](ReportTemplate& t) { objectIn(t, numberText).y = 13 - 20 - 5; });
    // The title's bottom is 13 mm into the header, which is 7 mm above the data band as the header
    // is 20 mm high. The number is 5 mm high, so its y becomes -12. Aligning does not move it to
    // the other band, and a negative y is kept.
    QTest::newRow("same size as the first selected") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({numberText, nameText});
        trigger(f, u"actSameSize"_s);
    }) << Expect([](ReportTemplate& t) { objectIn(t, nameText).width = 25; });
    // Both are 5 mm high already, so only the width changes, from 70 to 25.
    QTest::newRow("centre in the band") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({titleText});
        trigger(f, u"actCentreInBand"_s);
    }) << Expect([](ReportTemplate& t) { objectIn(t, titleText).x = 65; });
    // The band is as wide as the sheet between its margins, 190 mm, so the 60 mm title goes to
    // (190 - 60) / 2 = 65. Its y stays.
    QTest::newRow("delete an object") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({ruleLine});
        f.canvas()->setFocus();
        QTest::keyClick(f.canvas(), Qt::Key_Delete);
    }) << Expect([](ReportTemplate& t) { t.band(headerBand)->objects.removeLast(); });
    QTest::newRow("delete a band with its objects") << Drive([](TfrDesignerForm& f) {
        f.document()->selectBand(dataBand);
        trigger(f, u"actDelete"_s);
    }) << Expect([](ReportTemplate& t) { t.bands.removeLast(); });
    // Two deletions take two undo steps, the band first and then the two objects. The document
    // then counts as unmodified again, and the selection returns in the order in which it was
    // made, not in the order of the template.
    QTest::newRow("undo brings back what was deleted") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({ruleLine, titleText});
        trigger(f, u"actDelete"_s);
        f.document()->selectBand(dataBand);
        trigger(f, u"actDelete"_s);
        trigger(f, u"actUndo"_s);
        trigger(f, u"actUndo"_s);
        QVERIFY(!f.document()->isModified());
        QCOMPARE(f.document()->selectedObjects(), (QList<int>{ruleLine, titleText}));
    }) << Expect([](ReportTemplate&) {});
    QTest::newRow("redo does it again") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({nameText});
        f.document()->moveSelection(5, 0);
        trigger(f, u"actUndo"_s);
        trigger(f, u"actRedo"_s);
    }) << Expect([](ReportTemplate& t) { objectIn(t, nameText).x = 35; });
    // After the undo, x is back at 30, and the new move only changes y from 1 to 1.5. Had the
    // dropped step survived, triggering redo would put x at 35 and the comparison would fail.
    QTest::newRow("a new step drops what could be redone") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({nameText});
        f.document()->moveSelection(5, 0);
        trigger(f, u"actUndo"_s);
        f.document()->moveSelection(0, 0.5);
        QVERIFY(!f.action(u"actRedo"_s)->isEnabled());
        trigger(f, u"actRedo"_s);
    }) << Expect([](ReportTemplate& t) { objectIn(t, nameText).y = 1.5; });
    // The list order is the stacking order, the last object being in front. The header holds title
    // and rule, so bringing the title to the front swaps them; sending the name to the back does
    // the same in the data band.
    QTest::newRow("bring to front") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({titleText});
        trigger(f, u"actFront"_s);
    }) << Expect([](ReportTemplate& t) { t.band(headerBand)->objects.swapItemsAt(0, 1); });
    QTest::newRow("send to back") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({nameText});
        trigger(f, u"actBack"_s);
    }) << Expect([](ReportTemplate& t) { t.band(dataBand)->objects.swapItemsAt(0, 1); });
    // Cutting frees the name Memo1, so the pasted object keeps it, as well as its place at x 10, y
    // 5. Its id is a new one, and it goes into the selected band.
    QTest::newRow("cut and paste into another band") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({titleText});
        trigger(f, u"actCut"_s);
        f.document()->selectBand(dataBand);
        trigger(f, u"actPaste"_s);
    }) << Expect([](ReportTemplate& t) {
        ReportObject o = objectIn(t, titleText);
        t.band(headerBand)->objects.removeFirst();
        o.id = t.newId();
        t.band(dataBand)->objects.append(o);
    });
    // Each paste lands 2 mm right of and below the one before, not all on one spot. From the
    // number at (0, 1) the copies go to (2, 3) and (4, 5). `o` carries the offsets from the first
    // copy to the second.
    QTest::newRow("copy and paste beside the original") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({numberText});
        f.canvas()->setFocus();
        QTest::keyClick(f.canvas(), Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(f.canvas(), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(f.canvas(), Qt::Key_V, Qt::ControlModifier);
    }) << Expect([](ReportTemplate& t) {
        ReportObject o = objectIn(t, numberText);
        o.id = t.newId();
        o.name = u"Memo4"_s;
        o.x += 2;
        o.y += 2;
        t.band(dataBand)->objects.append(o);
        o.id = t.newId();
        o.name = u"Memo5"_s;
        o.x += 2;
        o.y += 2;
        t.band(dataBand)->objects.append(o);
    });
    // With two objects selected, one click on a panel control changes both of them.
    QTest::newRow("panel: bold and frame side") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({nameText, numberText});
        child<QToolButton>(f, u"propBold"_s)->click();
        child<QCheckBox>(f, u"propFrameBottom"_s)->click();
    }) << Expect([](ReportTemplate& t) {
        for (int id : {nameText, numberText}) {
            objectIn(t, id).font.bold = true;
            objectIn(t, id).frameSides = FrameBottom;
        }
    });
    // The panel's colour buttons open a modal QColorDialog, which design() hands to the `nested`
    // handlers. They are used in order, so the fill colour's handler must come first, as its
    // button is clicked first.
    QTest::newRow("panel: colours from the colour dialog") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({numberText});
        const auto pick = [](const QColor& c) {
            return [c](QWidget* w) {
                auto* dialog = qobject_cast<QColorDialog*>(w);
                QVERIFY(dialog);
                dialog->setCurrentColor(c);
                dialog->accept();
            };
        };
        Fixture::current->nested = {pick(QColor(0xff, 0xee, 0xaa)), pick(QColor(0x20, 0x40, 0x80))};
        child<ColourButton>(f, u"propFillColour"_s)->click();
        child<ColourButton>(f, u"propTextColour"_s)->click();
        QVERIFY(Fixture::current->nested.isEmpty());
    }) << Expect([](ReportTemplate& t) {
        objectIn(t, numberText).fillColor = QColor(0xff, 0xee, 0xaa);
        objectIn(t, numberText).textColor = QColor(0x20, 0x40, 0x80);
    });
    // typeInto() ends each edit with Enter, so four separate edits reach the document. The format
    // box is a combo box, and the text goes to its inner line edit.
    QTest::newRow("panel: geometry, text and format typed") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({numberText});
        typeInto(child<QDoubleSpinBox>(f, u"propWidth"_s), u"40"_s);
        typeInto(child<QDoubleSpinBox>(f, u"propX"_s), u"12"_s);
        typeInto(child<QLineEdit>(f, u"propText"_s), u"No: [frDBDataSet1.FisNo]"_s);
        typeInto(child<QComboBox>(f, u"propFormat"_s), u"##,###.00"_s);
    }) << Expect([](ReportTemplate& t) {
        ReportObject& o = objectIn(t, numberText);
        o.width = 40;
        o.x = 12;
        o.text = u"No: [frDBDataSet1.FisNo]"_s;
        o.displayFormat = u"##,###.00"_s;
    });
    // No Enter is pressed and the focus stays in the spin box, so the typed 44 is still unfinished
    // when the save runs. The save has to take it up first, or the file would keep the old width
    // of 25.
    QTest::newRow("panel: an edit still being typed is saved") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({numberText});
        auto* width = child<QDoubleSpinBox>(f, u"propWidth"_s);
        width->setFocus();
        width->selectAll();
        QTest::keyClicks(width, u"44"_s);
    }) << Expect([](ReportTemplate& t) { objectIn(t, numberText).width = 44; });
    // Two steps down the list lead from the default alignment to the right one, so this row
    // depends on the order of the entries.
    QTest::newRow("panel: alignment and wrapping") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({nameText});
        auto* h = child<QComboBox>(f, u"propHAlign"_s);
        h->setFocus();
        QTest::keyClick(h, Qt::Key_Down);
        QTest::keyClick(h, Qt::Key_Down);
        child<QCheckBox>(f, u"propWordWrap"_s)->click();
    }) << Expect([](ReportTemplate& t) {
        objectIn(t, nameText).hAlign = HAlign::Right;
        objectIn(t, nameText).wordWrap = true;
    });
    QTest::newRow("panel: band settings") << Drive([](TfrDesignerForm& f) {
        f.document()->selectBand(dataBand);
        typeInto(child<QDoubleSpinBox>(f, u"propBandHeight"_s), u"9"_s);
        auto* range = child<QComboBox>(f, u"propRange"_s);
        range->setFocus();
        QTest::keyClick(range, Qt::Key_Down);
        child<QCheckBox>(f, u"propKeepTogether"_s)->click();
        child<QCheckBox>(f, u"propNewPage"_s)->click();
        child<QCheckBox>(f, u"propBandStretch"_s)->click();
    }) << Expect([](ReportTemplate& t) {
        ReportBand* b = t.band(dataBand);
        b->height = 9;
        b->range = RecordRange::Current;
        b->keepTogether = true;
        b->startNewPage = true;
        b->stretch = true;
    });
    // The panel shows the page settings when nothing is selected, hence the cleared selection. The
    // orientation box is looked up inside the page setup editor, as its name is not one of the
    // panel's own.
    QTest::newRow("panel: page margins and orientation") << Drive([](TfrDesignerForm& f) {
        f.document()->clearSelection();
        typeInto(child<QDoubleSpinBox>(f, u"marginLeft"_s), u"15"_s);
        auto* o = f.findChild<PageSetupEditor*>()->findChild<QComboBox*>(u"orientation"_s);
        o->setFocus();
        QTest::keyClick(o, Qt::Key_Down);
    }) << Expect([](ReportTemplate& t) {
        t.page.marginLeft = 15;
        t.page.orientation = PageOrientation::Landscape;
    });
    // Each kind of band has its own starting height, and the detail band takes the second dataset
    // by itself. The refused second page header must leave no trace, not even a used id, or the
    // ids that follow would differ.
    QTest::newRow("a band from the band menu") << Drive([](TfrDesignerForm& f) {
        trigger(f, u"actBandGroupHeader"_s);
        trigger(f, u"actBandPageHeader"_s); // there is one already: nothing happens
        trigger(f, u"actBandDetailData"_s);
    }) << Expect([](ReportTemplate& t) {
        ReportBand b;
        b.id = t.newId();
        b.kind = BandKind::GroupHeader;
        b.name = u"GroupHeader1"_s;
        b.height = 12;
        t.bands.append(b);
        // `b` is reused, so each field in which the two bands differ must be set again. The first
        // band is appended before the next newId(), which can then not give the same id twice.
        b.id = t.newId();
        b.kind = BandKind::DetailData;
        b.name = u"DetailData1"_s;
        b.height = 6;
        b.dataset = u"frDBDataSet2"_s;
        t.bands.append(b);
    });
}

// Drags and clicks are given in sheet millimetres, and their results in band millimetres. Most
// rows end a little off the 2.5 mm grid, so they pass only if the snap works: a drop at 121 mm
// into the band must give 120.
void TestReportDesigner::mouseChangesTheSavedTemplate_data()
{
    QTest::addColumn<Drive>("drive");
    QTest::addColumn<Expect>("expect");

    QTest::newRow("drag a field from the tree onto a band") << Drive([](TfrDesignerForm& f) {
        // On the sheet this is 121 mm from the left margin and 0.5 mm below the top of the data
        // band, and it snaps to (120, 0). The second drop, at 200 mm, lies far below the last
        // band's end at 37.5 mm and must be refused.
        QVERIFY(dropField(f, u"[frDBDataSet1.Tarih]"_s, QPointF(10 + 121, 30 + 0.5)));
        QVERIFY(!dropField(f, u"[frDBDataSet1.Tarih]"_s, QPointF(100, 200))); // below the bands
    }) << Expect([](ReportTemplate& t) {
        ReportObject o;
        o.id = t.newId();
        o.name = u"Memo4"_s;
        o.x = 120;
        o.y = 0;
        o.width = 30;
        o.height = 5;
        o.text = u"[frDBDataSet1.Tarih]"_s;
        t.band(dataBand)->objects.append(o);
    });
    QTest::newRow("drag an aggregate onto the header") << Drive([](TfrDesignerForm& f) {
        // Subtracting the margins from (150, 15) gives (140, 5) in the header, already on the
        // grid. An aggregate may be dropped outside a data band.
        QVERIFY(dropField(f, u"[SUM(frDBDataSet1.Toplam)]"_s, QPointF(150, 15)));
    }) << Expect([](ReportTemplate& t) {
        ReportObject o;
        o.id = t.newId();
        o.name = u"Memo4"_s;
        o.x = 140;
        o.y = 5;
        o.width = 30;
        o.height = 5;
        o.text = u"[SUM(frDBDataSet1.Toplam)]"_s;
        t.band(headerBand)->objects.append(o);
    });
    // The pointer moves by 20.4 mm and 0.3 mm. x snaps to 20, but y keeps its off-grid value of 1.
    // Snapping the moved top edge, 31.3 mm on the sheet, would have pulled the object to another
    // height.
    QTest::newRow("move an object sideways keeps its height")
        << Drive([](TfrDesignerForm& f) { drag(f.canvas(), QPointF(20, 33), QPointF(40.4, 33.3)); })
        << Expect([](ReportTemplate& t) { objectIn(t, numberText).x = 20; });
    QTest::newRow("move a selection of two") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({numberText, nameText});
        // The drag starts on the name, which is part of the selection, so the whole selection
        // moves by 5 mm instead of shrinking to the object under the pointer.
        drag(f.canvas(), QPointF(60, 33), QPointF(65, 33));
    }) << Expect([](ReportTemplate& t) {
        objectIn(t, numberText).x = 5;
        objectIn(t, nameText).x = 35;
    });
    QTest::newRow("move an object into the header")
        << Drive([](TfrDesignerForm& f) { drag(f.canvas(), QPointF(20, 33), QPointF(20, 23)); })
        << Expect([](ReportTemplate& t) {
               // The object changes its band because its top edge ends up in the header. It is
               // copied before the removal and keeps its id and name.
               ReportObject o = objectIn(t, numberText);
               t.band(dataBand)->objects.removeFirst();
               o.y = 10; // 21 mm on the sheet, snapped to 20: 10 mm into the header
               t.band(headerBand)->objects.append(o);
           });
    // The distance depends on the pixel size, which is known only while the designer is open. The
    // position is therefore checked here, and the step is undone so that the file can be compared
    // with an unchanged sample.
    QTest::newRow("move without the grid") << Drive([](TfrDesignerForm& f) {
        f.action(u"actSnap"_s)->trigger();
        const double px = 1 / f.canvas()->pixelsPerMm();
        drag(f.canvas(), QPointF(20, 33), QPointF(20 + 30 * px, 33));
        const double x = f.document()->templ().object(numberText)->x;
        // Both ends of the drag are rounded to whole pixels on their way to the view, so the
        // result may be off by up to two pixels.
        QVERIFY2(std::abs(x - 30 * px) <= 2 * px, qPrintable(QString::number(x)));
        f.document()->undo();
    }) << Expect([](ReportTemplate&) {});
    QTest::newRow("resize with the corner handle") << Drive([](TfrDesignerForm& f) {
        f.document()->selectObjects({nameText});
        // The name's lower right corner is at (110, 36) on the sheet. The right edge snaps to 120,
        // which gives a width of 120 - 40 = 80; the bottom edge snaps from 39.9 to 40.
        drag(f.canvas(), QPointF(110, 36), QPointF(120.3, 39.9));
    }) << Expect([](ReportTemplate& t) {
        objectIn(t, nameText).width = 80;
        objectIn(t, nameText).height = 9; // the bottom edge snapped to 10 mm into the band
    });
    QTest::newRow("drag a band's height") << Drive([](TfrDesignerForm& f) {
        // The data band's lower edge is at 37.5 mm. It snaps from 47.4 to 47.5, so the band
        // becomes 47.5 - 30 = 17.5 mm high, and the drag leaves it selected.
        drag(f.canvas(), QPointF(150, 37.5), QPointF(150, 47.4));
        QCOMPARE(f.document()->selectedBand(), dataBand);
    }) << Expect([](ReportTemplate& t) { t.band(dataBand)->height = 17.5; });
    QTest::newRow("drag a band's height by its label") << Drive([](TfrDesignerForm& f) {
        const double px = 1 / f.canvas()->pixelsPerMm();
        // A negative x lies left of the sheet, where the band labels are. The offset is given in
        // pixels, 60 of them, and turned into millimetres. Pulling the header's lower edge from 30
        // to 25 leaves it 15 mm high.
        drag(f.canvas(), QPointF(-60 * px, 30), QPointF(-60 * px, 25));
    }) << Expect([](ReportTemplate& t) { t.band(headerBand)->height = 15; });
    // The point is (150.6, 1.2) in the data band and snaps to (150, 0). A click gives no size, so
    // the text gets the default 30 by 5 mm. The tool then falls back to selecting, so a second
    // click would not place another text.
    QTest::newRow("text tool: a click places a text") << Drive([](TfrDesignerForm& f) {
        trigger(f, u"actToolText"_s);
        click(f.canvas(), QPointF(160.6, 31.2));
        QVERIFY(f.action(u"actToolSelect"_s)->isChecked());
    }) << Expect([](ReportTemplate& t) {
        ReportObject o;
        o.id = t.newId();
        o.name = u"Memo4"_s;
        o.x = 150;
        o.y = 0;
        o.width = 30;
        o.height = 5;
        t.band(dataBand)->objects.append(o);
    });
    // The pointer ends 0.9 mm lower than it started, yet the line must come out level, with no
    // height. Its name is Line2, because the sample's rule is already Line1.
    QTest::newRow("line tool: a drag draws a level line") << Drive([](TfrDesignerForm& f) {
        trigger(f, u"actToolLine"_s);
        drag(f.canvas(), QPointF(10, 22.5), QPointF(110, 23.4));
    }) << Expect([](ReportTemplate& t) {
        ReportObject o;
        o.id = t.newId();
        o.kind = ObjectKind::Line;
        o.name = u"Line2"_s;
        o.x = 0;
        o.y = 12.5;
        o.width = 100;
        o.height = 0;
        t.band(headerBand)->objects.append(o);
    });
    // Drawn from the lower right to the upper left, so the corners have to be put in order: the
    // box begins at (130, 15) on the sheet, which is (120, 5) in the header. A new rectangle has
    // its frame on all sides.
    QTest::newRow("rectangle tool: a drag gives its box") << Drive([](TfrDesignerForm& f) {
        trigger(f, u"actToolRect"_s);
        drag(f.canvas(), QPointF(150, 25), QPointF(130, 15));
    }) << Expect([](ReportTemplate& t) {
        ReportObject o;
        o.id = t.newId();
        o.kind = ObjectKind::Rectangle;
        o.name = u"Rect1"_s;
        o.x = 120;
        o.y = 5;
        o.width = 20;
        o.height = 10;
        o.frameSides = FrameAll;
        t.band(headerBand)->objects.append(o);
    });
}

void TestReportDesigner::mouseSelects_data()
{
    QTest::addColumn<Drive>("drive");
    QTest::addColumn<QList<int>>("objects");
    // 0 means that no band is selected. A selection holds either objects or a band in these rows,
    // never both.
    QTest::addColumn<int>("band");

    QTest::newRow("a click on an object")
        << Drive([](TfrDesignerForm& f) { click(f.canvas(), QPointF(50, 33)); })
        << QList<int>{nameText} << 0;
    // The rule has no height and lies at 28 mm, so the click is 0.2 mm beside it. Lines need some
    // reach around them, or they could hardly be hit.
    QTest::newRow("a click on a line picks it up")
        << Drive([](TfrDesignerForm& f) { click(f.canvas(), QPointF(100, 28.2)); })
        << QList<int>{ruleLine} << 0;
    // The clicks add the name, the number and the title, and the last one takes the name away
    // again. The remaining objects keep the order in which they were clicked.
    QTest::newRow("shift-click adds and takes away") << Drive([](TfrDesignerForm& f) {
        click(f.canvas(), QPointF(50, 33));
        click(f.canvas(), QPointF(20, 33), Qt::ShiftModifier);
        click(f.canvas(), QPointF(30, 18), Qt::ShiftModifier);
        click(f.canvas(), QPointF(50, 33), Qt::ShiftModifier);
    }) << QList<int>{numberText, titleText} << 0;
    QTest::newRow("a click on a band's empty part")
        << Drive([](TfrDesignerForm& f) { click(f.canvas(), QPointF(150, 33)); }) << QList<int>{}
        << dataBand;
    // Drawn from right to left over x 36..180 and y 27..36. It takes what it touches, not only
    // what it encloses, as the rule runs past it on both sides. The number ends at 35 and stays
    // out. The result follows the order in the template.
    QTest::newRow("rubber band") << Drive([](TfrDesignerForm& f) {
        drag(f.canvas(), QPointF(180, 27), QPointF(36, 36));
    }) << QList<int>{ruleLine, nameText}
                                 << 0;
    // The frame covers x 5..15 and only clips the number, which begins at 10. The title, clicked
    // before, stays first.
    QTest::newRow("shift rubber band adds") << Drive([](TfrDesignerForm& f) {
        click(f.canvas(), QPointF(30, 18));
        drag(f.canvas(), QPointF(5, 36.5), QPointF(15, 32), Qt::ShiftModifier);
    }) << QList<int>{titleText, numberText} << 0;
    QTest::newRow("select all, then Escape") << Drive([](TfrDesignerForm& f) {
        f.canvas()->setFocus();
        QTest::keyClick(f.canvas(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(f.document()->selectedObjects().size(), 4);
        QTest::keyClick(f.canvas(), Qt::Key_Escape);
        QVERIFY(f.isVisible()); // Escape clears the selection; it does not close the designer
    }) << QList<int>{} << 0;
}

void TestReportDesigner::mouseSelects()
{
    QFETCH(Drive, drive);
    QFETCH(QList<int>, objects);
    QFETCH(int, band);
    Fixture fx;
    QVERIFY(fx.load(sample()));
    fx.design([&](TfrDesignerForm& f) {
        drive(f);
        QCOMPARE(f.document()->selectedObjects(), objects);
        QCOMPARE(f.document()->selectedBand(), band);
        // Selecting is no change: the document stays unmodified, and closing the designer must not
        // ask about saving.
        QVERIFY(!f.document()->isModified());
    });
    QCOMPARE(fx.count(u"yesNo"_s), 0);
}

void TestReportDesigner::unchangedTemplatesSaveIdentically_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("Rapor.frf") << QStringLiteral(VELTRA_SOURCE_DIR "/templates/Rapor.frf");
    QTest::newRow("Finans.frf") << QStringLiteral(VELTRA_SOURCE_DIR "/templates/Finans.frf");
    QTest::newRow("the sample") << QString();
}

void TestReportDesigner::unchangedTemplatesSaveIdentically()
{
    QFETCH(QString, source);
    Fixture fx;
    const QString target = fx.path(u"Sablon.frf"_s);
    // placeholder
    if (source.isEmpty())
        sample().toFile(target);
    else
        QVERIFY2(QFile::copy(source, target), qPrintable(source));
    // The bytes are read before the designer opens, and the file is closed again so that the save
    // can replace it.
    QFile in(target);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray before = in.readAll();
    in.close();
    QVERIFY(fx.report.LoadFromFile(target));
    // Kept as a copy, since the report's own template is replaced by a save.
    const ReportTemplate loaded = fx.report.templ();

    fx.design([&](TfrDesignerForm& f) {
        // Looking around changes nothing.
        f.document()->selectAll();
        f.document()->clearSelection();
        f.canvas()->zoomIn();
        QVERIFY(!f.document()->isModified());
        trigger(f, u"actSave"_s);
    });
    QCOMPARE(fx.count(u"yesNo"_s), 0);
    // Opened again by name, so that this reads the file now in that place even if the save put a
    // new one there.
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray after = in.readAll();
    // The content must survive for any layout of the file. Only a file that already equals the
    // program's own output can also be compared byte by byte.
    QVERIFY(ReportTemplate::fromJson(after) == loaded);
    // Files in the program's own layout come back byte for byte.
    if (ReportTemplate::fromJson(before).toJson() == before)
        QCOMPARE(after, before);
}

void TestReportDesigner::aSaveReplacesALinkAndLeavesItsTarget()
{
    Fixture fx;
    // The data directory's template is a link to a file outside it.
    const QString outside = fx.path(u"baska-yer.frf"_s);
    sample().toFile(outside);
    // Read in a lambda so that the file is closed again before the designer saves.
    const QByteArray before = [&] {
        QFile f(outside);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(QDir().mkpath(fx.path(u"veri"_s)));
    const QString file = fx.path(u"veri/Rapor.frf"_s);
    // The report only knows the link's path. The save must put a regular file there, with the name
    // moved from 30 to 35, and leave the bytes of the file behind the link as they were.
    QVERIFY(QFile::link(outside, file));
    QVERIFY(fx.report.LoadFromFile(file));
    fx.design([&](TfrDesignerForm& f) {
        f.document()->selectObjects({nameText});
        f.document()->moveSelection(5, 0);
        trigger(f, u"actSave"_s);
        QVERIFY(!f.document()->isModified());
    });
    QFile target(outside);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), before);
    QVERIFY(!QFileInfo(file).isSymLink());
    QCOMPARE(ReportTemplate::fromFile(file).object(nameText)->x, 35.0);
}

// Takes one design through a failed save, a failed save on closing and a successful one. After
// each failure the window must be open, the change kept and the document still marked as modified.
void TestReportDesigner::failedSaveKeepsTheDesign()
{
    Fixture fx;
    const QString folder = fx.path(u"sablonlar"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + u"/Rapor.frf"_s;
    sample().toFile(file);
    QVERIFY(fx.report.LoadFromFile(file));

    fx.design([&](TfrDesignerForm& f) {
        f.document()->selectObjects({nameText});
        f.document()->moveSelection(5, 0);
        // The folder gives way to a plain file: nothing can be written there, even by root.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        trigger(f, u"actSave"_s);
        QCOMPARE(fx.dialogs.calls.last().kind, u"error"_s);
        QCOMPARE(fx.dialogs.calls.last().caption, u"Veltra"_s);
        QVERIFY(fx.dialogs.calls.last().text.contains(u"Rapor.frf"_s));
        QVERIFY(f.isVisible());
        QVERIFY(f.document()->isModified());
        QCOMPARE(f.document()->templ().object(nameText)->x, 35.0);
        QVERIFY(fx.report.templ() == sample()); // the report keeps what its file holds

        // Closing asks; "Yes" tries again, fails again, and the design stays open.
        fx.dialogs.answers = {Dialogs::Answer::Yes};
        // The close asks, gets "Yes" and saves, which fails for the second time. That makes two
        // errors in all, and the count must still be two after the save that succeeds.
        f.close();
        QVERIFY(f.isVisible());
        QCOMPARE(fx.dialogs.texts(u"yesNo"_s), QStringList{u"Değişiklikler kaydedilsin mi?"_s});
        QCOMPARE(fx.count(u"error"_s), 2);

        // Once the folder is back, the same design saves.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        trigger(f, u"actSave"_s);
        QCOMPARE(fx.count(u"error"_s), 2);
        QVERIFY(!f.document()->isModified());
    });
    ReportTemplate expected = sample();
    objectIn(expected, nameText).x = 35;
    QVERIFY(ReportTemplate::fromFile(file) == expected);
}

void TestReportDesigner::closingAsksToSave_data()
{
    QTest::addColumn<bool>("change");
    // The answer travels as an int and is turned back into Dialogs::Answer in the test. In the
    // unchanged row it is never asked for.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::newRow("changed, yes") << true << int(Dialogs::Answer::Yes) << true << true;
    QTest::newRow("changed, no") << true << int(Dialogs::Answer::No) << true << false;
    QTest::newRow("unchanged") << false << int(Dialogs::Answer::Yes) << false << false;
}

void TestReportDesigner::closingAsksToSave()
{
    QFETCH(bool, change);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    Fixture fx;
    QVERIFY(fx.load(sample()));
    fx.dialogs.answers = {Dialogs::Answer(answer)};
    fx.design([&](TfrDesignerForm& f) {
        if (change) {
            f.document()->selectObjects({titleText});
            trigger(f, u"actDelete"_s);
        }
        trigger(f, u"actClose"_s);
        QVERIFY(!f.isVisible());
    });
    QCOMPARE(fx.count(u"yesNo"_s), asked ? 1 : 0);
    const ReportTemplate onDisk = ReportTemplate::fromFile(fx.path(u"Rapor.frf"_s));
    // The title was deleted in the designer, so it is missing from the file exactly when the
    // change was saved.
    QCOMPARE(onDisk.object(titleText) == nullptr, saved);
    // Holds in all three rows: a design that was discarded must not linger in the report while the
    // file still has the old one.
    QCOMPARE(fx.report.templ() == onDisk, true);
}

void TestReportDesigner::designingAMissingFileCreatesIt()
{
    Fixture fx;
    // Loading fails, but the report keeps the name, so the designer starts with an empty template
    // and the save creates that file without asking for a name.
    QVERIFY(!fx.report.LoadFromFile(fx.path(u"Finans.frf"_s)));
    fx.design([&](TfrDesignerForm& f) {
        QVERIFY(f.document()->templ().bands.isEmpty());
        QCOMPARE(f.document()->templ().page, ReportPageSetup());
        trigger(f, u"actBandMasterData"_s);
        // The only band starts at the top margin, 10 mm, so this point is (2.5, 1) in it. The x is
        // already on the grid and is checked below.
        QVERIFY(dropField(f, u"[frDBDataSet1.FisNo]"_s, QPointF(12.5, 11)));
        trigger(f, u"actSave"_s);
    });
    const ReportTemplate made = ReportTemplate::fromFile(fx.path(u"Finans.frf"_s));
    QCOMPARE(made.bands.size(), 1);
    QCOMPARE(made.bands.first().kind, BandKind::MasterData);
    QCOMPARE(made.bands.first().objects.size(), 1);
    QCOMPARE(made.bands.first().objects.first().text, u"[frDBDataSet1.FisNo]"_s);
    QCOMPARE(made.bands.first().objects.first().x, 2.5);
}

void TestReportDesigner::letterCaseNamesOneFile()
{
    Fixture fx;
    sample().toFile(fx.path(u"Rapor.frf"_s));
    // The name differs from the file only in its first letter. Where file names are case
    // sensitive, a save under the name as given would leave a second file beside the first, which
    // the directory listing below would show.
    QVERIFY(fx.report.LoadFromFile(u"rapor.frf"_s.prepend(fx.dir.path() + u'/')));
    fx.design([&](TfrDesignerForm& f) {
        f.document()->selectObjects({titleText});
        trigger(f, u"actDelete"_s);
        trigger(f, u"actSave"_s);
    });
    QCOMPARE(QDir(fx.dir.path()).entryList({u"*.frf"_s}, QDir::Files, QDir::Name),
             QStringList{u"Rapor.frf"_s});
    QVERIFY(!ReportTemplate::fromFile(fx.path(u"Rapor.frf"_s)).object(titleText));
}

void TestReportDesigner::expressionDialogEditsTheText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("a field of the lines") << u"Kalem: "_s << true;
    // The dialog checks expressions against the datasets' fields, and this field does not exist,
    // so OK must be refused.
    QTest::newRow("a field no dataset has") << u"[frDBDataSet1.Yok] "_s << false;
}

void TestReportDesigner::expressionDialogEditsTheText()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    Fixture fx;
    QVERIFY(fx.load(sample()));
    QString problem;
    bool stayedOpen = false;
    // Runs while the double click below is still being handled, as the dialog is modal. The
    // variables it fills are read only after design() has returned.
    fx.nested.append([&](QWidget* w) {
        auto* dialog = qobject_cast<ExpressionDialog*>(w);
        QVERIFY(dialog);
        QCOMPARE(dialog->text(), u"[frDBDataSet1.Unvan]"_s);
        // What is typed replaces the old text and leaves the cursor at its end, so the double
        // click in the tree adds its expression there: "Kalem: " becomes "Kalem:
        // [frDBDataSet2.Skodu]".
        dialog->editor()->selectAll();
        QTest::keyClicks(dialog->editor(), typed);
        // A double click in the dialog's own tree writes the expression at the cursor.
        QTreeWidgetItem* item = dialog->tree()->findExpression(u"[frDBDataSet2.Skodu]"_s);
        QVERIFY(item);
        Q_EMIT dialog->tree()->itemDoubleClicked(item, 0);
        dialog->findChild<QAbstractButton*>(u"okButton"_s)->click();
        // The problem and the visibility are read before Cancel closes a refused dialog. Cancel
        // must then leave the object's text alone, which the comparison with the saved file shows.
        problem = dialog->problem();
        stayedOpen = dialog->isVisible();
        if (stayedOpen)
            dialog->findChild<QAbstractButton*>(u"cancelButton"_s)->click();
    });
    fx.design([&](TfrDesignerForm& f) {
        const QPoint at = f.canvas()->toView(QPointF(50, 33));
        // The full sequence a window system sends for a double click: press, release, double
        // click, release. The point lies on the name object.
        mouse(f.canvas()->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(f.canvas()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        mouse(f.canvas()->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton,
              Qt::LeftButton);
        mouse(f.canvas()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QVERIFY(fx.nested.isEmpty());
        QCOMPARE(f.document()->isModified(), accepted);
        trigger(f, u"actSave"_s);
    });
    QCOMPARE(stayedOpen, !accepted);
    QCOMPARE(problem.isEmpty(), accepted);
    const ReportTemplate saved = ReportTemplate::fromFile(fx.path(u"Rapor.frf"_s));
    const ReportObject* o = saved.object(nameText);
    QCOMPARE(o->text, accepted ? typed + u"[frDBDataSet2.Skodu]"_s : u"[frDBDataSet1.Unvan]"_s);
}

void TestReportDesigner::pageWithoutRoomIsRefused()
{
    Fixture fx;
    QVERIFY(fx.load(sample()));
    fx.design([&](TfrDesignerForm& f) {
        f.document()->clearSelection();
        // The sheet is 210 mm wide. A left margin of 120 still leaves 80 mm beside the right
        // margin of 10 and is accepted; a right margin of 100 would make 220 in all, so it is
        // refused and both the document and the spin box go back to 10.
        typeInto(child<QDoubleSpinBox>(f, u"marginLeft"_s), u"120"_s);
        typeInto(child<QDoubleSpinBox>(f, u"marginRight"_s), u"100"_s);
        QCOMPARE(fx.count(u"error"_s), 1);
        QCOMPARE(f.document()->templ().page.marginRight, 10.0);
        QCOMPARE(child<QDoubleSpinBox>(f, u"marginRight"_s)->value(), 10.0);
        trigger(f, u"actSave"_s);
    });
    // What was saved is a template the program reads back.
    QCOMPARE(ReportTemplate::fromFile(fx.path(u"Rapor.frf"_s)).page.marginLeft, 120.0);
}

void TestReportDesigner::previewShowsTheDesignAsItIs()
{
    Fixture fx;
    QVERIFY(fx.load(sample()));
    QString previewed;
    // The preview is a modal window like a dialog, so it comes to this handler and not to `drive`.
    // Its object name identifies it.
    fx.nested.append([&](QWidget* w) { previewed = w->objectName(); });
    fx.design([&](TfrDesignerForm& f) {
        f.document()->selectObjects({titleText});
        trigger(f, u"actDelete"_s);
        trigger(f, u"actPreview"_s);
        QVERIFY(fx.nested.isEmpty());
        QCOMPARE(fx.count(u"error"_s), 0);
        // Previewing saves nothing.
        QVERIFY(f.document()->isModified());
        // The deletion is still unsaved when `drive` ends, so this answers the question asked on
        // closing. The file must then still equal the sample.
        fx.dialogs.answers = {Dialogs::Answer::No};
    });
    QCOMPARE(previewed, u"ReportPreview"_s);
    QVERIFY(ReportTemplate::fromFile(fx.path(u"Rapor.frf"_s)) == sample());
}

void TestReportDesigner::picturesComeFromTheirFiles_data()
{
    QTest::addColumn<bool>("isPicture");
    QTest::newRow("a picture") << true;
    QTest::newRow("not a picture") << false;
}

void TestReportDesigner::picturesComeFromTheirFiles()
{
    QFETCH(bool, isPicture);
    Fixture fx;
    QVERIFY(fx.load(sample()));
    const QString file = fx.path(isPicture ? u"logo.png"_s : u"logo.txt"_s);
    if (isPicture) {
        QImage image(8, 4, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(file));
    } else {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture here");
    }
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    int id = 0;
    fx.design([&](TfrDesignerForm& f) {
        // On the sheet the picture covers x 160..190 and y 12..27, so the double click at (175,
        // 20) falls inside it.
        id = f.document()->insertObject(headerBand, ObjectKind::Picture, QRectF(150, 2, 30, 15));
        // The file that the dialog for opening a picture will return; it must be set before the
        // double click opens it.
        fx.dialogs.files = {file};
        const QPoint at = f.canvas()->toView(QPointF(175, 20));
        mouse(f.canvas()->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton,
              Qt::LeftButton);
        mouse(f.canvas()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        trigger(f, u"actSave"_s);
    });
    QCOMPARE(fx.dialogs.texts(u"openPicture"_s).size(), 1);
    QCOMPARE(fx.count(u"error"_s), isPicture ? 0 : 1);
    const ReportTemplate saved = ReportTemplate::fromFile(fx.path(u"Rapor.frf"_s));
    const ReportObject* o = saved.object(id);
    QVERIFY(o);
    // The template holds the file's bytes unchanged, not an image encoded anew, and only the
    // file's name without its folder. A file that is no picture gives one error and leaves the
    // object in place without data.
    QCOMPARE(o->pictureData, isPicture ? bytes : QByteArray());
    QCOMPARE(o->pictureFileName, isPicture ? u"logo.png"_s : QString());
}

void TestReportDesigner::aNewTemplateIsSavedWhereTheUserSays_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("a name without its ending") << u"Yeni"_s << u"Yeni.frf"_s;
    QTest::newRow("a full name") << u"Liste.frf"_s << u"Liste.frf"_s;
    QTest::newRow("cancelled") << QString() << QString();
}

void TestReportDesigner::aNewTemplateIsSavedWhereTheUserSays()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    Fixture fx;
    // No template was loaded, so the report has no file name and save() has to ask. An empty entry
    // stands for a cancelled dialog.
    fx.dialogs.files = {chosen.isEmpty() ? QString() : fx.path(chosen)};
    // Starts as true so that the cancelled row can pass only if save() really ran and returned
    // false.
    bool saved = true;
    fx.design([&](TfrDesignerForm& f) {
        trigger(f, u"actBandReportTitle"_s);
        saved = f.save();
        // After a cancelled save the design is still unsaved, so closing will ask; "No" lets the
        // window go without writing a file.
        fx.dialogs.answers = {Dialogs::Answer::No};
    });
    QCOMPARE(saved, !written.isEmpty());
    QCOMPARE(fx.count(u"error"_s), 0);
    QCOMPARE(QDir(fx.dir.path()).entryList({u"*.frf"_s}, QDir::Files),
             written.isEmpty() ? QStringList() : QStringList{written});
    if (!written.isEmpty()) {
        // The report takes over the name the file really got, with the ending added when the user
        // left it out: "Yeni" is stored as "Yeni.frf".
        QCOMPARE(QFileInfo(fx.report.fileName()).fileName(), written);
        QCOMPARE(ReportTemplate::fromFile(fx.path(written)).bands.size(), 1);
    }
}

QTEST_MAIN(TestReportDesigner)
#include "test_report_designer.moc"
