#include "cards/bulform.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "cards/stokkart.h"
#include "controls/datasource.h"
#include "controls/dbgrid.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "data/format.h"
#include "data/table.h"
#include "invoices/carihar.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int clientWidth = 426;
constexpr int clientHeight = 278;
constexpr int toolBarHeight = 29;
constexpr int statusBarHeight = 19;

/// "[Field]='text*'" with the quotes of the text doubled, so that it is searched literally.
QString beginsWithFilter(const QString& field, QString text)
{
    text.replace(u'\'', u"''"_s);
    return u"["_s + field + u"]='"_s + text + u"*'"_s;
}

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
    setFixedClientSize(clientWidth, clientHeight);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setGeometry(0, 0, clientWidth, toolBarHeight);
    ToolBar1->addSeparator();

    Edit1 = new QLineEdit(ToolBar1);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setFixedWidth(185);
    Edit1->installEventFilter(this);
    ToolBar1->addWidget(Edit1);
    ToolBar1->addSeparator();

    ComboBox1 = new QComboBox(ToolBar1);
    ComboBox1->setObjectName(u"ComboBox1"_s);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // Typing into the combo means "no mode", not a completed item.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->addItems({u"Kod"_s, u"Açıklama"_s, u"Özel Kod"_s});
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(u"Kod"_s);
    ComboBox1->setFixedWidth(68);
    ComboBox1->installEventFilter(this);
    ToolBar1->addWidget(ComboBox1);
    ToolBar1->addSeparator();

    auto toolButton = [this](QToolButton*& b, const QString& name, const QString& text) {
        b = new QToolButton(ToolBar1);
        b->setObjectName(name);
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
    };
    toolButton(ToolButton5, u"ToolButton5"_s, u" Stok Ekle "_s);
    ToolBar1->addWidget(ToolButton5);
    ToolBar1->addSeparator();
    toolButton(ToolButton1, u"ToolButton1"_s, u"    Seç   "_s);
    ToolBar1->addWidget(ToolButton1);

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setOptions(DBGrid::dgTitles | DBGrid::dgIndicator | DBGrid::dgColumnResize |
                        DBGrid::dgColLines | DBGrid::dgTabs | DBGrid::dgConfirmDelete |
                        DBGrid::dgCancelOnExit);
    DBGrid1->setReadOnly(true);
    DBGrid1->setColumns({
        {u"Kod"_s, u"Kod"_s, 50, {}, {}, false},
        {u"Aciklama"_s, u"Açıklama"_s, 126, {}, {}, false},
        {u"Birim"_s, u"Birim"_s, 31, {}, {}, false},
        {u"Kdv"_s, u"Kdv"_s, 30, {}, {}, false},
        {u"OzelKod"_s, u"Özel Kod"_s, 49, {}, {}, false},
        {u"Fiyat1"_s, u"Fiyat"_s, 102, {}, {}, false},
    });
    DBGrid1->setGeometry(0, toolBarHeight, clientWidth,
                         clientHeight - toolBarHeight - statusBarHeight);
    DBGrid1->OnKeyPress = [this](QWidget*, QChar& key) {
        guarded([this, &key] { DBGrid1KeyPress(key); });
    };

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, clientHeight - statusBarHeight, clientWidth, statusBarHeight);

    // The grid, the search edit, the mode combo, then the grid again.
    setTabOrder(DBGrid1, Edit1);
    setTabOrder(Edit1, ComboBox1);
    Edit1->setFocus();

    connect(Edit1, &QLineEdit::textChanged, this, [this] { guarded([this] { Edit1Change(); }); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_syncingCombo)
            guarded([this] { ComboBox1Change(); });
    });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { comboTextEdited(text); });
    connect(ToolButton1, &QToolButton::clicked, this,
            [this] { guarded([this] { ToolButton1Click(); }); });
    connect(ToolButton5, &QToolButton::clicked, this,
            [this] { guarded([this] { ToolButton5Click(); }); });

    centre();
}

