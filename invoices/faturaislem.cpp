/*
 * The entry window of one invoice: header fields, line grid, payment and totals, laid out at fixed
 * positions. The constructor builds the widgets, then bind() ties them to the invoice and line
 * cursors that other windows share, so bind() has to come after construction. User actions are
 * passed to the InvoiceDocument, which does the storing, deleting and recomputing; of the figures,
 * the window works out just the tax base. Changes come back as data source signals that refresh
 * the buttons, the tax base and the VAT combo. Leaving an invoice with unsaved changes goes
 * through one shared question.
 */
#include "invoices/faturaislem.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "books/einvoicewriter.h"
#include "books/gibnumber.h"
#include "books/invoicedocument.h"
#include "books/taxnumber.h"
#include "books/totals.h"
#include "books/yaziyacevir.h"
#include "cards/birims.h"
#include "cards/bulform.h"
#include "cards/carikart.h"
#include "cards/stokkart.h"
#include "cards/windowparts.h"
#include "controls/datasource.h"
#include "controls/dbcontrols.h"
#include "controls/dbgrid.h"
#include "controls/dialogs.h"
#include "controls/editcheck.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "controls/shortcuts.h"
#include "data/errors.h"
#include "data/format.h"
#include "data/money.h"
#include "data/table.h"
#include "invoices/efaturaform.h"
#include "invoices/printdata.h"
#include "reports/engine/report.h"

using namespace Qt::StringLiterals;

namespace {

const QColor navy(0, 0, 128);
const QColor maroon(128, 0, 0);
const QColor silver(192, 192, 192);

QFont boldTahoma(int pointSize)
{
    QFont font(u"Tahoma"_s);
    font.setPointSize(pointSize);
    font.setBold(true);
    return font;
}

QLabel* label(QWidget* parent, const QString& text, const QColor& colour, int x, int y)
{
    auto* l = new QLabel(text, parent);
    l->setFont(boldTahoma(8));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->adjustSize();
    l->move(x, y);
    return l;
}

// Base is the background role of text entry widgets. The window uses it to turn the number and the
// worked-out totals silver.
void paintBase(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    w->setPalette(p);
}

DBEdit* edit(QWidget* parent, const QString& name, int x, int y, int width)
{
    auto* e = new DBEdit(parent);
    e->setObjectName(name);
    e->setGeometry(x, y, width, 21);
    return e;
}

QFrame* silverPanel(QWidget* parent, const QRect& geometry)
{
    auto* f = new QFrame(parent);
    f->setGeometry(geometry);
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // silver set below would not show.
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, silver);
    f->setPalette(p);
    return f;
}

} // namespace

TFaturaIslem1::TFaturaIslem1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"FaturaIslem1"_s);
    setWindowTitle(u"Cari İşlem"_s);
    setFixedClientSize(582, 524);
    centre(forms.mainWindow());
    buildWindow();

    // The report has to exist before bind(), which adds the invoice datasets to it.
    frReport1 = new TfrReport(this);
    frReport1->setObjectName(u"frReport1"_s);
}

TFaturaIslem1::~TFaturaIslem1() = default;

