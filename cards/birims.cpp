#include "cards/birims.h"

#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "controls/datasource.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/forms.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

TBirimForm1::TBirimForm1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"BirimForm1"_s);
    setWindowTitle(u"BirimForm1"_s);
    resize(246, 244);
    // Painted in the light yellow of tool tips.
    setAutoFillBackground(true);
    QPalette pal = palette();
    const QColor yellow = QToolTip::palette().color(QPalette::ToolTipBase);
    pal.setColor(QPalette::Window, yellow);
    pal.setColor(QPalette::Base, yellow);
    setPalette(pal);

    Table1 = new Table(this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setDatabaseName(forms.dataDir());
    Table1->setTableName(u"Birimler.db"_s);
    DataSource1 = new DataSource(this);
    DataSource1->setObjectName(u"DataSource1"_s);
    DataSource1->setDataSet(Table1);
    Table1->Open();

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    DBNavigator1 = new DBNavigator(ToolBar1);
    DBNavigator1->setObjectName(u"DBNavigator1"_s);
    DBNavigator1->setDataSource(DataSource1);
    DBNavigator1->setVisibleButtons(
        {DBNavigator::nbFirst, DBNavigator::nbPrior, DBNavigator::nbNext, DBNavigator::nbLast,
         DBNavigator::nbInsert, DBNavigator::nbDelete, DBNavigator::nbEdit, DBNavigator::nbPost});
    DBNavigator1->setShowHint(false);
    DBNavigator1->setConfirmDelete(true);
    for (int b = DBNavigator::nbFirst; b <= DBNavigator::nbRefresh; ++b)
        if (QToolButton* button = DBNavigator1->button(DBNavigator::Button(b)))
            button->setFocusPolicy(Qt::NoFocus);
    ToolBar1->addWidget(DBNavigator1);

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setDataSource(DataSource1);
    // Width from the field: 44 characters.
    DBGrid1->setColumns({{u"Birim"_s, u"Birim"_s, -1, {}, {}, false}});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(DBGrid1, 1);
}
