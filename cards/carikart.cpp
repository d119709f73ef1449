/*
 * Builds the customer card window: a tool bar with navigator and search, a panel of fields and a
 * grid, all on the one cursor opened on CariKart.db. The constructor's order matters: the cursor
 * comes first because the controls take its data source, then the tool bar and the panel, and only
 * then the focus order and the shortcuts, which need the finished controls. Searching replaces the
 * cursor's filter, so the panel and the grid follow it together. The picture commands work on the
 * current record, and FormCloseQuery asks about an unsaved one before the window closes.
 */
#include "cards/carikart.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "books/taxnumber.h"
#include "cards/importwizard.h"
#include "cards/resim.h"
#include "cards/windowparts.h"
#include "controls/datasource.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "controls/shortcuts.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int clientWidth = 685;
constexpr int clientHeight = 470; // the e-invoice's address rows below the first card rows
constexpr int toolBarHeight = 29;
constexpr int statusBarHeight = 19;

// The labels stand in no layout, so each is moved into place and sized to its text here; without
// adjustSize it would keep a default size that does not fit the caption.
QLabel* boldLabel(const QString& text, QWidget* parent, int x, int y, bool italic = false)
{
    QLabel* label = WindowParts::boldLabel(text, parent, italic);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

TCariKart1::TCariKart1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"CariKart1"_s);
    setWindowTitle(u"Cari Kart [Ekle - Düzenle - Sil]"_s);
    setFixedClientSize(clientWidth, clientHeight);

    // Must come before buildToolBar and buildPanel, which hand DataSource1 to the navigator and
    // the fields.
    WindowParts::openTable(this, u"CariKart.db"_s, Table::foCaseInsensitive, Table1, DataSource1);

    buildToolBar();
    buildPanel();

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setDataSource(DataSource1);
    // It edits in place; Tab leaves it for the window's next control.
    DBGrid1->setOptions(DBGrid::defaultOptions & ~DBGrid::dgTabs);
    DBGrid1->setColumns({
        {u"Kod"_s, u"Kod"_s, 45, Qt::AlignRight | Qt::AlignVCenter, {}, false},
        {u"Unvan"_s, u"Ünvan"_s, 137, {}, {}, false},
        {u"Yetkili"_s, u"Yetkili"_s, 70, {}, {}, false},
    });
    // The panel ends at x = 396 and the grid starts at 398, which leaves a gap of 2 pixels. The
    // grid is 685 − 398 = 287 wide and 470 − 29 − 19 − 1 = 421 high.
    DBGrid1->setGeometry(398, toolBarHeight + 1, clientWidth - 398,
                         clientHeight - toolBarHeight - statusBarHeight - 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, clientHeight - statusBarHeight, clientWidth, statusBarHeight);

    // Focus order; Enter follows it from the edits.
    const QList<QWidget*> order{DBEdit1,     DBEdit2,  DBEdit3,  DBMemo1,     DBEdit4,
                                DBEdit5,     DBEdit6,  DBEdit7,  DBComboBox1, DBImage1,
                                DBEdit8,     DBEdit9,  DBEdit10, DBEdit11,    DBEdit12,
                                DBCheckBox1, DBEdit13, Edit1,    ComboBox1,   DBGrid1};
    // Each step links a control to the one before it, so the 20 controls take 19 calls, made from
    // front to back. The order follows the list, not the numbers in the names: DBEdit7 comes
    // before DBEdit8 but is followed by the combo and the picture.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Needs both builders done: it uses the navigator, the search edit, DBEdit1 and the two
    // caption buttons.
    installKeys();
    WindowParts::requireOwnCode(Table1, u"Unvan"_s, DBEdit1);
    centre();
}

