/*
 * Builds the window where the user edits the company details in Ayar.db, each field bound through
 * DataSource1 to Table1's current record. The constructor opens the table, places the controls at
 * fixed pixel positions and attaches checks of the typed text to the tax number and the two GİB
 * prefixes. The table's edit events enable the save button and its post events disable it. The
 * button and its shortcuts lead to SpeedButton1Click, which checks the edits before it posts.
 * paintEvent draws the line at the foot of the window from the same base height the constructor
 * uses.
 */
#include "reports/ayar4.h"

#include "books/gibnumber.h"
#include "books/taxnumber.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>

#include "controls/datasource.h"
#include "controls/dbcontrols.h"
#include "controls/editcheck.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/shortcuts.h"
#include "data/table.h"

using namespace Qt::StringLiterals;

namespace {
QFont tahoma(int pointSize, bool bold)
{
    QFont f(u"Tahoma"_s);
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}
} // namespace

TBilgiForm4::TBilgiForm4(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"BilgiForm4"_s);
    setWindowTitle(u"Bilgi"_s);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Taller than the first design by the tax office and number below its fields, and by what an
    // e-invoice needs of the seller (district, city, e-mail, the GİB number prefixes).
    constexpr int grow = 160;
    // The client area is 295 + 160 = 455 pixels high. paintEvent gets the 160 back as height() -
    // 295, so the base height must stay the same in both places.
    setFixedClientSize(334, 295 + grow);

    Table1 = new Table(this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setDatabaseName(forms.dataDir());
    Table1->setTableName(u"Ayar.db"_s);
    DataSource1 = new DataSource(this);
    DataSource1->setObjectName(u"DataSource1"_s);
    DataSource1->setDataSet(Table1);
    // Both edit events enable the save button, both post events disable it.
    Table1->BeforeEdit = [this](Table&) { Table1AfterEdit(); };
    Table1->AfterEdit = [this](Table&) { Table1AfterEdit(); };
    Table1->BeforePost = [this](Table&) { Table1AfterPost(); };
    Table1->AfterPost = [this](Table&) { Table1AfterPost(); };
    // The handlers are in place before the table opens, so no edit or post can slip past the
    // button's state.
    Table1->Open();

    // Navy bar with the light blue title band.
    auto* bar = new QFrame(this);
    bar->setObjectName(u"ToolBar1"_s);
    bar->setGeometry(0, 0, 334, 29);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, QColor(0, 0, 128));
    bar->setPalette(barPalette);
    auto* title = new QLabel(u"Bilgi"_s, bar);
    title->setObjectName(u"Label7"_s);
    title->setGeometry(0, 0, 334, 24);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont(u"Tahoma"_s);
    // The title is sized in pixels, unlike the labels' points, so that it keeps fitting the 24
    // pixel band at any screen resolution.
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    title->setAutoFillBackground(true);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::Window, QColor(128, 128, 255));
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(titlePalette);

    auto* frame = new QFrame(this);
    frame->setObjectName(u"Bevel1"_s);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    frame->setGeometry(4, 32, 326, 259 + grow);
    // The frame spans most of the window and was created after the bar; lowering it puts it behind
    // its siblings.
    frame->lower();

    auto label = [this](const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->setFont(tahoma(8, true));
        l->move(x, y);
        // No layout manages these labels, so each must take its size from its text, after the bold
        // font is set.
        l->adjustSize();
    };
    // The member pointer comes in by reference, so one call both creates the edit and fills the
    // field that the tab order and the checks below use.
    auto edit = [this](DBEdit*& e, const QString& name, const QString& field, int x, int y, int w) {
        e = new DBEdit(this);
        e->setObjectName(name);
        e->setDataSource(DataSource1);
        e->setDataField(field);
        e->setFrame(false);
        e->setGeometry(x, y, w, 19);
    };
    label(u"Ünvan"_s, 16, 40);
    label(u"Yetkili"_s, 16, 80);
    label(u"Adres"_s, 16, 120);
    label(u"Telefon"_s, 16, 176);
    label(u"Şehir"_s, 184, 176);
    edit(DBEdit1, u"DBEdit1"_s, u"Unvan"_s, 16, 56, 304);
    edit(DBEdit2, u"DBEdit2"_s, u"Yetkili"_s, 16, 96, 304);
    edit(DBEdit3, u"DBEdit3"_s, u"Adres1"_s, 16, 136, 304);
    edit(DBEdit4, u"DBEdit4"_s, u"Adres2"_s, 16, 154, 304);
    edit(DBEdit6, u"DBEdit6"_s, u"Telefon"_s, 16, 189, 153);
    edit(DBEdit5, u"DBEdit5"_s, u"Sehir"_s, 184, 189, 137);
    edit(DBEdit8, u"DBEdit8"_s, u"Update"_s, 16, 238, 304);
    label(u"Vergi Dairesi"_s, 16, 262);
    label(u"Vergi No"_s, 184, 262);
    edit(DBEdit9, u"DBEdit9"_s, u"Vdairesi"_s, 16, 275, 153);
    edit(DBEdit10, u"DBEdit10"_s, u"Vno"_s, 184, 275, 137);
    // A check returns the message to show, or an empty string when the text is acceptable.
    DBEdit10->TextCheck = TaxNumber::typedTextError;
    label(u"İlçe"_s, 16, 302);
    label(u"İl"_s, 184, 302);
    edit(DBEdit11, u"DBEdit11"_s, u"Ilce"_s, 16, 315, 153);
    edit(DBEdit12, u"DBEdit12"_s, u"Il"_s, 184, 315, 137);
    label(u"E-posta"_s, 16, 340);
    edit(DBEdit13, u"DBEdit13"_s, u"Eposta"_s, 16, 353, 304);
    label(u"e-Fatura ön eki"_s, 16, 378);
    label(u"e-Arşiv ön eki"_s, 184, 378);
    edit(DBEdit14, u"DBEdit14"_s, u"EFaturaOnek"_s, 16, 391, 60);
    edit(DBEdit15, u"DBEdit15"_s, u"EArsivOnek"_s, 184, 391, 60);
    // The first three letters of every GİB number ("VLT2027000000001").
    for (DBEdit* prefix : {DBEdit14, DBEdit15}) {
        prefix->setToolTip(u"GİB fatura numarasının ilk üç harfi (ör. VLT)"_s);
        // An empty prefix passes without being tested, so a company without e-invoices can leave
        // both fields blank; "VLT" is put to isValidPrefix.
        prefix->TextCheck = [](const QString& text) {
            return text.isEmpty() || GibNumber::isValidPrefix(text)
                       ? QString()
                       : u"Ön ek üç büyük harf ya da rakam olmalı (ör. VLT)."_s;
        };
    }
    // Each call places its second edit right after its first, so the calls must form one chain in
    // this order. Telefon (DBEdit6) comes before Sehir (DBEdit5) because it stands to the left of
    // it.
    setTabOrder(DBEdit1, DBEdit2);
    setTabOrder(DBEdit2, DBEdit3);
    setTabOrder(DBEdit3, DBEdit4);
    setTabOrder(DBEdit4, DBEdit6);
    setTabOrder(DBEdit6, DBEdit5);
    setTabOrder(DBEdit5, DBEdit8);
    setTabOrder(DBEdit8, DBEdit9);
    setTabOrder(DBEdit9, DBEdit10);
    setTabOrder(DBEdit10, DBEdit11);
    setTabOrder(DBEdit11, DBEdit12);
    setTabOrder(DBEdit12, DBEdit13);
    setTabOrder(DBEdit13, DBEdit14);
    setTabOrder(DBEdit14, DBEdit15);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(u"SpeedButton1"_s);
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(272, 262 + grow, 49, 27);
    SpeedButton1->setIcon(QIcon(u":/images/save.svg"_s));
    SpeedButton1->setToolTip(u"Kaydet"_s);
    SpeedButton1->setEnabled(false);
    connect(SpeedButton1, &QToolButton::clicked, this, guard([this] { SpeedButton1Click(); }));
    new ShortcutTable(this, {{{QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::Key_F2)},
                              u"Kaydet"_s,
                              [this] { SpeedButton1Click(); },
                              SpeedButton1,
                              nullptr}});
    centre();
}