// The order matters. The pop-up menu is attached to ToolButton5 and DBGrid1, the shortcut table
// refers to the tool buttons and to the menu's actions, and the tab chain names edits made in
// buildHeader() and buildLowerBlocks(), so each step needs the ones before it.
void TFaturaIslem1::buildWindow()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setGeometry(0, 0, 582, 27);
    ToolBar1->setMovable(false);
    // The handler is passed as a member pointer and run inside guarded(). The enabled state given
    // here holds until bind() calls DataSource1StateChange(), which sets all five buttons from the
    // table's state.
    auto button = [this](const QString& name, const QString& caption, bool enabled,
                         void (TFaturaIslem1::*handler)()) {
        QToolButton* b = WindowParts::captionButton(ToolBar1, name, caption);
        b->setFont(boldTahoma(8));
        b->setFixedSize(56, 21);
        b->setEnabled(enabled);
        ToolBar1->addWidget(b);
        connect(b, &QToolButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
        return b;
    };
    ToolButton1 = button(u"ToolButton1"_s, u"Yeni Fiş"_s, true, &TFaturaIslem1::ToolButton1Click);
    ToolButton2 = button(u"ToolButton2"_s, u"&Kaydet"_s, false, &TFaturaIslem1::ToolButton2Click);
    ToolButton3 = button(u"ToolButton3"_s, u"&Vazgeç"_s, false, &TFaturaIslem1::ToolButton3Click);
    ToolButton4 = button(u"ToolButton4"_s, u"Sil"_s, true, &TFaturaIslem1::ToolButton4Click);
    ToolButton5 = button(u"ToolButton5"_s, u"Yazdır"_s, true, &TFaturaIslem1::ToolButton5Click);

    auto* header = new QWidget(this);
    header->setGeometry(0, 27, 582, 166);
    buildHeader(header);

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setGeometry(0, 193, 582, 190);
    DBGrid1->setOptions(DBGrid::dgEditing | DBGrid::dgTitles | DBGrid::dgIndicator |
                        DBGrid::dgColumnResize | DBGrid::dgColLines | DBGrid::dgRowLines |
                        DBGrid::dgTabs | DBGrid::dgConfirmDelete | DBGrid::dgCancelOnExit);
    const auto col = WindowParts::gridColumn;
    // The positions are relied on elsewhere: DBGrid1KeyPress() chooses its work by column number
    // (0 stock code, 3 quantity, 7 line total) and FormShow() gives the unit list to column 2.
    // Moving or inserting a column means changing both.
    DBGrid1->setColumns({
        col(u"Skodu"_s, u"Stok Kodu"_s, 56),
        col(u"Aciklama"_s, u"Açıklama"_s, 156),
        col(u"Birim"_s, u"Birim"_s, 42),
        col(u"Miktar"_s, u"Miktar"_s, 38),
        col(u"Bkdv"_s, u"Kdv"_s, 29),
        // Wide enough for a rate ("%18"): at 24 pixels every rate showed as "…".
        col(u"Bisk"_s, u"isk"_s, qMax(24, fontMetrics().horizontalAdvance(u"%100"_s) + 6)),
        col(u"BFiyat"_s, u"Birim Fiyatı"_s, 79),
        col(u"BToplam"_s, u"Toplam"_s, 107),
    });
    DBGrid1->OnKeyPress = [this](QWidget*, QChar& key) { guarded([&] { DBGrid1KeyPress(key); }); };
    DBGrid1->OnKeyDown = [this](QWidget*, int& key, Qt::KeyboardModifiers) {
        guarded([&] { DBGrid1KeyDown(key); });
    };
    DBGrid1->OnDblClick = [this](DBGrid&) { guarded([this] { DBGrid1DblClick(); }); };
    DBGrid1->OnCellClick = [this](DBGrid&, int) { guarded([this] { DBGrid1CellClick(); }); };

    buildLowerBlocks();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setGeometry(0, 502, 582, 22);
    StatusBar1->setSizeGripEnabled(false);
    // The amount in words takes the rest of the bar: 80 pixels cut every amount off after its
    // first words. The hint of the save panel names both its keys.
    m_panels.build(StatusBar1, {{60, Qt::AlignLeft, true, u"F2-Kaydet"_s},
                                {582 - 60 - 16, Qt::AlignLeft, true, {}}});
    m_panels.label(0)->setToolTip(u"Kaydet (F2, Ctrl+S)"_s);

    buildPopupMenu();
    installKeys();

    // Each call puts its second widget right behind its first, so the pairs form one chain and
    // must stay in this order. The address memo and the "..." button are left out because they
    // take no focus by Tab. DBEdit14 comes last although it stands at the top of its block.
    setTabOrder(DBEdit7, DBEdit4);
    setTabOrder(DBEdit4, DBLookupComboBox1);
    setTabOrder(DBLookupComboBox1, DBEdit1);
    setTabOrder(DBEdit1, DBEdit2);
    setTabOrder(DBEdit2, DBEdit5);
    setTabOrder(DBEdit5, DBEdit6);
    setTabOrder(DBEdit6, ComboBox1);
    setTabOrder(ComboBox1, DBGrid1);
    setTabOrder(DBGrid1, DBEdit11);
    setTabOrder(DBEdit11, DBEdit12);
    setTabOrder(DBEdit12, DBEdit13);
    setTabOrder(DBEdit13, DBMemo2);
    setTabOrder(DBMemo2, DBEdit3);
    setTabOrder(DBEdit3, DBEdit8);
    setTabOrder(DBEdit8, DBEdit9);
    setTabOrder(DBEdit9, DBEdit10);
    setTabOrder(DBEdit10, DBEdit14);
}

