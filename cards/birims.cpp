/*
 * Builds a small window in which the records of Birimler.db are edited in place. The constructor
 * opens the cursor, ties the navigator and the grid to one data source, so that both act on the
 * same current record, and then adds layout and shortcuts. Closing is subject to FormCloseQuery.
 */
#include "cards/birims.h"

#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "cards/windowparts.h"
#include "controls/datasource.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/forms.h"
#include "controls/shortcuts.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

TBirimForm1::TBirimForm1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"BirimForm1"_s);
    setWindowTitle(u"BirimForm1"_s);
    resize(400, 244); // the unit and its code side by side
    // Painted in the light yellow of tool tips.
    setAutoFillBackground(true);
    QPalette pal = palette();
    // Read once, at construction: a later change of the tool tip palette does not reach this
    // window.
    const QColor yellow = QToolTip::palette().color(QPalette::ToolTipBase);
    pal.setColor(QPalette::Window, yellow);
    // Window colours the form itself; Base is the role that views and entry fields use for their
    // background.
    pal.setColor(QPalette::Base, yellow);
    setPalette(pal);

    // Comes before the navigator and the grid, which take the DataSource1 set here.
    WindowParts::openTable(this, u"Birimler.db"_s, 0, Table1, DataSource1);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    // No cancel, no refresh, no hints.
    DBNavigator1 = WindowParts::addNavigator(
        ToolBar1, DataSource1,
        {DBNavigator::nbFirst, DBNavigator::nbPrior, DBNavigator::nbNext, DBNavigator::nbLast,
         DBNavigator::nbInsert, DBNavigator::nbDelete, DBNavigator::nbEdit, DBNavigator::nbPost},
        {});

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setDataSource(DataSource1);
    // Width from the field: 44 characters; beside it the unit's UN/ECE code, which an e-invoice
    // writes ("C62" for "Adet").
    DBGrid1->setColumns(
        {{u"Birim"_s, u"Birim"_s, -1, {}, {}, false}, {u"Kod"_s, u"Kod"_s, -1, {}, {}, false}});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    // The stretch of 1 gives the grid all the height the tool bar leaves.
    layout->addWidget(DBGrid1, 1);

    // The list has to be complete before ShortcutTable receives it, so the table is created last.
    QList<Shortcut> keys = navigatorShortcuts(DBNavigator1)
                           << Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_W)},
                                       u"Kapat"_s,
                                       [this] { close(); },
                                       nullptr,
                                       nullptr};
    WindowParts::addCardKeys(keys, this, DBNavigator1, DBGrid1);
    new ShortcutTable(this, keys);
    centre();
}

bool TBirimForm1::FormCloseQuery()
{
    return WindowParts::askToKeepRecord(this, Table1);
}
