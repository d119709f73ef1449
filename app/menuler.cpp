/*
 * Builds the program's main window and carries out its commands, which mostly open the other
 * windows held by Forms. The constructor makes the menu actions and tool buttons first, then
 * buildShortcuts() ties the two to one key per command. A menu item and a button for the same
 * command run the same work, through guarded(). The program ends from the close command or from
 * the window's close event; both ask forms().mayEnd() unless the end is already under way, and
 * both finish in endProgram().
 */
#include "app/menuler.h"

#include "app/backupswindow.h"
#include "app/commandline.h"
#include "app/guidewindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QMenuBar>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/aboutbox.h"
#include "app/pictures.h"
#include "cards/birims.h"
#include "cards/carikart.h"
#include "cards/importwizard.h"
#include "cards/stokkart.h"
#include "cards/takvim.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/keys.h"
#include "controls/shortcuts.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/ayar4.h"
#include "reports/engine/report.h"
#include "reports/raporform.h"

using namespace Qt::StringLiterals;

namespace {

/// The tool bar keeps its height: the tool bar's own layout would shrink it to its buttons.
class FixedHeightToolBar final : public QToolBar
{
public:
    FixedHeightToolBar(int height, QWidget* parent)
        : QToolBar(parent)
        , m_height(height)
    {
        setFixedHeight(height);
    }
    // Both hints keep the natural width and replace only the height, so they agree with the fixed
    // height set in the constructor.
    QSize sizeHint() const override { return {QToolBar::sizeHint().width(), m_height}; }
    QSize minimumSizeHint() const override
    {
        return {QToolBar::minimumSizeHint().width(), m_height};
    }

private:
    int m_height;
};

} // namespace