// Positions are relative to the header widget, which starts below the 27 pixel tool bar: DBEdit7
// at y 6 is drawn at y 33 of the window.
void TFaturaIslem1::buildHeader(QWidget* header)
{
    label(header, u"Fiş No:"_s, navy, 8, 10);
    DBEdit7 = edit(header, u"DBEdit7"_s, 78, 6, 80);
    DBEdit7->setReadOnly(true);
    paintBase(DBEdit7, silver);
    label(header, u"Tarih"_s, navy, 180, 10);
    DBEdit4 = edit(header, u"DBEdit4"_s, 214, 6, 90);
    DBEdit4->setMaxLength(10);

    label(header, u"Ünvan:"_s, navy, 8, 35);
    DBLookupComboBox1 = new DBLookupComboBox(header);
    DBLookupComboBox1->setObjectName(u"DBLookupComboBox1"_s);
    DBLookupComboBox1->setGeometry(78, 31, 246, 21);
    DBLookupComboBox1->OnClick = [this](DBLookupComboBox&) {
        guarded([this] { DBLookupComboBox1Click(); });
    };
    SpeedButton1 = new QToolButton(header);
    SpeedButton1->setObjectName(u"SpeedButton1"_s);
    SpeedButton1->setText(u"..."_s);
    SpeedButton1->setAutoRaise(true);
    // Clicking the button leaves the focus in the field the user was in, and Tab passes over it.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setGeometry(326, 31, 22, 21);
    connect(SpeedButton1, &QToolButton::clicked, this, guard([this] { SpeedButton1Click(); }));

    label(header, u"Adres:"_s, navy, 8, 60);
    DBMemo1 = new DBMemo(header);
    DBMemo1->setObjectName(u"DBMemo1"_s);
    DBMemo1->setGeometry(78, 56, 270, 42);
    DBMemo1->setFocusPolicy(Qt::ClickFocus); // skipped by Tab

    label(header, u"V. Dairesi:"_s, navy, 8, 106);
    DBEdit1 = edit(header, u"DBEdit1"_s, 78, 102, 110);
    label(header, u"V.No:"_s, navy, 196, 106);
    DBEdit2 = edit(header, u"DBEdit2"_s, 238, 102, 110);
    DBEdit2->TextCheck = TaxNumber::typedTextError;
    label(header, u"Telefon:"_s, navy, 8, 131);
    DBEdit5 = edit(header, u"DBEdit5"_s, 78, 127, 110);
    label(header, u"Belge No:"_s, navy, 196, 131);
    DBEdit6 = edit(header, u"DBEdit6"_s, 258, 127, 90);

    StaticText1 = new QLabel(u"   Finans Fişi   "_s, header);
    StaticText1->setObjectName(u"StaticText1"_s);
    StaticText1->setAlignment(Qt::AlignCenter);
    QFont headline(u"Tahoma"_s);
    headline.setPixelSize(16);
    headline.setBold(true);
    StaticText1->setFont(headline);
    StaticText1->setAutoFillBackground(true);
    StaticText1->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette red = StaticText1->palette();
    red.setColor(QPalette::Window, Qt::red);
    red.setColor(QPalette::WindowText, Qt::white);
    StaticText1->setPalette(red);
    StaticText1->setGeometry(380, 10, 170, 30);

    label(header, u"K.D.V:"_s, navy, 380, 106);
    ComboBox1 = new QComboBox(header);
    ComboBox1->setObjectName(u"ComboBox1"_s);
    ComboBox1->setEditable(true);
    ComboBox1->addItems({u"Hariç"_s, u"Dahil"_s});
    // Clearing the index first leaves "Hariç" as plain text with no item selected. When bind()
    // calls showMode(), the index -1 differs from the wanted item, so the real item is selected
    // then.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(u"Hariç"_s);
    ComboBox1->setGeometry(430, 102, 90, 21);
    // Both are watched, because a wheel event goes to whichever of the two lies under the pointer;
    // eventFilter() tests for either. The line edit exists only once the combo has been made
    // editable.
    ComboBox1->installEventFilter(this);
    ComboBox1->lineEdit()->installEventFilter(this);
    // Typed text is only text: it never selects the item it happens to spell, neither by
    // completion nor on Enter or leaving the combo.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // A null slot removes the connections of this signal to the combo, its built-in ones included,
    // and leaves those to other receivers alone. It works on the present line edit, so a later
    // setEditable() or setLineEdit() that made a new one would bring the built-in behaviour back.
    disconnect(ComboBox1->lineEdit(), SIGNAL(editingFinished()), ComboBox1, nullptr);
    disconnect(ComboBox1->lineEdit(), SIGNAL(returnPressed()), ComboBox1, nullptr);
    // Text typed into the box counts as "Hariç"; an item picked from the list is the invoice's
    // mode. Either is a change of the invoice, stored with it or dropped with it.
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (!m_showingMode)
            guarded([this] { invoice().setVatMode(VatMode::Haric); });
    });
    // activated comes from a pick by the user, also when the same item is picked again. Item 1 is
    // "Dahil" by the order of addItems() above, and showMode() uses the same numbering.
    connect(ComboBox1, &QComboBox::activated, this, [this](int item) {
        if (!m_showingMode)
            guarded([this, item] {
                invoice().setVatMode(item == 1 ? VatMode::Dahil : VatMode::Haric);
            });
    });

    silverPanel(header, QRect(566, 0, 16, 166));

    // One handler serves all these fields, with the sender telling it where to move on from.
    for (DBEdit* e : {DBEdit1, DBEdit2, DBEdit4, DBEdit5, DBEdit6, DBEdit7})
        e->OnKeyPress = [this](QWidget* sender, QChar& key) {
            guarded([&] { DBEdit1KeyPress(sender, key); });
        };
    DBMemo1->OnKeyPress = [this](QWidget* sender, QChar& key) {
        guarded([&] { DBEdit1KeyPress(sender, key); });
    };
    DBLookupComboBox1->OnKeyPress = [this](QWidget* sender, QChar& key) {
        guarded([&] { DBEdit1KeyPress(sender, key); });
    };
}

