/*
 * Builds the stock card window over StokKart.DB and answers its buttons, keys and picture menu.
 * The navigator, the panel's fields and the grid share one cursor through DataSource1, so a move
 * or edit made in one shows in the others. The constructor opens the table, then builds the
 * controls, then installs the keys, since each step uses what the former made. The unit list is
 * attached later by bind(), once its window exists. The search, unit, picture and customer windows
 * are reached through forms().
 */
#include "cards/stokkart.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "cards/birims.h"
#include "cards/bulform.h"
#include "cards/carikart.h"
#include "cards/importwizard.h"
#include "cards/resim.h"
#include "cards/windowparts.h"
#include "controls/datasource.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "controls/shortcuts.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace {

// The window has a fixed size and no layout, so all places are worked out from these numbers. The
// grid gets x = 346 and width 676 - 345 - 1 = 330, y = 30 and height 386 - 29 - 19 - 1 = 337, and
// so ends at 367 where the status bar begins.
constexpr int clientWidth = 676;
constexpr int clientHeight = 386;
constexpr int toolBarHeight = 29;
constexpr int statusBarHeight = 19;
constexpr int panelWidth = 345;
constexpr int labelWidth = 70;
constexpr int controlX = 80;
constexpr int rowHeight = 21;

} // namespace

TStokKart1::TStokKart1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"StokKart1"_s);
    setWindowTitle(u"Stok Kartı"_s);
    setFixedClientSize(clientWidth, clientHeight);

    // Must come first: the navigator, the fields, the picture and the grid take DataSource1 while
    // they are being built.
    WindowParts::openTable(this, u"StokKart.DB"_s, Table::foCaseInsensitive, Table1, DataSource1);

    buildToolBar();
    buildPanel();

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setDataSource(DataSource1);
    // Tab leaves the grid: it shows the cards, the panel edits them.
    DBGrid1->setOptions(DBGrid::dgTitles | DBGrid::dgIndicator | DBGrid::dgColumnResize |
                        DBGrid::dgColLines | DBGrid::dgRowLines | DBGrid::dgRowSelect |
                        DBGrid::dgConfirmDelete | DBGrid::dgCancelOnExit);
    // The widths add up to 280 of the grid's 330 pixels, which leaves room for the indicator
    // column and the lines.
    DBGrid1->setColumns({
        {u"Kod"_s, {}, 48, {}, {}, false},
        {u"Aciklama"_s, u"Açıklama"_s, 96, {}, {}, false},
        {u"Birim"_s, {}, 31, {}, {}, false},
        {u"Kdv"_s, {}, 24, {}, {}, false},
        {u"Fiyat1"_s, {}, 81, {}, {}, false},
    });
    DBGrid1->setGeometry(panelWidth + 1, toolBarHeight + 1, clientWidth - panelWidth - 1,
                         clientHeight - toolBarHeight - statusBarHeight - 1);

    buildStatusBar();

    // Enter from Aciklama goes straight to Kdv; the unit combo comes after the picture.
    const QList<QWidget*> order{DBEdit1,  DBEdit2,  DBEdit3,           DBEdit11, DBEdit4,
                                DBEdit5,  DBEdit6,  DBEdit7,           DBEdit8,  DBEdit9,
                                DBEdit10, DBImage1, DBLookupComboBox1, DBGrid1};
    // setTabOrder places one widget after another, so the chain has to be linked from the front:
    // 14 widgets make 13 links. Enter follows the same chain through focusNextControl, so a change
    // here also changes where Enter goes.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Needs the toolbar and the panel: the shortcuts carry pointers to the navigator, the buttons
    // and DBEdit1.
    installKeys();
    WindowParts::requireOwnCode(Table1, u"Aciklama"_s, DBEdit1);
    centre();
}

// Gathers the keys in one list: the navigator's, this window's own, then those common to the card
// windows. Each own key calls what its button calls and names that button, so key and click must
// be changed together.
void TStokKart1::installKeys()
{
    QList<Shortcut> keys = navigatorShortcuts(DBNavigator1);
    keys << Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_F)},
                     u"Bul"_s,
                     [this] { ToolButton1Click(); },
                     ToolButton1,
                     nullptr}
         << Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_B)},
                     u"Birimler"_s,
                     [this] { SpeedButton1Click(); },
                     SpeedButton1,
                     nullptr}
         << Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_W)},
                     u"Kapat"_s,
                     [this] { ToolButton3Click(); },
                     ToolButton3,
                     nullptr}
         << Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_I)},
                     u"İçe Aktar"_s,
                     [this] { ImportWizard::open(CardImport::Kind::Stock, forms(), this); },
                     ImportButton,
                     nullptr};
    WindowParts::addCardKeys(keys, this, DBNavigator1, DBEdit1);
    // Made last, when the list is complete. The table is not kept in a member because nothing here
    // speaks to it again.
    new ShortcutTable(this, keys);
}