TMenuler1::TMenuler1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"Menuler1"_s);
    setOwnerOfWindows(this);
    setWindowTitle(u"Veltra2004 [Menüler]"_s);
    resize(849, 519);

    // The window is stacked by hand from top to bottom: menu bar, tool bar, ControlBar1 and status
    // bar. Only ControlBar1 is added with a stretch, so it takes the spare height when the window
    // grows.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(u"MainMenu1"_s);
    layout->setMenuBar(MainMenu1);

    // Adds one item to a menu. The action is taken by reference to the member pointer, so the call
    // also fills the member that buildShortcuts() reads later. The handler is a pointer to a
    // method of this class, and a null one leaves the item unconnected.
    auto item = [this](QMenu* menu, QAction*& action, const QString& name, const QString& caption,
                       void (TMenuler1::*handler)()) {
        action = menu->addAction(caption);
        action->setObjectName(name);
        // The handler is captured by value because the connection lives on long after this helper
        // has returned.
        if (handler)
            connect(action, &QAction::triggered, this,
                    [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    // Gives the menu and its entry on the bar different object names: Raporlar1 and
    // Raporlar1Action, for example, so that a search by name can tell them apart.
    auto menu = [this](QMenu*& m, const QString& name, const QString& caption) {
        m = MainMenu1->addMenu(caption);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name + u"Action"_s);
    };

    menu(lemler1, u"lemler1"_s, u"İş&lemler"_s);
    item(lemler1, CariHareketMenu1, u"CariHareketMenu1"_s, u"&Cari İşlemler"_s,
         &TMenuler1::CariHareketMenu1Click);
    item(lemler1, StokHareketi1, u"StokHareketi1"_s, u"&Stok İşlemleri"_s,
         &TMenuler1::StokHareketi1Click);
    // The tool bar's calculator and calendar have their menu items too.
    N1 = lemler1->addSeparator();
    N1->setObjectName(u"N1"_s);
    item(lemler1, HesapMakinesi1, u"HesapMakinesi1"_s, u"&Hesap Makinesi"_s,
         &TMenuler1::SpeedButton3Click);
    item(lemler1, TakvimMenu1, u"TakvimMenu1"_s, u"&Takvim"_s, &TMenuler1::SpeedButton5Click);
    menu(Raporlar1, u"Raporlar1"_s, u"&Raporlar"_s);
    item(Raporlar1, GenelRaporlar1, u"GenelRaporlar1"_s, u"&Genel Raporlar"_s,
         &TMenuler1::GenelRaporlar1Click);
    menu(Kartlar1, u"Kartlar1"_s, u"&Kartlar"_s);
    item(Kartlar1, CariKartMenu1, u"CariKartMenu1"_s, u"&Cari Kartı"_s,
         &TMenuler1::CariKartMenu1Click);
    item(Kartlar1, StokKartMenu1, u"StokKartMenu1"_s, u"&Stok Kartı"_s,
         &TMenuler1::StokKartMenu1Click);
    item(Kartlar1, IceAktar1, u"IceAktar1"_s, u"İçe &Aktar…"_s, &TMenuler1::IceAktar1Click);
    menu(Tanmlar1, u"Tanmlar1"_s, u"&Tanımlar"_s);
    item(Tanmlar1, BirimlerMenu1, u"BirimlerMenu1"_s, u"&Birimler"_s,
         &TMenuler1::BirimlerMenu1Click);
    menu(Ayarlar1, u"Ayarlar1"_s, u"&Ayarlar"_s);
    item(Ayarlar1, Parametreler1, u"Parametreler1"_s, u"&Parametreler"_s,
         &TMenuler1::Parametreler1Click);
    item(Ayarlar1, Yedekler1, u"Yedekler1"_s, u"&Yedekler…"_s, &TMenuler1::Yedekler1Click);
    // A submenu of Ayarlar1, so it is made directly: the menu helper adds to the bar only.
    Dizaynlar1 = Ayarlar1->addMenu(u"&Dizaynlar"_s);
    Dizaynlar1->setObjectName(u"Dizaynlar1"_s);
    item(Dizaynlar1, Rapor1, u"Rapor1"_s, u"&Rapor"_s, &TMenuler1::Rapor1Click);
    item(Dizaynlar1, slem1, u"slem1"_s, u"İ&slem"_s, &TMenuler1::slem1Click);
    menu(Hakknda1, u"Hakknda1"_s, u"&Yardım"_s);
    item(Hakknda1, Hakknda2, u"Hakknda2"_s, u"&Hakkında"_s, &TMenuler1::Hakknda2Click);
    item(Hakknda1, Norvexa1, u"Norvexa1"_s, u"&Norvexa"_s, &TMenuler1::Norvexa1Click);
    item(Hakknda1, Gncelle1, u"Gncelle1"_s, u"&Güncelle"_s, &TMenuler1::Gncelle1Click);
    N2 = Hakknda1->addSeparator();
    N2->setObjectName(u"N2"_s);
    item(Hakknda1, Yardm1, u"Yardm1"_s, u"&Yardım"_s, &TMenuler1::Yardm1Click);
    // "Kapat" is a command on the bar itself, not a menu.
    Kapat1 = MainMenu1->addAction(u"Ka&pat"_s);
    Kapat1->setObjectName(u"Kapat1"_s);
    connect(Kapat1, &QAction::triggered, this, guard([this] { Kapat1Click(); }));
    // The captions' Alt letters underline a letter of the caption and add none; F10 opens the
    // menu bar as well.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setObjectName(u"MenuKey"_s);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, this,
            [this] { guarded([this] { MainMenu1->setActiveAction(lemler1->menuAction()); }); });

    ToolBar1 = new FixedHeightToolBar(48, this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(32, 32));
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->setStyleSheet(
        u"QToolBar { border: 1px solid palette(mid); spacing: 0px; padding: 3px 0px; }"_s);
    layout->addWidget(ToolBar1);

    // The buttons stand in the order of these calls, not of their numbers: 5 is followed by 7, 6
    // and 4. The arguments are the object name, the picture's file name without its ending, and
    // the width in pixels.
    SpeedButton1 = addButton(u"SpeedButton1"_s, u"register"_s, 49);
    SpeedButton2 = addButton(u"SpeedButton2"_s, u"report"_s, 40);
    SpeedButton3 = addButton(u"SpeedButton3"_s, u"calculator"_s, 41);
    SpeedButton5 = addButton(u"SpeedButton5"_s, u"calendar"_s, 40);
    SpeedButton7 = addButton(u"SpeedButton7"_s, u"settings"_s, 39);
    SpeedButton6 = addButton(u"SpeedButton6"_s, u"about"_s, 40);
    SpeedButton4 = addButton(u"SpeedButton4"_s, u"exit"_s, 40);
    auto click = [this](QToolButton* b, void (TMenuler1::*handler)()) {
        connect(b, &QToolButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(SpeedButton1, &TMenuler1::CariHareketMenu1Click);
    click(SpeedButton2, &TMenuler1::GenelRaporlar1Click);
    click(SpeedButton3, &TMenuler1::SpeedButton3Click);
    click(SpeedButton5, &TMenuler1::SpeedButton5Click);
    click(SpeedButton7, &TMenuler1::Parametreler1Click);
    click(SpeedButton6, &TMenuler1::SpeedButton6Click);
    click(SpeedButton4, &TMenuler1::Kapat1Click);
    // Has to come after the menus and the buttons, because the rows copy the member pointers as
    // they are at this moment; earlier they would not yet point to the finished widgets.
    buildShortcuts();

    ControlBar1 = new QFrame(this);
    ControlBar1->setObjectName(u"ControlBar1"_s);
    ControlBar1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Needed for the tiled picture: a child widget does not paint its own palette background
    // unless this is set.
    ControlBar1->setAutoFillBackground(true);
    QPalette pal = ControlBar1->palette();
    const QPixmap tile = svgPicture(u":/images/background.svg"_s, this);
    // When the picture cannot be made, the palette goes back unchanged and the area keeps its
    // plain colour.
    if (!tile.isNull())
        pal.setBrush(QPalette::Window, QBrush(tile));
    ControlBar1->setPalette(pal);
    layout->addWidget(ControlBar1, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(true);
    layout->addWidget(StatusBar1);
}

void TMenuler1::buildShortcuts()
{
    // The tool bar's commands are the menu's: one key each, shown in the menu and the tool tip.
    auto key = [](QKeySequence k) { return QList<QKeySequence>{k}; };
    // Each row holds the keys, a caption, a function, a button and a menu action. The function is
    // empty in all of them, since the action and the button are already connected to the command.
    // Rows with nullptr are commands that have a menu item but no tool button. A key used here
    // should stay unique within the table.
    Shortcuts1 = new ShortcutTable(
        this, {
                  {key(Qt::Key_F5), u"Cari İşlemler"_s, {}, SpeedButton1, CariHareketMenu1},
                  {key(Qt::Key_F6), u"Genel Raporlar"_s, {}, SpeedButton2, GenelRaporlar1},
                  {key(Qt::Key_F7), u"Hesap Makinesi"_s, {}, SpeedButton3, HesapMakinesi1},
                  {key(Qt::Key_F8), u"Takvim"_s, {}, SpeedButton5, TakvimMenu1},
                  {key(Qt::Key_F9), u"Parametreler"_s, {}, SpeedButton7, Parametreler1},
                  {key(Qt::CTRL | Qt::Key_F1), u"Hakkında"_s, {}, SpeedButton6, Hakknda2},
                  {key(Qt::CTRL | Qt::Key_Q), u"Kapat"_s, {}, SpeedButton4, Kapat1},
                  {key(Qt::CTRL | Qt::Key_K), u"Cari Kartı"_s, {}, nullptr, CariKartMenu1},
                  {key(Qt::CTRL | Qt::Key_T), u"Stok Kartı"_s, {}, nullptr, StokKartMenu1},
                  {key(Qt::CTRL | Qt::Key_B), u"Birimler"_s, {}, nullptr, BirimlerMenu1},
              });
}

QToolButton* TMenuler1::addButton(const QString& name, const QString& picture, int width)
{
    auto* b = new QToolButton(ToolBar1);
    b->setObjectName(name);
    b->setAutoRaise(true);
    // The bar is 48 high; its border of 1 and padding of 3, above and below, leave 40, so a button
    // of 39 fits.
    b->setFixedSize(width, 39);
    // The name is completed to a resource path: "exit" becomes ":/images/toolbar/exit.svg".
    b->setIcon(QIcon(u":/images/toolbar/"_s + picture + u".svg"_s));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    ToolBar1->addWidget(b);
    return b;
}

void TMenuler1::CariHareketMenu1Click()
{
    showForm(forms().CariHareket1);
}

void TMenuler1::StokHareketi1Click()
{
    Dialogs::current().message(u"Bu Modül bulunamadı!"_s);
}

void TMenuler1::GenelRaporlar1Click()
{
    showForm(forms().RaporForm1);
}

void TMenuler1::CariKartMenu1Click()
{
    showForm(forms().CariKart1);
}

void TMenuler1::StokKartMenu1Click()
{
    showForm(forms().StokKart1);
}

void TMenuler1::IceAktar1Click()
{
    ImportWizard::open(CardImport::Kind::Customers, forms(), this);
}

void TMenuler1::BirimlerMenu1Click()
{
    showForm(forms().BirimForm1);
}

void TMenuler1::Parametreler1Click()
{
    showModalForm(forms().BilgiForm4);
}

void TMenuler1::Yedekler1Click()
{
    BackupsWindow::open(forms(), this);
}

void TMenuler1::Gncelle1Click()
{
    // Only informs: the text gives the version and says that updates come with the program's
    // package. Nothing is looked up or started here.
    Dialogs::current().message(
        veltraVersion() +
        u"\n\nGüncellemeler programın paketiyle gelir: sistemin paket güncellemeleri (ya da "
        u"yeni paketin kurulması) Veltra'yı da günceller. Veriler ve yedekler olduğu gibi "
        u"kalır; tablolar yeni sürüme ilk açılışta kendiliğinden uyarlanır."_s);
}

void TMenuler1::Yardm1Click()
{
    GuideWindow::show(u"index"_s);
}

void TMenuler1::Rapor1Click()
{
    TfrReport* report = forms().CariHareket1->frReport1;
    // Loaded before the designer opens, so that the designer starts from the layout in the file.
    // The report object belongs to CariHareket1, so what is loaded here stays in that window's
    // report afterwards.
    report->LoadFromFile(u"Rapor.frf"_s);
    report->DesignReport();
}

void TMenuler1::slem1Click()
{
    TfrReport* report = forms().FaturaIslem1->frReport1;
    // The same two steps as in Rapor1Click(), with the report of the invoice entry window and a
    // layout file of its own.
    report->LoadFromFile(u"Finans.frf"_s);
    report->DesignReport();
}

void TMenuler1::Hakknda2Click()
{
    showModalForm(forms().AboutBox);
}

void TMenuler1::SpeedButton6Click()
{
    Hakknda2Click();
}

// Names of calculator programs in order of preference. A list in the settings replaces the
// built-in one as a whole; the two are not joined.
QStringList TMenuler1::calculatorPrograms()
{
    const QStringList defaults{u"gnome-calculator"_s, u"kcalc"_s,       u"galculator"_s,
                               u"qalculate-gtk"_s,    u"speedcrunch"_s, u"xcalc"_s};
    QSettings settings;
    return settings.value(u"programs/calculators"_s, defaults).toStringList();
}

QString TMenuler1::makerAddress()
{
    QSettings settings;
    // The settings entry wins; the built-in address is used only when there is no such entry.
    return settings.value(u"web/makerAddress"_s, u"https://www.norvexa.com.tr/"_s).toString();
}

void TMenuler1::SpeedButton3Click()
{
    // The first calculator that is installed; none installed is ignored like a failed start.
    for (const QString& program : calculatorPrograms()) {
        // Looks the name up in the directories of PATH and gives an empty string when it is not
        // there. With both kcalc and xcalc installed, the built-in order starts kcalc and the loop
        // ends.
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty()) {
            Dialogs::current().startProgram(path, {});
            return;
        }
    }
}

void TMenuler1::SpeedButton5Click()
{
    showForm(forms().Takvim1);
}

void TMenuler1::Norvexa1Click()
{
    Dialogs::current().openUrl(makerAddress());
}

void TMenuler1::Kapat1Click()
{
    // What the user has not stored is asked about first; nothing goes without a word.
    if (forms().mayEnd())
        endProgram();
}

// Both ways of ending come here after the user has been asked. The flag is set before the loop is
// told to stop, so that a close event arriving during the shutdown is accepted without a second
// question.
void TMenuler1::endProgram()
{
    // Ends the loop at once; pending edits are dropped when the windows and tables go.
    m_endRequested = true;
    // Tells the event loop to leave and then returns, so the handlers that led here still run to
    // their end.
    QCoreApplication::exit(0);
}

void TMenuler1::closeEvent(QCloseEvent* event)
{
    // A question that failed (a store refused) keeps the program too.
    bool may = false;
    // The flag is tested first, so mayEnd() is not called again once the end has been requested.
    // Because the result starts as false, an error that guarded() holds back counts as a refusal.
    guarded([this, &may] { may = m_endRequested || forms().mayEnd(); });
    if (!may) {
        // An ignored close event leaves the window open and the program running.
        event->ignore();
        return;
    }
    event->accept();
    // Other windows may still be open, and then closing this one would not end the event loop by
    // itself.
    endProgram();
}