// Two silver blocks side by side below the grid: the left covers x 0 to 290, the right starts at
// 292 and ends at 582, the window's width. The grid ends at y 383, the blocks run from 386 to 500,
// and the status bar follows at 502.
void TFaturaIslem1::buildLowerBlocks()
{
    QFrame* left = silverPanel(this, QRect(0, 386, 290, 114));
    label(left, u"Alınan:"_s, maroon, 8, 8);
    DBEdit11 = edit(left, u"DBEdit11"_s, 100, 4, 100);
    label(left, u"Kalan:"_s, maroon, 8, 33);
    DBEdit12 = edit(left, u"DBEdit12"_s, 100, 29, 100);
    label(left, u"Ödeme Tarihi:"_s, maroon, 8, 58);
    DBEdit13 = edit(left, u"DBEdit13"_s, 100, 54, 100);
    DBEdit13->setMaxLength(10);
    label(left, u"Açıklama:"_s, maroon, 8, 83);
    DBMemo2 = new DBMemo(left);
    DBMemo2->setObjectName(u"DBMemo2"_s);
    DBMemo2->setGeometry(100, 79, 184, 32);

    QFrame* right = silverPanel(this, QRect(292, 386, 290, 114));
    label(right, u"Ara Toplam:"_s, maroon, 8, 4);
    DBEdit14 = edit(right, u"DBEdit14"_s, 150, 2, 130);
    paintBase(DBEdit14, silver);
    label(right, u"İskonto:"_s, maroon, 8, 26);
    DBEdit3 = edit(right, u"DBEdit3"_s, 150, 24, 130);
    label(right, u"Matrah:"_s, maroon, 8, 48);
    DBEdit8 = new QLineEdit(right);
    DBEdit8->setObjectName(u"DBEdit8"_s);
    DBEdit8->setGeometry(150, 46, 130, 21);
    paintBase(DBEdit8, silver);
    DBEdit8->setReadOnly(true); // worked out from two fields: nothing to type into
    label(right, u"Kdv:"_s, maroon, 8, 70);
    DBEdit9 = edit(right, u"DBEdit9"_s, 150, 68, 130);
    paintBase(DBEdit9, silver);
    label(right, u"Toplam:"_s, maroon, 8, 92);
    DBEdit10 = edit(right, u"DBEdit10"_s, 150, 90, 130);
    paintBase(DBEdit10, silver);

    // This field has a handler of its own because Enter in it also takes the payment into the
    // document before moving on.
    DBEdit11->OnKeyPress = [this](QWidget*, QChar& key) {
        guarded([&] { DBEdit11KeyPress(key); });
    };
    for (DBEdit* e : {DBEdit12, DBEdit13, DBEdit3})
        e->OnKeyPress = [this](QWidget* sender, QChar& key) {
            guarded([&] { DBEdit1KeyPress(sender, key); });
        };
    // Enter in the remark takes the grid's step, not the step to the next field: the work done is
    // that of the column the grid was last on.
    DBMemo2->OnKeyPress = [this](QWidget*, QChar& key) { guarded([&] { DBGrid1KeyPress(key); }); };
}

void TFaturaIslem1::buildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    auto item = [this](const QString& name, const QString& caption) {
        QAction* a = PopupMenu1->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    Kaydet1 = item(u"Kaydet1"_s, u"Kaydet"_s);
    Kaydet1->setShortcut(QKeySequence(Qt::Key_F2));
    Vazge1 = item(u"Vazge1"_s, u"Vazgeç"_s);
    Vazge1->setShortcut(QKeySequence(Qt::Key_F3));
    SatrEkle1 = item(u"SatrEkle1"_s, u"Satır Ekle"_s);
    SatrSil1 = item(u"SatrSil1"_s, u"Satır Sil"_s);
    Yazdr1 = item(u"Yazdr1"_s, u"Yazdır"_s);
    // The print menu: the printout, and the invoice as an e-invoice file.
    EFatura1 = new QAction(u"e-Fatura / e-Arşiv XML"_s, this);
    EFatura1->setObjectName(u"EFatura1"_s);
    PopupMenu1->addAction(EFatura1);
    YazdirMenu1 = new QMenu(this);
    YazdirMenu1->setObjectName(u"YazdirMenu1"_s);
    QAction* print = YazdirMenu1->addAction(u"Yazdır"_s);
    connect(print, &QAction::triggered, this, guard([this] { ToolButton5Click(); }));
    YazdirMenu1->addAction(EFatura1);
    ToolButton5->setMenu(YazdirMenu1);
    ToolButton5->setPopupMode(QToolButton::MenuButtonPopup);
    // Replaces the 56 pixels given in buildWindow(): 14 more, 70 in all, leave room for the menu
    // arrow beside the caption.
    ToolButton5->setFixedSize(56 + 14, 21);
    connect(EFatura1, &QAction::triggered, this, guard([this] { EFatura1Click(); }));
    // The shortcuts work wherever the focus is in the window, whatever the buttons' states.
    addActions({Kaydet1, Vazge1});
    connect(Kaydet1, &QAction::triggered, this, guard([this] { ToolButton2Click(); }));
    connect(Vazge1, &QAction::triggered, this, guard([this] { ToolButton3Click(); }));
    connect(SatrSil1, &QAction::triggered, this, guard([this] { SatrSil1Click(); }));

    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(ToolBar1),
                       static_cast<QWidget*>(DBGrid1)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& pos) {
            // A scroll area reports the position relative to its viewport, not to its outer frame.
            // Mapping it from the grid itself would shift the menu by the frame and the title row.
            QWidget* origin = w == DBGrid1 ? DBGrid1->viewport() : w;
            PopupMenu1->popup(origin->mapToGlobal(pos));
        });
    }
}