// To be called once the registry holds BirimForm1, which is used without a test. Until then the
// unit combo knows its fields but has no list to offer.
void TStokKart1::bind()
{
    // The unit list window is made after this one.
    DBLookupComboBox1->setListSource(forms().BirimForm1->DataSource1);
}

// Places the bar by hand at the top of the client area; it can be neither moved nor floated, since
// the panel and the grid begin at a fixed height below it.
void TStokKart1::buildToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setGeometry(0, 0, clientWidth, toolBarHeight);

    DBNavigator1 = WindowParts::addNavigator(
        ToolBar1, DataSource1,
        {DBNavigator::nbFirst, DBNavigator::nbPrior, DBNavigator::nbNext, DBNavigator::nbLast,
         DBNavigator::nbInsert, DBNavigator::nbDelete, DBNavigator::nbEdit, DBNavigator::nbPost,
         DBNavigator::nbCancel},
        {u"İlk Kayıt"_s, u"Önceki"_s, u"Sonraki"_s, u"Son Kayıt"_s, u"Ekle"_s, u"Sil"_s,
         u"Düzenle"_s, u"Kaydet"_s, u"İptal"_s, u"Yenile (Çok kullanıcı ortamlarda)"_s});
    // Runs before the navigator acts and updates the status bar. The status labels do not exist
    // yet at this point of the construction, but the hook is called only on a later navigator
    // action.
    DBNavigator1->BeforeAction = [this](DBNavigator&, DBNavigator::Button button) {
        DBNavigator1BeforeAction(button);
    };

    ToolButton1 = WindowParts::captionButton(ToolBar1, u"ToolButton1"_s, u"  Bul  "_s);
    ToolBar1->addWidget(ToolButton1);
    ToolBar1->addSeparator();
    ToolButton3 = WindowParts::captionButton(ToolBar1, u"ToolButton3"_s, u"  Kapat  "_s);
    ToolBar1->addWidget(ToolButton3);
    ImportButton = WindowParts::captionButton(ToolBar1, u"ImportButton"_s, u"  İçe Aktar…  "_s);
    ToolBar1->addWidget(ImportButton);
    connect(ImportButton, &QToolButton::clicked, this,
            guard([this] { ImportWizard::open(CardImport::Kind::Stock, forms(), this); }));

    connect(ToolButton1, &QToolButton::clicked, this, guard([this] { ToolButton1Click(); }));
    connect(ToolButton3, &QToolButton::clicked, this, guard([this] { ToolButton3Click(); }));
}