// Collects the navigator's keys, then the window's own, then lets addCardKeys work on the list,
// and hands it to ShortcutTable at the end. A new shortcut has to be added before that last step.
void TCariKart1::installKeys()
{
    QList<Shortcut> keys = navigatorShortcuts(DBNavigator1);
    keys << Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_F)},
                     u"Arama"_s,
                     [this] {
                         Edit1->setFocus(Qt::ShortcutFocusReason);
                         // The old search text is selected, so typing replaces it.
                         Edit1->selectAll();
                     },
                     nullptr,
                     nullptr}
         << Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_W)},
                     u"Kapat"_s,
                     [this] { ToolButton2Click(); },
                     ToolButton2,
                     nullptr}
         << Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_I)},
                     u"İçe Aktar"_s,
                     [this] { ImportWizard::open(CardImport::Kind::Customers, forms(), this); },
                     ImportButton,
                     nullptr};
    // Replaces the plain "Bul" that buildToolBar has set, and so must run after it.
    Edit1->setToolTip(u"Bul (Ctrl+F)"_s);
    WindowParts::addCardKeys(keys, this, DBNavigator1, DBEdit1);
    new ShortcutTable(this, keys);
}

void TCariKart1::buildToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setGeometry(0, 0, clientWidth, toolBarHeight);

    // Unlike the navigator of the units window, this one offers cancel and shows the standard
    // hints.
    DBNavigator1 = WindowParts::addNavigator(
        ToolBar1, DataSource1,
        {DBNavigator::nbFirst, DBNavigator::nbPrior, DBNavigator::nbNext, DBNavigator::nbLast,
         DBNavigator::nbInsert, DBNavigator::nbDelete, DBNavigator::nbEdit, DBNavigator::nbPost,
         DBNavigator::nbCancel},
        DBNavigator::standardHints());
    ToolBar1->addSeparator();

    Edit1 = new QLineEdit(ToolBar1);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setToolTip(u"Bul"_s);
    Edit1->setFixedWidth(140);
    ToolBar1->addWidget(Edit1);

    // The position of an item is the mode number that searchField translates, so the two must be
    // kept in step.
    ComboBox1 = WindowParts::addModeCombo(ToolBar1, {u"Kod"_s, u"Ünvan"_s, u"Yetkili"_s}, 90,
                                          [this] { ComboBox1Change(); });
    ComboBox1->setObjectName(u"ComboBox1"_s);
    ToolBar1->addSeparator();

    ToolButton2 = WindowParts::captionButton(ToolBar1, u"ToolButton2"_s, u"  Kapat  "_s);
    ToolBar1->addWidget(ToolButton2);
    ImportButton = WindowParts::captionButton(ToolBar1, u"ImportButton"_s, u"  İçe Aktar…  "_s);
    ToolBar1->addWidget(ImportButton);
    connect(ImportButton, &QToolButton::clicked, this,
            guard([this] { ImportWizard::open(CardImport::Kind::Customers, forms(), this); }));

    // Connected only after the combo exists, because Edit1Change reads its current index.
    connect(Edit1, &QLineEdit::textChanged, this, guard([this] { Edit1Change(); }));
    connect(ToolButton2, &QToolButton::clicked, this, guard([this] { ToolButton2Click(); }));
}