// Each row ties keys and a caption to what they run. The F2 and F3 rows have an empty function and
// name the menu action instead; the other rows bring their own function. Ctrl+P and Ctrl+E both
// name ToolButton5, so printing and the e-invoice are open to the keys under the same condition.
void TFaturaIslem1::installKeys()
{
    // F2 and F3 stay the pop-up items' own keys (working whatever the buttons' states); Ctrl+N
    // works in every state, asking first about what is unsaved; the other commands wait for
    // their buttons.
    new ShortcutTable(this, {
                                {{QKeySequence(Qt::CTRL | Qt::Key_N)},
                                 u"Yeni Fiş"_s,
                                 [this] { newInvoiceByKey(); },
                                 nullptr,
                                 nullptr},
                                {{QKeySequence(Qt::Key_F2), QKeySequence(Qt::CTRL | Qt::Key_S)},
                                 u"Kaydet"_s,
                                 {},
                                 ToolButton2,
                                 Kaydet1},
                                {{QKeySequence(Qt::Key_F3)}, u"Vazgeç"_s, {}, ToolButton3, Vazge1},
                                {{QKeySequence(Qt::CTRL | Qt::Key_D)},
                                 u"Sil"_s,
                                 [this] { ToolButton4Click(); },
                                 ToolButton4,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::Key_P)},
                                 u"Yazdır"_s,
                                 [this] { ToolButton5Click(); },
                                 ToolButton5,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::Key_E)},
                                 u"e-Fatura / e-Arşiv XML"_s,
                                 [this] { EFatura1Click(); },
                                 ToolButton5,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::Key_Tab)},
                                 u"Satırlardan sonraki alana (Alınan)"_s,
                                 [this] { DBEdit11->setFocus(Qt::TabFocusReason); },
                                 nullptr,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
                                 u"Satırlardan önceki alana (Ünvan)"_s,
                                 [this] { DBLookupComboBox1->setFocus(Qt::BacktabFocusReason); },
                                 nullptr,
                                 nullptr},
                                {{QKeySequence(Qt::Key_Escape)},
                                 u"Pencereyi kapat (satırda: satırdan vazgeç)"_s,
                                 [this] { close(); },
                                 nullptr,
                                 nullptr},
                            });
}

// Unlike the button, this key also works while the invoice is being edited. Once the question is
// settled an edit without changes may still be open, and it is dropped so that the new invoice
// starts from a table at rest.
void TFaturaIslem1::newInvoiceByKey()
{
    if (!askToKeepChanges())
        return;
    if (invoice().editing())
        invoice().discard(); // an edit the keys began, with nothing in it
    ToolButton1Click();
}

// To be called once: the signal connections made here add up, and a second call would run each
// refresh twice. The local `invoice` hides the method of that name, which is why the document is
// reached through this->invoice() further down.
void TFaturaIslem1::bind()
{
    DataSource* invoice = forms().invoiceSource();
    auto bindEdit = [invoice](DBEdit* e, const QString& field) {
        e->setDataSource(invoice);
        e->setDataField(field);
    };
    bindEdit(DBEdit7, u"FisNo"_s);
    bindEdit(DBEdit4, u"Tarih"_s);
    bindEdit(DBEdit1, u"Vdairesi"_s);
    bindEdit(DBEdit2, u"Vno"_s);
    bindEdit(DBEdit5, u"Telefon"_s);
    bindEdit(DBEdit6, u"BelgeNo"_s);
    bindEdit(DBEdit11, u"Alinan"_s);
    bindEdit(DBEdit12, u"Kalan"_s);
    bindEdit(DBEdit13, u"OdemeTarihi"_s);
    bindEdit(DBEdit14, u"AraToplam"_s);
    bindEdit(DBEdit3, u"Indirim"_s);
    // "Matrah:" is the tax base, AraToplam − Indirim: worked out, not a field of its own.
    connect(invoice, &DataSource::recordChanged, this, [this](int field) {
        showMatrah();
        // The mode written by the document (a new invoice's, a pick undone) is shown.
        const Field* mode = forms().invoiceTable()->FindField(u"KdvModu"_s);
        if (field < 0 || (mode && field == mode->index()))
            showMode();
    });
    for (auto signal :
         {&DataSource::scrolled, &DataSource::dataSetChanged, &DataSource::stateChanged}) {
        connect(invoice, signal, this, [this] {
            showMatrah();
            showMode();
        });
    }
    // A change of state thus has two receivers: the refresh above and the buttons here.
    connect(invoice, &DataSource::stateChanged, this, [this] { DataSource1StateChange(); });
    bindEdit(DBEdit9, u"Kdv"_s);
    bindEdit(DBEdit10, u"Toplam"_s);
    DBMemo1->setDataSource(invoice);
    DBMemo1->setDataField(u"Adres"_s);
    DBMemo2->setDataSource(invoice);
    DBMemo2->setDataField(u"Aciklama"_s);

    DBLookupComboBox1->setDataSource(invoice);
    DBLookupComboBox1->setDataField(u"Unvan"_s);
    DBLookupComboBox1->setListSource(forms().customerSource());
    // The list is matched and shown by name, so the invoice's own Unvan is compared with the
    // customer's Unvan and no separate code is involved.
    DBLookupComboBox1->setKeyField(u"Unvan"_s);
    DBLookupComboBox1->setListField(u"Unvan"_s);

    DBGrid1->setDataSource(forms().invoiceLineSource());

    for (TfrDBDataSet* dataset : forms().invoiceDatasets())
        frReport1->addDataset(dataset);

    connect(&this->invoice(), &InvoiceDocument::wordsChanged, this,
            [this](const QString& words) { setPanelText(1, words); });
    // The signals report later changes only, so the buttons and the combo are set once by hand for
    // the state the table is in now.
    DataSource1StateChange();
    showMode();
}

// The document is asked for at each use and dereferenced without a test, so it must exist before
// bind() and for as long as this window handles input.
InvoiceDocument& TFaturaIslem1::invoice() const
{
    return *forms().invoice();
}