void TBilgiForm4::SpeedButton1Click()
{
    // The checks run ahead of Post, so that the typed text is judged before the record is written.
    checkEdits(this);
    Table1->Post();
    SpeedButton1->setEnabled(false);
}

void TBilgiForm4::Table1AfterEdit()
{
    SpeedButton1->setEnabled(true);
}

// Runs before and after a post, so the button is already disabled while the record is being
// written.
void TBilgiForm4::Table1AfterPost()
{
    SpeedButton1->setEnabled(false);
}

void TBilgiForm4::paintEvent(QPaintEvent* event)
{
    // The base class paints first; the name and the line then go on top of whatever it draws.
    Form::paintEvent(event);
    QPainter p(this);
    p.setFont(tahoma(8, true));
    // The maker's name, embossed: white, and grey one pixel up and left over it.
    p.setPen(Qt::white);
    const int grow = height() - 295;
    // drawText takes the baseline, not the top, so the font's ascent is added: the text's top lies
    // at 259 + 160 = 419.
    p.drawText(QPoint(18, 259 + grow + p.fontMetrics().ascent()), u"Norvexa"_s);
    p.setPen(Qt::gray);
    p.drawText(QPoint(17, 258 + grow + p.fontMetrics().ascent()), u"Norvexa"_s);
    p.setPen(Qt::gray);
    // The line runs beside the name and ends at x 257, short of the save button that starts at
    // 272.
    p.drawLine(66, 263 + grow, 257, 263 + grow);
}