// Lays out the editing side in rows of label and field. The small lambdas hold the row arithmetic
// and the wiring common to the edits, so a new field needs a label call, an edit call and a place
// in the constructor's tab order.
void TStokKart1::buildPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(u"Panel1"_s);
    panel->setGeometry(0, toolBarHeight + 1, panelWidth,
                       clientHeight - toolBarHeight - statusBarHeight - 1);
    // A plain child widget does not paint its own background; without this the colour set in the
    // palette would not show.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, QColor(252, 183, 114));
    panel->setPalette(pal);

    // Rows are 30 pixels apart from y = 10: row 3 lies at 100 and the last, row 9, at 280. With a
    // height of 21 that ends at 301, inside the panel's 337.
    auto rowY = [](int row) { return 10 + row * 30; };
    auto rowLabel = [&](const QString& text, int row, int x = 4, int width = labelWidth) {
        QLabel* label = WindowParts::boldLabel(text, panel);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(x, rowY(row), width, rowHeight);
    };
    // Captures only this, so the copies stored in the controls stay valid after this method
    // returns. The layout lambdas capture locals by reference and must not be stored like that.
    const auto enterMoves = [this](QWidget* sender, QChar& key) { DBEdit1KeyPress(sender, key); };
    // Takes the member pointer by reference and fills it, so each call creates the control and
    // sets the DBEdit member in one step.
    auto edit = [&](DBEdit*& e, const QString& name, const QString& field, int row, int width,
                    int x = controlX) {
        e = new DBEdit(panel);
        e->setObjectName(name);
        e->setDataSource(DataSource1);
        e->setDataField(field);
        e->setGeometry(x, rowY(row), width, rowHeight);
        e->OnKeyPress = enterMoves;
    };

    rowLabel(u"Kod"_s, 0);
    edit(DBEdit1, u"DBEdit1"_s, u"Kod"_s, 0, 100);
    rowLabel(u"Açıklama"_s, 1);
    edit(DBEdit2, u"DBEdit2"_s, u"Aciklama"_s, 1, 250);

    rowLabel(u"Birim"_s, 2);
    // Key field and list field are both Birim, so the text picked from the list is the very text
    // stored in the card's own Birim field. The list source is left to bind().
    DBLookupComboBox1 = new DBLookupComboBox(panel);
    DBLookupComboBox1->setObjectName(u"DBLookupComboBox1"_s);
    DBLookupComboBox1->setDataSource(DataSource1);
    DBLookupComboBox1->setDataField(u"Birim"_s);
    DBLookupComboBox1->setKeyField(u"Birim"_s);
    DBLookupComboBox1->setListField(u"Birim"_s);
    DBLookupComboBox1->setGeometry(controlX, rowY(2), 100, rowHeight);
    DBLookupComboBox1->OnKeyPress = enterMoves;
    SpeedButton1 = new QToolButton(panel);
    SpeedButton1->setObjectName(u"SpeedButton1"_s);
    SpeedButton1->setText(u"..."_s);
    SpeedButton1->setAutoRaise(true);
    // Takes no focus, so a click leaves the cursor in the field being edited and Tab passes the
    // button by. The keyboard opens the unit list with Ctrl+B.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setGeometry(controlX + 102, rowY(2), 21, rowHeight);
    connect(SpeedButton1, &QToolButton::clicked, this, guard([this] { SpeedButton1Click(); }));

    rowLabel(u"Kdv"_s, 3);
    edit(DBEdit3, u"DBEdit3"_s, u"Kdv"_s, 3, 60);
    // The VAT exemption code a line without VAT carries into its e-invoice ("351").
    rowLabel(u"İstisna Kodu"_s, 3, 124, 90);
    edit(DBEdit11, u"DBEdit11"_s, u"IstisnaKodu"_s, 3, 40, 218);
    DBEdit11->setToolTip(u"%0 KDV'li satırın e-faturadaki istisna kodu (ör. 351)"_s);
    // Returns the message for a text to refuse, or an empty string when it is acceptable. Empty
    // input and "351" pass; "35" and "35a" get the message. The expression is static so that it is
    // built once and not on each check.
    DBEdit11->TextCheck = [](const QString& text) {
        static const QRegularExpression code(u"^[0-9]{3}$"_s);
        return text.isEmpty() || code.match(text).hasMatch()
                   ? QString()
                   : u"İstisna kodu üç rakam olmalı (ör. 351)."_s;
    };
    rowLabel(u"Onay"_s, 4);
    edit(DBEdit4, u"DBEdit4"_s, u"Onay"_s, 4, 60);
    rowLabel(u"Özel Kod"_s, 5);
    edit(DBEdit5, u"DBEdit5"_s, u"OzelKod"_s, 5, 100);
    rowLabel(u"Fiyat1"_s, 6);
    edit(DBEdit6, u"DBEdit6"_s, u"Fiyat1"_s, 6, 100);
    rowLabel(u"Fiyat2"_s, 7);
    edit(DBEdit7, u"DBEdit7"_s, u"Fiyat2"_s, 7, 100);
    rowLabel(u"Fiyat3"_s, 8);
    edit(DBEdit8, u"DBEdit8"_s, u"Fiyat3"_s, 8, 100);
    // Max and Min share row 9: the first edit spans x = 80 to 140, the second label 144 to 174 and
    // its edit 180 to 240.
    rowLabel(u"Max"_s, 9);
    edit(DBEdit9, u"DBEdit9"_s, u"Max"_s, 9, 60);
    rowLabel(u"Min"_s, 9, 144, 30);
    edit(DBEdit10, u"DBEdit10"_s, u"Min"_s, 9, 60, 180);

    QLabel* pictureLabel = WindowParts::boldLabel(u"Resim"_s, panel, true);
    pictureLabel->move(212, rowY(3) - 2);
    DBImage1 = new DBImage(panel);
    DBImage1->setObjectName(u"DBImage1"_s);
    DBImage1->setDataSource(DataSource1);
    DBImage1->setDataField(u"Resim"_s);
    DBImage1->setGeometry(212, rowY(3) + 16, 121, 145);
    // Lets the picture take the focus by click and Tab, without which it could not have its place
    // in the tab order or receive the Enter key handled below.
    DBImage1->setFocusPolicy(Qt::StrongFocus);
    DBImage1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    DBImage1->setAutoFillBackground(true);
    QPalette white = DBImage1->palette();
    white.setColor(QPalette::Window, Qt::white);
    DBImage1->setPalette(white);
    DBImage1->OnDblClick = [this](DBImage&) { DBImage1DblClick(); };
    // Enter goes on from the picture box to the unit combo, the next in the focus order, so
    // that the keyboard reaches the unit too.
    DBImage1->OnKeyPress = enterMoves;

    // Creates the menu and fills in the three actions, so the connections can only follow it.
    PopupMenu1 = WindowParts::pictureMenu(this, DBImage1, ResimEkle1, ResimSil1, Gster1);
    connect(ResimEkle1, &QAction::triggered, this, guard([this] { ResimEkle1Click(); }));
    connect(ResimSil1, &QAction::triggered, this, guard([this] { ResimSil1Click(); }));
    connect(Gster1, &QAction::triggered, this, guard([this] { Gster1Click(); }));
}