// The text starts empty and is set at the end in any case. An early return leaves only the inner
// function, so with no invoice to show the box goes blank and does not keep the previous invoice's
// figure.
void TFaturaIslem1::showMatrah()
{
    QString text;
    guarded([&] {
        Table* invoice = forms().invoiceTable();
        // An empty table counts as "nothing to show" only while browsing. The very first invoice,
        // appended but not yet stored, has values on screen already.
        if (!invoice->Active() || (invoice->IsEmpty() && invoice->state() == Table::dsBrowse))
            return;
        Field* sub = invoice->FieldByName(u"AraToplam"_s);
        Field* discount = invoice->FieldByName(u"Indirim"_s);
        // With just one of the two missing the difference is still worked out; both must be null
        // for the box to stay blank.
        if (sub->IsNull() && discount->IsNull())
            return;
        // With AraToplam 1000 and Indirim 100 the box shows 900, in the display format of
        // AraToplam so that the two figures look alike.
        text = Format::number(Money::difference(sub->AsFloat(), discount->AsFloat()),
                              sub->def().displayFormat);
    });
    DBEdit8->setText(text);
}

QString TFaturaIslem1::panelText(int index) const
{
    return m_panels.text(index);
}

void TFaturaIslem1::setPanelText(int index, const QString& text)
{
    m_panels.setText(index, text);
    if (QLabel* panel = m_panels.label(index); panel && index == 1)
        panel->setToolTip(text); // a very long amount still reads whole
}

// Returning true swallows the event, returning false lets it go on to the combo, and events not
// treated here are left to Form.
bool TFaturaIslem1::eventFilter(QObject* watched, QEvent* event)
{
    // The VAT combo is no data-aware control: Enter moves on like the header's edits.
    if ((watched == ComboBox1 || watched == ComboBox1->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter is turned into character 13, the form the key press handlers test for. The
            // event still reaches the combo afterwards, which selects nothing by it since its
            // returnPressed connection was removed in buildHeader().
            QChar c(13);
            guarded([&] { DBEdit1KeyPress(ComboBox1, c); });
            return false;
        }
        // On the closed list the arrows choose no mode: Alt+Down (or F4) opens the list,
        // where they move and Enter picks.
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (!(key->modifiers() & Qt::AltModifier))
                return true;
            break;
        default:
            break;
        }
    }
    // Nor does a wheel turned over it.
    if ((watched == ComboBox1 || watched == ComboBox1->lineEdit()) &&
        event->type() == QEvent::Wheel)
        return true;
    return Form::eventFilter(watched, event);
}

void TFaturaIslem1::FormShow()
{
    QStringList units;
    Table* unitTable = forms().BirimForm1->Table1;
    Field* unit = unitTable->FieldByName(u"Birim"_s);
    // The units are read again at each showing, so one added in the meantime is offered. The loop
    // moves the unit table's own cursor and leaves it at the end.
    unitTable->First();
    while (!unitTable->Eof()) {
        units << unit->AsString();
        unitTable->Next();
    }
    // Column 2 is Birim in the list given to setColumns().
    DBGrid1->setPickList(2, units);
    // Every showing starts on the customer; "Tahsil" moves on to the payment afterwards.
    DBLookupComboBox1->setFocus();
}

// Closing asks the same question as Ctrl+N and the e-invoice command; a refused answer here is a
// refusal to close.
bool TFaturaIslem1::FormCloseQuery()
{
    return askToKeepChanges();
}

void TFaturaIslem1::FormClose()
{
    // Nothing the user changed is left: what remains of an edit is the keys' (a line put into
    // edit by an arrow key), and goes.
    invoice().discard();
}

// True means the caller may go on. With nothing to save it returns at once and leaves open an edit
// that only the keys began, which is why callers discard such an edit themselves.
bool TFaturaIslem1::askToKeepChanges()
{
    if (!invoice().hasUnsavedChanges())
        return true;
    switch (Dialogs::current().yesNoCancel(u"Değişiklikler kaydedilsin mi?"_s)) {
    case Dialogs::Answer::Yes:
        ToolButton2Click();
        // "Yes" counts as settled only when the document has left its edit. If it is still
        // editing, the caller stops as if the user had gone back.
        return !invoice().editing();
    case Dialogs::Answer::No:
        invoice().discard();
        return true;
    default:
        return false;
    }
}

void TFaturaIslem1::startCollection()
{
    // Shown first, because FormShow() puts the focus on the customer; focusing the payment before
    // this call would be undone by it.
    showForm(this);
    DBEdit11->setFocus();
    // Stays yellow for the rest of the run, however the window is opened later.
    QPalette palette = DBEdit11->palette();
    palette.setColor(QPalette::Base, Qt::yellow);
    DBEdit11->setPalette(palette);
}

void TFaturaIslem1::ToolButton1Click()
{
    checkEdits(this);
    invoice().newInvoice();
    DBLookupComboBox1->setFocus();
}

void TFaturaIslem1::ToolButton2Click()
{
    checkEdits(this);
    invoice().save();
    // Reached only when save() returns normally: an exception from it passes over the message, so
    // the user is not told of a completed save.
    Dialogs::current().message(u"Kayıt Tamamlandı!"_s);
}

void TFaturaIslem1::ToolButton3Click()
{
    invoice().cancel();
}

