/*
 * Lets the user search the stock cards and pick one for the current invoice. The window works
 * directly on the cursor of StokKart1: typing or changing the mode rebuilds that cursor's filter,
 * and the grid shows the result. Enter in the edit or the combo arrives through eventFilter and
 * moves the focus on, while Enter in the grid chooses the card. Because the cursor is shared,
 * choosing a card or starting a new one also takes the filter off again. bind must have run before
 * the grid has anything to show.
 */
#include "cards/bulform.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "books/invoicedocument.h"
#include "cards/stokkart.h"
#include "cards/windowparts.h"
#include "controls/datasource.h"
#include "controls/dbgrid.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "controls/shortcuts.h"
#include "data/format.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int clientWidth = 426;
constexpr int clientHeight = 278;
constexpr int toolBarHeight = 29;
constexpr int statusBarHeight = 19;

/// A narrow gap between the tool bar's items (separators would crowd the buttons off the bar).
void addGap(QToolBar* bar)
{
    auto* gap = new QWidget(bar);
    gap->setFixedWidth(2);
    bar->addWidget(gap);
}

// The main Enter key and the one on the number pad have different key codes in Qt; both count.
bool isEnter(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

TBulForm1::TBulForm1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"BulForm1"_s);
    setWindowTitle(u"Stok Bul"_s);
    // The size is fixed, so the bars and the grid are placed by hand and no layout is needed.
    setFixedClientSize(clientWidth, clientHeight);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setGeometry(0, 0, clientWidth, toolBarHeight);
    addGap(ToolBar1);

    Edit1 = new QLineEdit(ToolBar1);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setFixedWidth(185);
    // Edit1KeyPress and Edit1KeyUp are called from eventFilter, which sees the edit's keys only
    // through this call.
    Edit1->installEventFilter(this);
    ToolBar1->addWidget(Edit1);
    addGap(ToolBar1);

    ComboBox1 = WindowParts::addModeCombo(ToolBar1, {u"Kod"_s, u"Açıklama"_s, u"Özel Kod"_s}, 68,
                                          [this] { ComboBox1Change(); });
    ComboBox1->setObjectName(u"ComboBox1"_s);
    ComboBox1->installEventFilter(this);
    addGap(ToolBar1);

    ToolButton5 = WindowParts::captionButton(ToolBar1, u"ToolButton5"_s, u" Stok Ekle "_s);
    ToolBar1->addWidget(ToolButton5);
    addGap(ToolBar1);
    ToolButton1 = WindowParts::captionButton(ToolBar1, u"ToolButton1"_s, u"    Seç   "_s);
    ToolBar1->addWidget(ToolButton1);

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setOptions(DBGrid::dgTitles | DBGrid::dgIndicator | DBGrid::dgColumnResize |
                        DBGrid::dgColLines | DBGrid::dgTabs | DBGrid::dgConfirmDelete |
                        DBGrid::dgCancelOnExit);
    DBGrid1->setColumns({
        {u"Kod"_s, u"Kod"_s, 50, {}, {}, false},
        {u"Aciklama"_s, u"Açıklama"_s, 126, {}, {}, false},
        {u"Birim"_s, u"Birim"_s, 31, {}, {}, false},
        {u"Kdv"_s, u"Kdv"_s, 30, {}, {}, false},
        {u"OzelKod"_s, u"Özel Kod"_s, 49, {}, {}, false},
        {u"Fiyat1"_s, u"Fiyat"_s, 102, {}, {}, false},
    });
    // The grid takes what the two bars leave: 278 − 29 − 19 = 230 pixels in height.
    DBGrid1->setGeometry(0, toolBarHeight, clientWidth,
                         clientHeight - toolBarHeight - statusBarHeight);
    // The grid runs the hook inside the handler guard.
    DBGrid1->OnKeyPress = [this](QWidget*, QChar& key) { DBGrid1KeyPress(key); };

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, clientHeight - statusBarHeight, clientWidth, statusBarHeight);

    // The grid, the search edit, the mode combo, then the grid again.
    setTabOrder(DBGrid1, Edit1);
    setTabOrder(Edit1, ComboBox1);
    Edit1->setFocus();

    // textChanged comes for typed text and for setText alike; openForSearch relies on the latter.
    // It is connected once the edit is set up, so building the window does not touch the stock
    // cursor.
    connect(Edit1, &QLineEdit::textChanged, this, guard([this] { Edit1Change(); }));
    connect(ToolButton1, &QToolButton::clicked, this, guard([this] { ToolButton1Click(); }));
    connect(ToolButton5, &QToolButton::clicked, this, guard([this] { ToolButton5Click(); }));

    new ShortcutTable(this, {
                                {{QKeySequence(Qt::CTRL | Qt::Key_F)},
                                 u"Arama"_s,
                                 [this] {
                                     Edit1->setFocus(Qt::ShortcutFocusReason);
                                     // With the old text selected, the next key typed replaces it.
                                     Edit1->selectAll();
                                 },
                                 nullptr,
                                 nullptr},
                                {{QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)},
                                 u"Stok Ekle"_s,
                                 [this] { ToolButton5Click(); },
                                 ToolButton5,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::Key_Return)},
                                 u"Seç"_s,
                                 [this] { ToolButton1Click(); },
                                 ToolButton1,
                                 nullptr},
                            });
    Edit1->setToolTip(u"Bul (Ctrl+F)"_s);
    centre();
}