void TStokKart1::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    // The window cannot be resized, so a grip would promise something it does not do.
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, clientHeight - statusBarHeight, clientWidth, statusBarHeight);
    struct Panel
    {
        QString text;
        int width;
        Qt::Alignment alignment;
        bool bevel;
    };
    // The order is fixed by use: place 0 is the caption, 1 receives the record number and 2 the
    // record count in DBNavigator1BeforeAction. Inserting a panel before these shifts the numbers
    // written there.
    const Panel panels[] = {
        {u"Kayıt:"_s, 40, Qt::AlignRight | Qt::AlignVCenter, false},
        {{}, 50, Qt::AlignRight | Qt::AlignVCenter, true},
        {{}, 50, Qt::AlignLeft | Qt::AlignVCenter, true},
        {{}, 50, Qt::AlignLeft | Qt::AlignVCenter, true},
    };
    for (const Panel& p : panels) {
        auto* label = new QLabel(p.text, StatusBar1);
        // Named before it is appended, so the size is the label's own index: StatusPanel0 to
        // StatusPanel3, the same numbers panelText takes.
        label->setObjectName(u"StatusPanel%1"_s.arg(m_panels.size()));
        label->setFixedWidth(p.width);
        label->setAlignment(p.alignment);
        label->setFrameStyle(p.bevel ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
        StatusBar1->addWidget(label);
        m_panels.append(label);
    }
}

// An index outside the panels gives an empty string instead of an error.
QString TStokKart1::panelText(int i) const
{
    return i >= 0 && i < m_panels.size() ? m_panels[i]->text() : QString();
}

// Shared by the edits, the unit combo and the picture; sender tells which of them to move on from.
// Character 13 is the carriage return that Enter sends, and other keys pass untouched.
void TStokKart1::DBEdit1KeyPress(QWidget* sender, QChar& key)
{
    if (key == QChar(13))
        focusNextControl(sender);
}

void TStokKart1::SpeedButton1Click()
{
    TBirimForm1* units = forms().BirimForm1;
    // A window already open on its own cannot become modal: take it down and bring it back
    // modal, in front of this one.
    if (units->isVisible())
        units->hide();
    showModalForm(units);
}

void TStokKart1::ToolButton1Click()
{
    showForm(forms().BulForm1);
}

// Goes through close() and not hide(), so the question about an unsaved record in FormCloseQuery
// is not passed over.
void TStokKart1::ToolButton3Click()
{
    close();
}

// The button does not matter, as each action writes the same two numbers. With the cursor on
// record 4 of 20, pressing next leaves 4 and 20 on the bar while the cursor goes to 5.
void TStokKart1::DBNavigator1BeforeAction(DBNavigator::Button)
{
    // Written before the action: after "next" the bar still shows where the cursor was.
    m_panels[1]->setText(QString::number(Table1->RecNo()));
    m_panels[2]->setText(QString::number(Table1->RecordCount()));
}

// Needs the customer card window to exist, since the file name last chosen is kept there.
void TStokKart1::DBImage1DblClick()
{
    // One picture dialog serves both card windows: it belongs to the customer cards.
    WindowParts::attachPicture(this, Table1, forms().CariKart1->OpenPictureDialog1.FileName);
}

void TStokKart1::ResimEkle1Click()
{
    // The menu entry and the double click take one path, so a change to how a picture is attached
    // reaches both.
    DBImage1DblClick();
}

void TStokKart1::ResimSil1Click()
{
    WindowParts::removePicture(Table1);
}

void TStokKart1::Gster1Click()
{
    TResim1* viewer = forms().Resim1;
    // Set before the viewer is shown: its FormActivate fits the window to the image control, which
    // takes its size from the picture. The viewer holds a copy, so later moves of the cursor do
    // not change it.
    viewer->setPicture(WindowParts::shownPicture(DBImage1));
    // Open on its own from the customer cards it cannot become modal: take it down and bring
    // it back modal over this window.
    if (viewer->isVisible())
        viewer->hide();
    showModalForm(viewer);
}

// The window closes only if this returns true; the decision about a record still in edit is left
// to the helper, which works on this window's cursor.
bool TStokKart1::FormCloseQuery()
{
    return WindowParts::askToKeepRecord(this, Table1);
}
