/*
 * Drives the report designer as a user meets it inside the program and follows its work to the
 * printed page. AppFixture supplies the program's forms and data directory, and its dialog
 * recorder hands each modal window to an onModal callback instead of waiting for a user. One test
 * checks that three commands open the designer on the right template. The other drops a field,
 * saves, prints an invoice and looks for the field's value in the preview, so the callback meets
 * the designer first and the preview second.
 */
#include <QAction>
#include <QTest>
#include <QToolButton>

#include "app/menuler.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/engine/designer/datatree.h"
#include "reports/engine/designer/designercanvas.h"
#include "reports/engine/designer/designerdocument.h"
#include "reports/engine/designer/designerwindow.h"
#include "reports/engine/prepared.h"
#include "reports/engine/preview.h"
#include "reports/engine/report.h"
#include "tests/fixture/fixture.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Plays a whole drag by hand: enter, move and drop go straight to the canvas viewport, since a
// real drag would need the mouse. Gives false when the tree has no such expression or the canvas
// does not accept the drop.
bool dropField(TfrDesignerForm& f, const QString& expression, const QPointF& at)
{
    QTreeWidgetItem* item = f.dataTree()->findExpression(expression);
    if (!item)
        return false;
    // The events hold a bare pointer to the mime data, so this owner has to outlive all three
    // sendEvent calls.
    std::unique_ptr<QMimeData> mime(f.dataTree()->dragData(item));
    QWidget* vp = f.canvas()->viewport();
    const QPoint p = f.canvas()->toView(at);
    QDragEnterEvent enter(p, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(p, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QDropEvent drop(QPointF(p), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    return drop.isAccepted();
}

/// Every text the prepared report prints.
QStringList printed(const ReportPreview& preview)
{
    QStringList out;
    const PreparedReport& r = preview.report();
    for (int page = 0; page < r.pageCount(); ++page) {
        for (const PreparedItem& item : r.page(page)) {
            if (item.kind == PreparedItem::Text)
                out << r.text(item, page);
        }
    }
    return out;
}

} // namespace

/// The designer inside the program: the menu and pop-up commands that open it, and what it
/// saves reaching the print.
class TestReportDesignerApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void designCommandsOpenTheirTemplates_data();
    void designCommandsOpenTheirTemplates();
    void aDroppedFieldIsPrinted();
};

void TestReportDesignerApp::designCommandsOpenTheirTemplates_data()
{
    // The commands are stored as functions of Forms because the rows are built before any
    // AppFixture, and so any form, exists.
    QTest::addColumn<std::function<void(Forms&)>>("command");
    QTest::addColumn<QString>("file");
    QTest::newRow("Ayarlar > Dizaynlar > Rapor")
        << std::function<void(Forms&)>([](Forms& f) { f.Menuler1->Rapor1->trigger(); })
        << u"Rapor.frf"_s;
    QTest::newRow("Ayarlar > Dizaynlar > İslem")
        << std::function<void(Forms&)>([](Forms& f) { f.Menuler1->slem1->trigger(); })
        << u"Finans.frf"_s;
    QTest::newRow("register pop-up, second Düzenle")
        << std::function<void(Forms&)>([](Forms& f) { f.CariHareket1->Dzenle2->trigger(); })
        << u"Rapor.frf"_s;
}

void TestReportDesignerApp::designCommandsOpenTheirTemplates()
{
    QFETCH(std::function<void(Forms&)>, command);
    QFETCH(QString, file);
    AppFixture app;
    // Read before the command runs, so the comparison is with the template as it was on disk
    // before the designer opened.
    const ReportTemplate onDisk = ReportTemplate::fromFile(app.path(file));
    bool opened = false;
    app.dialogs.onModal = [&](QWidget* w) {
        auto* form = qobject_cast<TfrDesignerForm*>(w);
        QVERIFY(form);
        // A QVERIFY in the callback leaves just the callback, and a callback that is not called
        // checks nothing. The flag lets the test tell that the designer came up.
        opened = true;
        QVERIFY(form->document()->templ() == onDisk);
        QVERIFY(form->windowTitle().contains(file));
        QVERIFY(form->dataTree()->findExpression(u"[frDBDataSet1.FisNo]"_s));
        QVERIFY(form->dataTree()->findExpression(u"[frDBDataSet2.Skodu]"_s));
    };
    command(app.forms());
    QVERIFY(opened);
    QCOMPARE(app.dialogs.texts(u"error"_s), QStringList());
    // Closing a designer in which nothing was changed must not raise a question either.
    QCOMPARE(app.dialogs.texts(u"yesNo"_s), QStringList());
}

void TestReportDesignerApp::aDroppedFieldIsPrinted()
{
    AppFixture app;
    // The invoice is posted first, so it is the current record when the print command runs later.
    Table* invoices = app.forms().CariHareket1->Table1;
    invoices->Append();
    invoices->FieldByName(u"FisNo"_s)->setAsFloat(1);
    invoices->FieldByName(u"IrsaliyeNo"_s)->setAsString(u"IRS-778"_s);
    invoices->Post();

    QStringList texts;
    app.dialogs.onModal = [&](QWidget* w) {
        if (auto* form = qobject_cast<TfrDesignerForm*>(w)) {
            form->canvas()->setZoom(1);
            // Below everything the invoice's master band holds.
            QVERIFY(dropField(*form, u"[frDBDataSet1.IrsaliyeNo]"_s, QPointF(150, 72)));
            QVERIFY(form->save());
        } else if (auto* preview = qobject_cast<ReportPreview*>(w)) {
            texts = printed(*preview);
        }
    };
    app.forms().Menuler1->slem1->trigger();
    // Checks the saved file before printing, which separates a drop or save that failed from a
    // print that ignores the template.
    QVERIFY(ReportTemplate::fromFile(app.path(u"Finans.frf"_s)).toJson().contains("IrsaliyeNo"));
    app.forms().FaturaIslem1->ToolButton5->click();
    QCOMPARE(app.dialogs.texts(u"error"_s), QStringList());
    QVERIFY2(texts.contains(u"IRS-778"_s), qPrintable(texts.join(u" | "_s)));
}

QTEST_MAIN(TestReportDesignerApp)
#include "test_report_designer_app.moc"