void TFaturaIslem1::ToolButton4Click()
{
    if (Dialogs::current().yesNo(u"Silmek istediğinize eminmisiniz?"_s, Dialogs::Icon::None) !=
        Dialogs::Answer::Yes)
        return;
    invoice().remove();
}

void TFaturaIslem1::ToolButton5Click()
{
    // The layout is loaded again for each print, so a changed finans.frf is used the next time.
    // The export name is taken from the current invoice just before the report is shown.
    frReport1->LoadFromFile(u"finans.frf"_s);
    frReport1->ExportName = PrintData::invoiceExportName(*forms().invoiceTable());
    frReport1->ShowReport();
}

// The steps go from settling open changes, through the questions asked before a GİB number exists,
// to the check for problems, the file name and the writing. Each can end the command, and the file
// is written only after all of them have passed.
void TFaturaIslem1::EFatura1Click()
{
    // What is typed is stored first: the e-invoice is the stored invoice.
    if (!askToKeepChanges())
        return;
    if (invoice().editing())
        invoice().discard(); // an edit the keys began, with nothing in it
    // Number 0 stands for no invoice. Refusing here keeps the writer from being set up on an empty
    // register.
    if (invoice().number() == 0)
        throw EInvoice::Refused({u"Fatura yok."_s});
    EInvoiceWriter writer(invoice());
    Table* invoices = forms().invoiceTable();
    // An invoice that has its number skips the dialog and keeps the scenario and type stored with
    // it.
    if (invoices->FieldByName(u"GibNo"_s)->AsString().isEmpty()) {
        // Given once with the GİB number: the scenario, the type, the invoice a return returns.
        const EInvoice::Invoice now = writer.current();
        TEFaturaForm1::Choice start{now.profile, now.type, now.returnedNumber, now.returnedDate};
        TEFaturaForm1 form(start, now.profile == EInvoice::earsiv(), this);
        Dialogs::current().runModal(&form);
        // The invoice's fields are set only below this point, so cancelling the dialog leaves them
        // as they were.
        if (form.result() != QDialog::Accepted)
            return;
        const TEFaturaForm1::Choice c = form.choice();
        invoice().setField(u"Senaryo"_s, c.senaryo);
        invoice().setField(u"FaturaTipi"_s, c.tip);
        invoice().setField(u"IadeGibNo"_s, c.iadeGibNo);
        // An unreadable or blank date is stored as null. For a sale choice() gives blanks, so
        // changing an invoice from IADE to SATIS also clears the return details stored earlier.
        invoice().setValue(u"IadeTarih"_s,
                           c.iadeTarih.isValid() ? QVariant(c.iadeTarih) : QVariant());
        // Saved before problems() is asked. If the invoice is then refused, the choices made in
        // the dialog are kept with it.
        invoice().save();
    }
    // What is missing is said before a file is asked for.
    if (const QStringList wrong = writer.problems(); !wrong.isEmpty())
        throw EInvoice::Refused(wrong);
    // Read again after the save. A valid number names the suggested file; without one, as before a
    // first writing, the invoice's export name with ".xml" is suggested.
    const QString number = invoices->FieldByName(u"GibNo"_s)->AsString();
    const QString start = QDir(forms().dataDir())
                              .filePath(GibNumber::isValid(number)
                                            ? GibNumber::fileName(number)
                                            : PrintData::invoiceExportName(*invoices) + u".xml"_s);
    const QString path =
        Dialogs::current().saveFile(this, u"e-Fatura / e-Arşiv XML"_s, u"XML (*.xml)"_s, start);
    if (path.isEmpty())
        return;
    // The file name was suggested before this call, so the message shows what write() returned
    // beside the path.
    const QString given = writer.write(path);
    Dialogs::current().message(
        u"e-Fatura yazıldı: %1 (%2)"_s.arg(QDir::toNativeSeparators(path), given));
}

void TFaturaIslem1::SatrSil1Click()
{
    if (Dialogs::current().yesNo(u"Satır Çıkarılacak?"_s, Dialogs::Icon::Question) !=
        Dialogs::Answer::Yes)
        return;
    invoice().deleteLine();
}

void TFaturaIslem1::DBLookupComboBox1Click()
{
    // The details come from the customer table's current row, so the choice in the list must
    // already have moved that cursor to the customer picked.
    invoice().chooseCustomer(CustomerDetails::fromCard(*forms().customerTable()));
}

void TFaturaIslem1::SpeedButton1Click()
{
    showForm(forms().CariKart1);
}

// Only Enter leads to received() here; leaving the field by Tab or the mouse does not. The payment
// is taken before the focus moves on.
void TFaturaIslem1::DBEdit11KeyPress(QChar& key)
{
    if (key != QChar(13))
        return;
    invoice().received();
    focusNextControl(DBEdit11);
}

// Enter moves on from the sender, then enteringLines() looks at where the focus went. From a field
// followed by another field nothing more happens; from the one in front of the grid, the column is
// set back to the first.
void TFaturaIslem1::DBEdit1KeyPress(QWidget* sender, QChar& key)
{
    if (key != QChar(13))
        return;
    focusNextControl(sender);
    enteringLines();
}