void TBulForm1::bind()
{
    // The grid shows the stock card window's cursor through its data source.
    DBGrid1->setDataSource(forms().StokKart1->DataSource1);
}

Table* TBulForm1::stock() const
{
    return forms().StokKart1->Table1;
}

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
        ComboBox1->setCurrentIndex(mode);
    }
    if (Edit1->text() != text)
        Edit1->setText(text);
    else
        guarded([this] { Edit1Change(); }); // the same text: filter again all the same
    showForm(this);
}

void TBulForm1::Edit1Change()
{
    Table* s = stock();
    s->setFilter(beginsWithFilter(searchField(ComboBox1->currentIndex()), Edit1->text()));
    s->setFiltered(true);
    if (Edit1->text().isEmpty())
        s->setFiltered(false);
}

void TBulForm1::ComboBox1Change()
{
    Table* s = stock();
    s->setFiltered(false);
    const int mode = ComboBox1->currentIndex();
    // With no mode the filter text stays as the last search left it.
    if (mode >= 0)
        s->setFilter(beginsWithFilter(searchField(mode), Edit1->text()));
    s->setFiltered(true);
}

void TBulForm1::comboTextEdited(const QString& text)
{
    // Typed text selects no item: the mode becomes none, the text stays as typed.
    if (ComboBox1->currentIndex() >= 0) {
        QLineEdit* line = ComboBox1->lineEdit();
        const int cursor = line->cursorPosition();
        m_syncingCombo = true;
        ComboBox1->setCurrentIndex(-1);
        line->setText(text);
        line->setCursorPosition(cursor);
        m_syncingCombo = false;
    }
    guarded([this] { ComboBox1Change(); });
}

void TBulForm1::Edit1KeyUp(int& key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Up)
        stock()->Prior();
    else if (key == Qt::Key_Down)
        stock()->Next();
}

void TBulForm1::Edit1KeyPress(QChar& key)
{
    if (key == QChar(13))
        focusNextControl(Edit1);
}

void TBulForm1::ComboBox1KeyPress(QChar& key)
{
    if (key == QChar(13))
        focusNextControl(ComboBox1);
}

void TBulForm1::DBGrid1KeyPress(QChar& key)
{
    if (key == QChar(13))
        ToolButton1Click();
}

void TBulForm1::ToolButton1Click()
{
    TCariHareket1* invoices = forms().CariHareket1;
    Table* s = stock();
    invoices->Table1->Edit();
    invoices->Table2->Edit();
    Table* line = invoices->Table2;
    line->FieldByName(u"Skodu"_s)->setAsString(s->FieldByName(u"Kod"_s)->AsString());
    line->FieldByName(u"Aciklama"_s)->setAsString(s->FieldByName(u"Aciklama"_s)->AsString());
    line->FieldByName(u"Birim"_s)->setAsString(s->FieldByName(u"Birim"_s)->AsString());
    line->FieldByName(u"Bkdv"_s)->setAsFloat(
        double(Format::roundHalfEven(s->FieldByName(u"Kdv"_s)->AsFloat())));
    line->FieldByName(u"BFiyat"_s)->setAsFloat(s->FieldByName(u"Fiyat1"_s)->AsFloat());
    close();
    s->setFiltered(false);
}

void TBulForm1::ToolButton5Click()
{
    Table* s = stock();
    s->setFiltered(false);
    s->Last();
    s->Append();
    showForm(forms().StokKart1);
}

bool TBulForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key)) {
            QChar c(13);
            guarded([this, &c] { Edit1KeyPress(c); });
        }
    } else if (watched == Edit1 && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // One move per key, as the key comes up.
        if (!key->isAutoRepeat()) {
            int k = key->key();
            guarded([this, &k, key] { Edit1KeyUp(k, key->modifiers()); });
        }
    } else if (watched == ComboBox1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(key)) {
            QChar c(13);
            guarded([this, &c] { ComboBox1KeyPress(c); });
            // The combo itself must not act on Enter: it would pick the item its text
            // matches and so change the mode.
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}