// Places the fields by hand; all positions below count from the panel's corner, not the window's.
// The panel is 421 pixels high and the lowest edit, with its label at 382, reaches from 398 to
// 419, so another row needs a higher window.
void TCariKart1::buildPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(u"Panel1"_s);
    panel->setGeometry(0, toolBarHeight + 1, 396,
                       clientHeight - toolBarHeight - statusBarHeight - 1);
    // A child widget does not paint its own background by default; without this the colour set
    // below would not show.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, QColor(152, 188, 254));
    panel->setPalette(pal);

    // One handler serves all the edits and the check box, so the control that got the key is
    // passed along.
    const auto enterMoves = [this](QWidget* sender, QChar& key) { DBEdit1KeyPress(sender, key); };
    // Creates one labelled edit and stores it in the member given by reference. The label stands
    // at y and the edit 16 below it with a height of 21, so rows 40 apart (4, 44, 84) keep 3
    // pixels between an edit and the next label.
    auto edit = [&](DBEdit*& e, const QString& name, const QString& field, const QString& label,
                    int x, int y, int width) {
        boldLabel(label, panel, x, y);
        e = new DBEdit(panel);
        e->setObjectName(name);
        e->setDataSource(DataSource1);
        e->setDataField(field);
        e->setGeometry(x, y + 16, width, 21);
        e->OnKeyPress = enterMoves;
    };
    edit(DBEdit1, u"DBEdit1"_s, u"Kod"_s, u"Kod"_s, 8, 4, 120);
    edit(DBEdit2, u"DBEdit2"_s, u"Unvan"_s, u"Ünvan"_s, 8, 44, 250);
    edit(DBEdit3, u"DBEdit3"_s, u"Yetkili"_s, u"Yetkili"_s, 8, 84, 250);

    boldLabel(u"Adres"_s, panel, 8, 124);
    // The memo is not given the Enter hook of the edits, so Enter is not turned into a move to the
    // next field while an address is typed.
    DBMemo1 = new DBMemo(panel);
    DBMemo1->setObjectName(u"DBMemo1"_s);
    DBMemo1->setDataSource(DataSource1);
    DBMemo1->setDataField(u"Adres"_s);
    DBMemo1->setGeometry(8, 140, 250, 80);

    edit(DBEdit4, u"DBEdit4"_s, u"Telefon"_s, u"Telefon"_s, 8, 222, 130);
    // The literals are stored with the number: a complete one is 15 characters.
    DBEdit4->setEditMask(u"!\\ 9(999\\)000-0000;1;_"_s);
    // Counted from the mask: space, digit, bracket, three digits, bracket, three digits, hyphen,
    // four digits, or 1 + 1 + 1 + 3 + 1 + 3 + 1 + 4 = 15.
    DBEdit4->setMaxLength(15);
    edit(DBEdit5, u"DBEdit5"_s, u"Vdairesi"_s, u"Vergi Dairesi"_s, 8, 262, 160);
    edit(DBEdit6, u"DBEdit6"_s, u"Vno"_s, u"Vergi No"_s, 176, 262, 110);
    // A VKN of 10 digits (a company) or a TCKN of 11 (a person), by its check digits.
    DBEdit6->TextCheck = TaxNumber::typedTextError;

    // What an e-invoice names of the customer beside the address.
    edit(DBEdit8, u"DBEdit8"_s, u"Ilce"_s, u"İlçe"_s, 8, 302, 120);
    edit(DBEdit9, u"DBEdit9"_s, u"Il"_s, u"İl"_s, 136, 302, 122);
    edit(DBEdit10, u"DBEdit10"_s, u"Ulke"_s, u"Ülke"_s, 266, 302, 117);
    edit(DBEdit11, u"DBEdit11"_s, u"Ad"_s, u"Ad (TCKN)"_s, 8, 342, 120);
    edit(DBEdit12, u"DBEdit12"_s, u"Soyad"_s, u"Soyad (TCKN)"_s, 136, 342, 122);
    edit(DBEdit13, u"DBEdit13"_s, u"Eposta"_s, u"E-posta"_s, 8, 382, 250);
    DBCheckBox1 = new DBCheckBox(u"e-Fatura kullanıcısı"_s, panel);
    DBCheckBox1->setObjectName(u"DBCheckBox1"_s);
    DBCheckBox1->setDataSource(DataSource1);
    DBCheckBox1->setDataField(u"EFatura"_s);
    DBCheckBox1->setGeometry(266, 358, 125, 21);
    DBCheckBox1->setToolTip(u"İşaretli: e-Fatura (TEMELFATURA); boş: e-Arşiv Fatura"_s);
    // Set by hand because the check box is not made by the edit helper; without it Enter would
    // stop here on its way through the card.
    DBCheckBox1->OnKeyPress = enterMoves;

    boldLabel(u"Resim"_s, panel, 270, 4, true);
    DBImage1 = new DBImage(panel);
    DBImage1->setObjectName(u"DBImage1"_s);
    DBImage1->setDataSource(DataSource1);
    DBImage1->setDataField(u"Resim"_s);
    DBImage1->setGeometry(270, 20, 113, 129);
    // The picture is part of the focus order, so it must accept the focus by Tab as well as by
    // click.
    DBImage1->setFocusPolicy(Qt::StrongFocus);
    DBImage1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    DBImage1->OnDblClick = [this](DBImage&) { DBImage1DblClick(); };

    // Sets the three actions that the connections below use, so it has to come first.
    PopupMenu1 = WindowParts::pictureMenu(this, DBImage1, ResimEkle1, ResimSil1, Gster1);
    connect(ResimEkle1, &QAction::triggered, this, guard([this] { ResimEkle1Click(); }));
    connect(ResimSil1, &QAction::triggered, this, guard([this] { ResimSil1Click(); }));
    connect(Gster1, &QAction::triggered, this, guard([this] { Gster1Click(); }));

    boldLabel(u"Fiyat Tipi"_s, panel, 270, 158);
    DBComboBox1 = new DBComboBox(panel);
    DBComboBox1->setObjectName(u"DBComboBox1"_s);
    DBComboBox1->setDataSource(DataSource1);
    DBComboBox1->setDataField(u"FiyatTipi"_s);
    DBComboBox1->addItems({u"1. Fiyat"_s, u"2. Fiyat"_s, u"3. Fiyat"_s});
    DBComboBox1->setGeometry(270, 174, 113, 21);

    // Created last, yet reached right after DBEdit6 with Tab, since the constructor's list sets
    // the order.
    edit(DBEdit7, u"DBEdit7"_s, u"Risk"_s, u"Risk Limiti"_s, 270, 202, 113);
}