void TFaturaIslem1::enteringLines()
{
    // Coming into the lines from the header, the typing starts at the stock code, whatever
    // column the grid was on last.
    QWidget* now = QApplication::focusWidget();
    // While a cell is being edited the focus is in the grid's editor, a child of the grid, so
    // descendants count as the grid too.
    if (now && (now == DBGrid1 || DBGrid1->isAncestorOf(now)))
        DBGrid1->setSelectedIndex(0);
}

// Enter does the work of the current column, then steps one to the right; from the last column it
// adds a line and returns to the first. Enter in Miktar (3) reports the quantity and goes to Kdv
// (4). Birim (2) has no work of its own and is only passed.
void TFaturaIslem1::DBGrid1KeyPress(QChar& key)
{
    if (key != QChar(13))
        return;
    InvoiceDocument& doc = invoice();
    // The grid's column decides, also when Enter comes from the remark memo.
    const int c = DBGrid1->SelectedIndex();
    const int last = int(DBGrid1->Columns().size()) - 1;

    if (c == 0 || c == 1) {
        const bool byCode = c == 0;
        Table* stock = forms().StokKart1->Table1;
        // When the stock lookup fails, the search window is opened with the text that was typed,
        // by code from column 0 and by description from column 1. Setting the key to zero keeps
        // the grid from treating the Enter as well; the column still steps on below.
        if (!doc.fillFromStock(*stock, byCode ? InvoiceDocument::Lookup::ByCode
                                              : InvoiceDocument::Lookup::ByDescription)) {
            const QString text = forms()
                                     .invoiceLineTable()
                                     ->FieldByName(byCode ? u"Skodu"_s : u"Aciklama"_s)
                                     ->AsString();
            forms().BulForm1->openForSearch(byCode ? 0 : 1, text);
            key = QChar(0);
        }
    } else if (c == 3 || c == 6) {
        doc.quantityOrPriceEntered();
    } else if (c == 7) {
        // The key is a reference, so zeroing it reaches the grid even though the exception goes
        // on. Rethrowing skips the code below: no line is added and the column stays at the total
        // the user must correct.
        try {
            doc.lineTotalEntered();
        } catch (...) {
            key = QChar(0); // the grid keeps its editor as it is
            throw;
        }
    } else if (c == 4 || c == 5) {
        doc.recompute();
    }

    if (c < last) {
        DBGrid1->setSelectedIndex(c + 1);
    } else {
        // After the recomputation, which would drop a new untouched line.
        doc.addLine();
        DBGrid1->setSelectedIndex(0);
    }
}

bool TFaturaIslem1::vatIncluded() const
{
    return vatMode() == VatMode::Dahil;
}

// Read from the document and not from the combo, whose box can hold typed text that names no mode.
VatMode TFaturaIslem1::vatMode() const
{
    return invoice().vatMode();
}

void TFaturaIslem1::showMode()
{
    // The combo shows the invoice's own mode whenever another invoice becomes current (or the
    // same one is read again); what the user types there stays until then.
    const VatMode mode = vatMode();
    const int item = mode == VatMode::Dahil ? 1 : 0;
    // Both index and text are compared, since typing can change the text while the index stays.
    // With the index at 0 and "Dah" typed, the index alone would look right.
    if (ComboBox1->currentIndex() == item && ComboBox1->currentText() == ComboBox1->itemText(item))
        return;
    // Text the user typed is left standing while the focus is in the box; once it has gone
    // elsewhere, the next refresh puts the mode's own caption back.
    if (ComboBox1->hasFocus() && ComboBox1->lineEdit()->isModified())
        return;
    // While this is set, the two handlers in buildHeader() ignore the combo, so showing a mode
    // cannot write one into the invoice. The old value returns on leaving, also by an exception.
    QScopedValueRollback<bool> showing(m_showingMode, true);
    ComboBox1->setCurrentIndex(item);
}

void TFaturaIslem1::ToplamlariHesapla()
{
    invoice().recompute();
}

void TFaturaIslem1::DataSource1StateChange()
{
    const Table* t = forms().invoiceTable();
    // A missing or closed table counts as not editing. New, delete and print are then open and
    // save and cancel shut; in an edit or a new invoice it is the other way round. The Ctrl
    // shortcuts tied to these buttons follow the same states.
    const bool editing = t && t->Active() && t->state() != Table::dsBrowse;
    ToolButton1->setEnabled(!editing);
    ToolButton2->setEnabled(editing);
    ToolButton3->setEnabled(editing);
    ToolButton4->setEnabled(!editing);
    ToolButton5->setEnabled(!editing);
}

void TFaturaIslem1::DBGrid1KeyDown(int& key)
{
    // Ctrl, Shift or Alt pressed on its own is the start of a shortcut (Ctrl+P), not a key of
    // the grid: it must not put the invoice into edit and so switch "Yazdır" off under it.
    if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
        key == Qt::Key_Meta || key == Qt::Key_AltGr)
        return;
    // Any other key puts the line into edit, arrows included, before it is known whether something
    // will change. The document therefore tells editing() from hasUnsavedChanges(), and callers
    // here discard an edit that holds nothing.
    invoice().editLine();
}

void TFaturaIslem1::DBGrid1DblClick()
{
    showForm(forms().BulForm1);
    invoice().editLine();
}

// A click only selects a cell; unlike a key or a double click, it does not ask the document to
// edit the line.
void TFaturaIslem1::DBGrid1CellClick() {}