// Kept out of the constructor because StokKart1 and its DataSource1 must exist first.
void TBulForm1::bind()
{
    // The grid shows the stock card window's cursor through its data source.
    DBGrid1->setDataSource(forms().StokKart1->DataSource1);
}

// The cursor belongs to the stock card window: a filter, a move or a new record made through this
// pointer shows there as well.
Table* TBulForm1::stock() const
{
    return forms().StokKart1->Table1;
}

// The numbers are the positions of the combo's items (0 Kod, 1 Açıklama, 2 Özel Kod), so a change
// in the order of the items must be made here too.
QString TBulForm1::searchField(int mode)
{
    switch (mode) {
    case 1:
        return u"Aciklama"_s;
    case 2:
        return u"OzelKod"_s;
    default:
        return u"Kod"_s;
    }
}

void TBulForm1::openForSearch(int mode, const QString& text)
{
    {
        // Selecting the mode here is not a mode change of its own.
        const QSignalBlocker blocker(ComboBox1);
        // The mode has to be set before the text: setText runs Edit1Change, which takes the field
        // to search from the combo's current index.
        ComboBox1->setCurrentIndex(mode);
    }
    // QLineEdit sends no textChanged for an equal text. After a search for "12" and a choice the
    // edit still holds "12" but the filter is off, so a second search for "12" must call the
    // handler itself.
    if (Edit1->text() != text)
        Edit1->setText(text);
    else
        guarded([this] { Edit1Change(); }); // the same text: filter again all the same
    showForm(this);
}

// With no mode selected (-1) the search goes by Kod here, whereas ComboBox1Change keeps the
// earlier filter text in that case.
void TBulForm1::Edit1Change()
{
    // An empty search text ends with every card in view, the pattern of the empty text set.
    const QString filter =
        WindowParts::beginsWithFilter(searchField(ComboBox1->currentIndex()), Edit1->text());
    if (Edit1->text().isEmpty())
        WindowParts::filterOff(stock(), filter);
    else
        WindowParts::filterOn(stock(), filter);
}

void TBulForm1::ComboBox1Change()
{
    // Filtering goes off and on again around the new filter text: the cursor ends on the first
    // match, filtering on, whatever the text (an empty one filters with its pattern). With no
    // mode the filter text stays as the last search left it.
    const int mode = ComboBox1->currentIndex();
    if (mode >= 0)
        WindowParts::filterOn(stock(),
                              WindowParts::beginsWithFilter(searchField(mode), Edit1->text()));
    else
        stock()->setFiltered(true);
}

// Moves the stock cursor while the focus stays in the edit, so the user can go through the matches
// and type on.
void TBulForm1::Edit1KeyUp(int& key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Up)
        stock()->Prior();
    else if (key == Qt::Key_Down)
        stock()->Next();
}

void TBulForm1::Edit1KeyPress(QChar& key)
{
    // Character 13 is what eventFilter passes for either Enter key; from here the tab order leads
    // to ComboBox1.
    if (key == QChar(13))
        focusNextControl(Edit1);
}

void TBulForm1::ComboBox1KeyPress(QChar& key)
{
    if (key == QChar(13))
        focusNextControl(ComboBox1);
}

// Enter on a row does the same as the "Seç" button.
void TBulForm1::DBGrid1KeyPress(QChar& key)
{
    if (key == QChar(13))
        ToolButton1Click();
}

// Puts the current card onto the invoice and closes the finder. If taking the card raises an
// error, neither the close nor the removal of the filter is reached, and the search stays as it
// was.
void TBulForm1::ToolButton1Click()
{
    Table* s = stock();
    // The card is read while the filter is still on, since the current record is the one the user
    // chose.
    forms().invoice()->takeStockCard(StockDetails::fromCard(*s));
    close();
    // Otherwise the stock card window would go on showing only the matches of this search.
    s->setFiltered(false);
}

// Starts a new card on the shared cursor and then shows the stock card window, which therefore
// opens on the record being entered. The finder itself is not closed.
void TBulForm1::ToolButton5Click()
{
    Table* s = stock();
    s->setFiltered(false);
    s->Last();
    s->Append();
    showForm(forms().StokKart1);
}

// Translates Qt key events into calls of the key handlers. Each event is then passed to the base
// class, whose result decides whether the control still gets it.
bool TBulForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key)) {
            // A local copy: a handler that changed the character would not change the event.
            QChar c(13);
            guarded([this, &c] { Edit1KeyPress(c); });
        }
    } else if (watched == Edit1 && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // One move per key, as the key comes up.
        if (!key->isAutoRepeat()) {
            // A held arrow key sends repeated releases marked as auto-repeat; these are skipped,
            // so holding it down moves one record.
            int k = key->key();
            guarded([this, &k, key] { Edit1KeyUp(k, key->modifiers()); });
        }
    } else if (watched == ComboBox1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key)) {
            QChar c(13);
            guarded([this, &c] { ComboBox1KeyPress(c); });
        }
    }
    return Form::eventFilter(watched, event);
}