// Mode 0 and no selection (-1) both give Kod. With mode 1 and the text "Al" the search covers the
// customers whose Unvan begins with "Al".
QString TCariKart1::searchField(int mode)
{
    switch (mode) {
    case 1:
        return u"Unvan"_s;
    case 2:
        return u"Yetkili"_s;
    default:
        return u"Kod"_s;
    }
}

void TCariKart1::Edit1Change()
{
    // An empty search text ends with every customer in view, the pattern of the empty text set.
    const QString filter =
        WindowParts::beginsWithFilter(searchField(ComboBox1->currentIndex()), Edit1->text());
    if (Edit1->text().isEmpty())
        WindowParts::filterOff(Table1, filter);
    else
        WindowParts::filterOn(Table1, filter);
}

// Unlike in the stock finder, having no mode is no special case: the filter is then built on Kod.
void TCariKart1::ComboBox1Change()
{
    // No test of the text: an empty one filters with the pattern of the empty text.
    WindowParts::filterOn(Table1, WindowParts::beginsWithFilter(
                                      searchField(ComboBox1->currentIndex()), Edit1->text()));
}

void TCariKart1::DBEdit1KeyPress(QWidget* sender, QChar& key)
{
    // Goes on from the sender, so Enter follows the focus order from whichever field it was
    // pressed in.
    if (key == QChar(13))
        focusNextControl(sender);
}

void TCariKart1::ToolButton2Click()
{
    close();
}

// Works on the table's current record. The menu's ResimEkle1 entry comes here too, so both ways of
// adding a picture behave alike.
void TCariKart1::DBImage1DblClick()
{
    WindowParts::attachPicture(this, Table1, OpenPictureDialog1.FileName);
}

void TCariKart1::ResimEkle1Click()
{
    DBImage1DblClick();
}

void TCariKart1::ResimSil1Click()
{
    // Takes the picture from the current record in Table1, not just from the control on the panel.
    WindowParts::removePicture(Table1);
}

void TCariKart1::Gster1Click()
{
    TResim1* viewer = forms().Resim1;
    // The viewer is one window used again and again, so it gets the picture before it is shown and
    // does not come up with an earlier one.
    viewer->setPicture(WindowParts::shownPicture(DBImage1));
    showForm(viewer);
}

// The answer of askToKeepRecord is passed on as it is and decides whether the window may close.
bool TCariKart1::FormCloseQuery()
{
    return WindowParts::askToKeepRecord(this, Table1);
}
