/*
 * Assembles the report designer's window around one DesignerDocument, which holds a working copy
 * of the report's template. Menus, tool bars, canvas and panels send their changes to that
 * document, and its signals bring the actions, status bar and title up to date. Actions are found
 * by object name, so buildActions must run before the menus and tool bars are filled and before
 * updateActions. The report itself receives the design in save(), once the file has been written.
 * Closing passes through reject(), which first hands over an edit still being typed and then
 * offers to save.
 */
#include "reports/engine/designer/designerwindow.h"

#include "reports/engine/designer/bandlayout.h"
#include "reports/engine/designer/datatree.h"
#include "reports/engine/designer/designercanvas.h"
#include "reports/engine/designer/designerdocument.h"
#include "reports/engine/designer/designericons.h"
#include "reports/engine/designer/designerruler.h"
#include "reports/engine/designer/expressiondialog.h"
#include "reports/engine/designer/pagesetup.h"
#include "reports/engine/designer/propertypanel.h"
#include "reports/engine/designer_api.h"

#include "controls/dialogs.h"
#include "controls/guard.h"
#include "data/table.h"
#include "reports/engine/report.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// One hook serves the whole process. As a function's static it is constructed at first use,
// whatever the order in which other statics are initialised, and it stays empty until setSavedHook
// fills it.
std::function<void(const QString&)>& savedHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// buildActions makes one "actBand..." action for each kind listed here and updateActions looks the
// same names up without a null check, so both must go on using this one list. Its order is also
// the order of the band menu.
const BandKind bandKinds[] = {
    BandKind::ReportTitle, BandKind::PageHeader,    BandKind::ColumnHeader, BandKind::GroupHeader,
    BandKind::MasterData,  BandKind::DetailHeader,  BandKind::DetailData,   BandKind::DetailFooter,
    BandKind::GroupFooter, BandKind::ReportSummary, BandKind::PageFooter,
};

// One decimal in the user's locale: 12.34 reads "12,3" where the decimal sign is a comma.
QString mm(double v)
{
    return QLocale().toString(v, 'f', 1);
}

/// Where a save goes: the report's file, found again without regard to letter case so that
/// "rapor.frf" and "Rapor.frf" stay one file.
QString resolvedPath(const QString& path)
{
    const QFileInfo info(path);
    // An exact match wins, so the search that ignores case runs just for names that do not exist
    // as written.
    if (info.exists())
        return info.absoluteFilePath();
    const QString dir = info.absolutePath();
    QString found = findFileNoCase(dir, info.fileName());
    if (found.isEmpty())
        return info.absoluteFilePath();
    // A relative result belongs to the template's directory; without this step QFileInfo would
    // resolve it against the program's working directory.
    if (QFileInfo(found).isRelative())
        found = QDir(dir).filePath(found);
    return QFileInfo(found).absoluteFilePath();
}

} // namespace

// Construction order matters. The document comes before the canvas and the panel that are built on
// it, the actions before the menus and tool bars that fetch them by name, and the docks before the
// View menu that lists them. The signals are connected after that, because their handlers use the
// panes, the status labels and the zoom box.
TfrDesignerForm::TfrDesignerForm(TfrReport& report, QWidget* parent)
    : QDialog(parent)
    , m_report(report)
    , m_doc(nullptr)
    , m_main(new QMainWindow(nullptr, Qt::Widget))
{
    setObjectName(u"frDesignerForm"_s);
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    // A report without a template shows one blank page: the empty template's own.
    m_doc = new DesignerDocument(report.templ(), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_main);
    m_main->setParent(this);
    m_main->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    // The canvas with its rulers.
    auto* centre = new QWidget(m_main);
    auto* grid = new QGridLayout(centre);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_canvas = new DesignerCanvas(m_doc, centre);
    m_hRuler = new DesignerRuler(Qt::Horizontal, m_canvas, centre);
    m_vRuler = new DesignerRuler(Qt::Vertical, m_canvas, centre);
    auto* corner = new QLabel(u"mm"_s, centre);
    corner->setAlignment(Qt::AlignCenter);
    corner->setFixedSize(22, 22);
    corner->setStyleSheet(u"background:#e4e8ec; color:#55606b; font-size:9px;"_s);
    grid->addWidget(corner, 0, 0);
    grid->addWidget(m_hRuler, 0, 1);
    grid->addWidget(m_vRuler, 1, 0);
    grid->addWidget(m_canvas, 1, 1);
    m_main->setCentralWidget(centre);

    // buildActions already needs the canvas, both for its keys and for the starting state of the
    // grid and snap actions. It also makes the band menu that buildMenus and buildToolBars share.
    buildActions();
    buildDocks();
    buildMenus();
    buildToolBars();

    m_position = new QLabel(m_main);
    m_selection = new QLabel(m_main);
    m_file = new QLabel(m_main);
    m_position->setMinimumWidth(150);
    m_main->statusBar()->addWidget(m_position);
    m_main->statusBar()->addWidget(m_selection, 1);
    m_main->statusBar()->addPermanentWidget(m_file);

    connect(m_doc, &DesignerDocument::changed, this, [this] {
        updateActions();
        updateStatus();
    });
    connect(m_doc, &DesignerDocument::selectionChanged, this, [this] {
        updateActions();
        updateStatus();
    });
    connect(m_doc, &DesignerDocument::modifiedChanged, this, [this] { updateTitle(); });
    connect(m_doc->undoStack(), &QUndoStack::indexChanged, this, [this] { updateActions(); });
    // Whether pasting is possible depends on the clipboard, which can change in another window or
    // program without any signal from the document.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { updateActions(); });
    connect(m_canvas, &DesignerCanvas::pointerMoved, this, [this](const QPointF& p) {
        m_position->setText(u"X: %1  Y: %2 mm"_s.arg(mm(p.x()), mm(p.y())));
        m_hRuler->setPointer(p);
        m_vRuler->setPointer(p);
    });
    connect(m_canvas, &DesignerCanvas::viewChanged, this, [this] { updateStatus(); });
    connect(m_canvas, &DesignerCanvas::hint, this,
            [this](const QString& text) { m_main->statusBar()->showMessage(text, 6000); });
    connect(m_canvas, &DesignerCanvas::editRequested, this,
            guard([this](int id) { editObject(id); }));
    connect(m_canvas, &DesignerCanvas::contextMenuWanted, this,
            [this](const QPoint& pos) { showContextMenu(pos); });
    connect(m_canvas, &DesignerCanvas::toolChanged, this, [this](DesignerCanvas::Tool tool) {
        // Indexed by the Tool value, so the names must stay in the enum's order: Select, Text,
        // Line, Rectangle, Picture.
        static const char16_t* names[] = {u"actToolSelect", u"actToolText", u"actToolLine",
                                          u"actToolRect", u"actToolPicture"};
        // setChecked does not emit triggered, so showing the canvas's new tool here does not call
        // setTool again.
        if (QAction* a = action(QString::fromUtf16(names[int(tool)])))
            a->setChecked(true);
    });
    // Setting the edit text does not emit activated, so the box follows the canvas without sending
    // the zoom back. The first percent sign is literal and "%1" takes the number: a zoom of 1.25
    // reads "%125".
    connect(m_canvas, &DesignerCanvas::zoomChanged, this,
            [this](double z) { m_zoom->setEditText(u"%%1"_s.arg(qRound(z * 100))); });
    connect(m_panel, &DesignerPropertyPanel::editTextRequested, this, guard([this] {
                if (!m_doc->selectedObjects().isEmpty())
                    editObject(m_doc->selectedObjects().first());
            }));
    connect(m_panel, &DesignerPropertyPanel::loadPictureRequested, this,
            guard([this] { loadPicture(); }));
    connect(m_panel, &DesignerPropertyPanel::editGroupRequested, this,
            guard([this] { editGroupExpression(); }));
    connect(m_tree, &DesignerDataTree::insertRequested, this,
            guard([this](const QString& e) { insertExpression(e); }));

    // Without a primary screen a 1280 by 900 area is assumed.
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1280, 900);
    // At most 1280 by 860, and never more than 95% of the width and 92% of the height available. A
    // 1920 by 1040 area gives the full 1280 by 860; one of 1280 by 900 gives 1216 by 828.
    resize(std::min(1280, int(screen.width() * 0.95)), std::min(860, int(screen.height() * 0.92)));
    updateActions();
    updateStatus();
    updateTitle();
    m_canvas->setFocus();
}

// QObject deletes children in the order they were added, which would take the document before the
// main window and its panes. Deleting m_main here also removes it from the child list, so it is
// not deleted twice.
TfrDesignerForm::~TfrDesignerForm()
{
    // The panes talk to the document until they are gone: they go first.
    delete m_main;
}

// save() and reject() call this before they look at the document; otherwise the last value typed
// in the panel would be missing from the file, or from the test for unsaved changes.
void TfrDesignerForm::commitEdits()
{
    // An edit of the panel still being typed counts: leaving it hands it over.
    QWidget* w = QApplication::focusWidget();
    if (!w || !m_panel->isAncestorOf(w))
        return;
    // Losing the focus is what makes an edit finish. Giving it back lets the user go on typing in
    // the same place.
    w->clearFocus();
    w->setFocus();
}

// Searches the window's children for an object name given in makeAction. An unknown name yields
// nullptr, and most callers use the result directly, so a name added to a menu or tool bar list
// needs its action made first.
QAction* TfrDesignerForm::action(const QString& name) const
{
    return findChild<QAction*>(name);
}

// Creates an action owned by the window and registers it under the name that action() searches
// for. Without a tip of its own it takes the menu text stripped of its mnemonic and dots: "&Sayfa
// Ayarları..." becomes "Sayfa Ayarları".
QAction* TfrDesignerForm::makeAction(const QString& name, const QString& text, const QString& icon,
                                     const QString& tip)
{
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (!icon.isEmpty())
        a->setIcon(designerIcon(icon));
    QString t = tip.isEmpty() ? QString(text).remove(u'&').remove(u"..."_s) : tip;
    a->setToolTip(t);
    a->setStatusTip(t);
    return a;
}

void TfrDesignerForm::buildActions()
{
    // Connects a command that takes no arguments: the checked flag of triggered is dropped, and
    // the call runs inside guard like the window's other commands that can raise errors.
    const auto on = [this](QAction* a, auto f) {
        connect(a, &QAction::triggered, this, guard([f](bool) { f(); }));
    };
    // Commands that act on the canvas's selection answer their keys only there, so that the
    // same keys keep working inside the property panel's edits.
    const auto canvasKey = [this](QAction* a, const QList<QKeySequence>& keys) {
        a->setShortcuts(keys);
        // This context is judged by the widgets an action has been added to, so the addAction on
        // the canvas below is what makes the keys work there.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_canvas->addAction(a);
    };

    QAction* a = makeAction(u"actSave"_s, u"&Kaydet"_s, u"save"_s, u"Şablonu kaydet (Ctrl+S)"_s);
    a->setShortcut(QKeySequence::Save);
    on(a, [this] { save(); });
    a = makeAction(u"actPreview"_s, u"Ö&nizleme"_s, u"preview"_s,
                   u"Şablonu şimdiki verilerle önizle (F9)"_s);
    a->setShortcut(Qt::Key_F9);
    // The preview gets the document's template, so it shows changes that have not been saved, and
    // the report's own template stays as it is.
    on(a, [this] { showPreview(m_report, m_doc->templ()); });
    a = makeAction(u"actPageSetup"_s, u"&Sayfa Ayarları..."_s, u"page"_s);
    on(a, [this] { pageSetup(); });
    a = makeAction(u"actClose"_s, u"Ka&pat"_s, QString());
    on(a, [this] { close(); });

    a = makeAction(u"actUndo"_s, u"&Geri Al"_s, u"undo"_s);
    a->setShortcut(QKeySequence::Undo);
    on(a, [this] { m_doc->undo(); });
    a = makeAction(u"actRedo"_s, u"&Yinele"_s, u"redo"_s);
    a->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    on(a, [this] { m_doc->redo(); });
    a = makeAction(u"actCut"_s, u"&Kes"_s, u"cut"_s);
    canvasKey(a, {QKeySequence::Cut});
    on(a, [this] { m_doc->cut(); });
    a = makeAction(u"actCopy"_s, u"K&opyala"_s, u"copy"_s);
    canvasKey(a, {QKeySequence::Copy});
    on(a, [this] { m_doc->copy(); });
    a = makeAction(u"actPaste"_s, u"&Yapıştır"_s, u"paste"_s);
    canvasKey(a, {QKeySequence::Paste});
    on(a, [this] { m_doc->paste(); });
    a = makeAction(u"actDelete"_s, u"&Sil"_s, u"delete"_s);
    canvasKey(a, {QKeySequence::Delete});
    on(a, [this] { m_doc->deleteSelection(); });
    a = makeAction(u"actSelectAll"_s, u"&Tümünü Seç"_s, QString());
    canvasKey(a, {QKeySequence::SelectAll});
    on(a, [this] { m_doc->selectAll(); });
    a = makeAction(u"actEditText"_s, u"&Metni Düzenle..."_s, QString());
    canvasKey(a, {QKeySequence(Qt::Key_F2)});
    // F2 can edit one object at a time. editObject decides by its kind whether that opens the text
    // dialog, the picture dialog or nothing.
    on(a, [this] {
        if (m_doc->selectedObjects().size() == 1)
            editObject(m_doc->selectedObjects().first());
    });

    m_tools = new QActionGroup(this);
    // Exclusive, so that checking one tool unchecks the one before it and the bar shows a single
    // active tool.
    m_tools->setExclusive(true);
    const struct
    {
        const char16_t* name;
        const char16_t* text;
        const char16_t* icon;
        const char16_t* tip;
        DesignerCanvas::Tool tool;
    } tools[] = {
        {u"actToolSelect", u"Seç", u"select", u"Seç ve taşı", DesignerCanvas::Tool::Select},
        {u"actToolText", u"Metin", u"text", u"Metin ekle: banda tıklayın ya da sürükleyin",
         DesignerCanvas::Tool::Text},
        {u"actToolLine", u"Çizgi", u"line", u"Çizgi ekle: banda sürükleyin",
         DesignerCanvas::Tool::Line},
        {u"actToolRect", u"Dikdörtgen", u"rect", u"Dikdörtgen ekle: banda sürükleyin",
         DesignerCanvas::Tool::Rectangle},
        {u"actToolPicture", u"Resim", u"picture", u"Resim ekle: banda sürükleyin",
         DesignerCanvas::Tool::Picture},
    };
    for (const auto& t : tools) {
        a = makeAction(QString::fromUtf16(t.name), QString::fromUtf16(t.text),
                       QString::fromUtf16(t.icon), QString::fromUtf16(t.tip));
        a->setCheckable(true);
        a->setActionGroup(m_tools);
        // The loop variable refers to an entry of a local array that is gone when the user clicks,
        // so the handler captures a copy of the tool.
        const DesignerCanvas::Tool tool = t.tool;
        connect(a, &QAction::triggered, this, [this, tool] {
            m_canvas->setTool(tool);
            // The focus returns to the canvas so that its own keys, such as Delete, work right
            // after a tool is chosen.
            m_canvas->setFocus();
        });
    }
    action(u"actToolSelect"_s)->setChecked(true);

    m_bandMenu = new QMenu(u"&Bant Ekle"_s, this);
    m_bandMenu->setIcon(designerIcon(u"band"_s));
    for (BandKind kind : bandKinds) {
        a = makeAction(u"actBand"_s + bandKindName(kind), bandCaption(kind), QString(),
                       bandCaption(kind) + u" bandı ekle"_s);
        m_bandMenu->addAction(a);
        // The datasets are read when the action is triggered, not when the menu is built. With
        // fewer than two, or for any other kind, addBand receives an empty name.
        connect(a, &QAction::triggered, this, guard([this, kind](bool) {
                    // Detail data reads the lines, the second dataset; master data the main one.
                    const QList<ReportDatasetInfo> sets = reportDatasets(m_report);
                    const QString dataset = kind == BandKind::DetailData && sets.size() > 1
                                                ? sets.at(1).name
                                                : QString();
                    if (!m_doc->addBand(kind, dataset))
                        m_main->statusBar()->showMessage(
                            u"Şablonda bir tane %1 olabilir."_s.arg(bandCaption(kind)), 6000);
                }));
    }

    // Align and same size arrange the selection after the object selected first.
    const auto alignTo = [this](AlignMode mode) {
        // Lambdas each have their own type; wrapped in std::function, the ones for aligning and
        // for sizing fit the same table column.
        return std::function<void()>([this, mode] { m_doc->align(mode); });
    };
    const auto sizeAs = [this](SizeMode mode) {
        return std::function<void()>([this, mode] { m_doc->makeSameSize(mode); });
    };
    const struct
    {
        const char16_t* name;
        const char16_t* text;
        const char16_t* icon;
        const char16_t* hint;
        std::function<void()> run;
    } arrangements[] = {
        {u"actAlignLeft", u"Sol Kenarları Hizala", u"align-left",
         u"Sol Kenarları Hizala (ilk seçilene göre)", alignTo(AlignMode::Lefts)},
        {u"actAlignHCentre", u"Yatay Ortala", u"align-hcentre", u"Yatay Ortala (ilk seçilene göre)",
         alignTo(AlignMode::HorizontalCentres)},
        {u"actAlignRight", u"Sağ Kenarları Hizala", u"align-right",
         u"Sağ Kenarları Hizala (ilk seçilene göre)", alignTo(AlignMode::Rights)},
        {u"actAlignTop", u"Üst Kenarları Hizala", u"align-top",
         u"Üst Kenarları Hizala (ilk seçilene göre)", alignTo(AlignMode::Tops)},
        {u"actAlignVCentre", u"Dikey Ortala", u"align-vcentre", u"Dikey Ortala (ilk seçilene göre)",
         alignTo(AlignMode::VerticalCentres)},
        {u"actAlignBottom", u"Alt Kenarları Hizala", u"align-bottom",
         u"Alt Kenarları Hizala (ilk seçilene göre)", alignTo(AlignMode::Bottoms)},
        {u"actCentreInBand", u"Bandın Ortasına Al", u"centre-band",
         u"Seçilenleri bandın ortasına al", alignTo(AlignMode::CentreInBand)},
        {u"actSameWidth", u"Aynı Genişlik", u"same-width", u"Aynı Genişlik (ilk seçilen gibi)",
         sizeAs(SizeMode::Width)},
        {u"actSameHeight", u"Aynı Yükseklik", u"same-height", u"Aynı Yükseklik (ilk seçilen gibi)",
         sizeAs(SizeMode::Height)},
        {u"actSameSize", u"Aynı Boyut", u"same-size", u"Aynı Boyut (ilk seçilen gibi)",
         sizeAs(SizeMode::Both)},
    };
    for (const auto& arrange : arrangements) {
        a = makeAction(QString::fromUtf16(arrange.name), QString::fromUtf16(arrange.text),
                       QString::fromUtf16(arrange.icon), QString::fromUtf16(arrange.hint));
        // The function is copied into the connection, so it outlives the local table.
        on(a, arrange.run);
    }
    a = makeAction(u"actFront"_s, u"Öne Getir"_s, u"front"_s);
    on(a, [this] { m_doc->bringToFront(); });
    a = makeAction(u"actBack"_s, u"Arkaya Gönder"_s, u"back"_s);
    on(a, [this] { m_doc->sendToBack(); });

    a = makeAction(u"actZoomIn"_s, u"Yakınlaştır"_s, u"zoom-in"_s);
    a->setShortcut(QKeySequence::ZoomIn);
    on(a, [this] { m_canvas->zoomIn(); });
    a = makeAction(u"actZoomOut"_s, u"Uzaklaştır"_s, u"zoom-out"_s);
    a->setShortcut(QKeySequence::ZoomOut);
    on(a, [this] { m_canvas->zoomOut(); });
    a = makeAction(u"actFitWidth"_s, u"Sayfa Genişliği"_s, u"fit-width"_s);
    on(a, [this] { m_canvas->fitWidth(); });
    a = makeAction(u"actActualSize"_s, u"Gerçek Boyut"_s, QString());
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    on(a, [this] { m_canvas->setZoom(1); });
    a = makeAction(u"actGrid"_s, u"Izgarayı Göster"_s, u"grid"_s);
    a->setCheckable(true);
    // The starting state is set before the connection is made, so it is read from the canvas
    // without being sent back to it.
    a->setChecked(m_canvas->gridVisible());
    connect(a, &QAction::toggled, this, [this](bool on) { m_canvas->setGridVisible(on); });
    a = makeAction(u"actSnap"_s, u"Izgaraya Yasla"_s, u"snap"_s,
                   u"Taşırken ve boyutlandırırken ızgaraya yasla"_s);
    a->setCheckable(true);
    a->setChecked(m_canvas->snapToGrid());
    // toggled, unlike triggered, also reports changes made by code, so the canvas stays in step
    // with the check mark however it is changed.
    connect(a, &QAction::toggled, this, [this](bool on) { m_canvas->setSnapToGrid(on); });
}

// Fills the menu bar from lists of action names, in which an empty name stands for a separator.
// The Align and band menus are kept as members because the context menu shows the same two again.
void TfrDesignerForm::buildMenus()
{
    QMenuBar* bar = m_main->menuBar();
    QMenu* file = bar->addMenu(u"&Dosya"_s);
    file->addAction(action(u"actSave"_s));
    file->addAction(action(u"actPreview"_s));
    file->addSeparator();
    file->addAction(action(u"actPageSetup"_s));
    file->addSeparator();
    file->addAction(action(u"actClose"_s));

    QMenu* edit = bar->addMenu(u"Dü&zen"_s);
    for (const char16_t* n : {u"actUndo", u"actRedo", u"", u"actCut", u"actCopy", u"actPaste",
                              u"actDelete", u"", u"actSelectAll", u"actEditText"}) {
        // An empty literal holds just its terminating zero, so the first character tells a
        // separator from a name.
        if (!*n)
            edit->addSeparator();
        else
            edit->addAction(action(QString::fromUtf16(n)));
    }

    QMenu* insert = bar->addMenu(u"&Ekle"_s);
    for (const char16_t* n : {u"actToolText", u"actToolLine", u"actToolRect", u"actToolPicture"})
        insert->addAction(action(QString::fromUtf16(n)));
    insert->addSeparator();
    insert->addMenu(m_bandMenu);

    m_alignMenu = bar->addMenu(u"&Hizala"_s);
    for (const char16_t* n :
         {u"actAlignLeft", u"actAlignHCentre", u"actAlignRight", u"", u"actAlignTop",
          u"actAlignVCentre", u"actAlignBottom", u"", u"actCentreInBand", u"", u"actSameWidth",
          u"actSameHeight", u"actSameSize", u"", u"actFront", u"actBack"}) {
        if (!*n)
            m_alignMenu->addSeparator();
        else
            m_alignMenu->addAction(action(QString::fromUtf16(n)));
    }

    QMenu* view = bar->addMenu(u"&Görünüm"_s);
    for (const char16_t* n : {u"actZoomIn", u"actZoomOut", u"actFitWidth", u"actActualSize", u"",
                              u"actGrid", u"actSnap"}) {
        if (!*n)
            view->addSeparator();
        else
            view->addAction(action(QString::fromUtf16(n)));
    }
    view->addSeparator();
    // The docks have close buttons; these entries are the way to bring a closed pane back.
    for (QDockWidget* dock : m_main->findChildren<QDockWidget*>())
        view->addAction(dock->toggleViewAction());
}

void TfrDesignerForm::buildToolBars()
{
    // Makes a tool bar that cannot be dragged, so the rows keep the arrangement set up here.
    const auto bar = [this](const QString& name, const QString& title) {
        QToolBar* t = m_main->addToolBar(title);
        t->setObjectName(name);
        t->setIconSize(QSize(22, 22));
        t->setMovable(false);
        return t;
    };
    QToolBar* standard = bar(u"standardBar"_s, u"Standart"_s);
    standard->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    standard->addAction(action(u"actSave"_s));
    standard->addAction(action(u"actPreview"_s));
    standard->addSeparator();
    for (const char16_t* n : {u"actUndo", u"actRedo"})
        standard->addAction(action(QString::fromUtf16(n)));
    standard->addSeparator();
    for (const char16_t* n : {u"actCut", u"actCopy", u"actPaste", u"actDelete"}) {
        standard->addAction(action(QString::fromUtf16(n)));
        // The bar shows text beside its icons, and these familiar commands are reduced to the
        // icon. A tool button exists only once its action has been added, so the lookup has to
        // follow addAction.
        if (auto* b = qobject_cast<QToolButton*>(
                standard->widgetForAction(action(QString::fromUtf16(n)))))
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    standard->addSeparator();
    standard->addAction(action(u"actPageSetup"_s));
    if (auto* b = qobject_cast<QToolButton*>(standard->widgetForAction(action(u"actPageSetup"_s))))
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);

    QToolBar* objects = bar(u"objectBar"_s, u"Nesneler"_s);
    objects->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const char16_t* n :
         {u"actToolSelect", u"actToolText", u"actToolLine", u"actToolRect", u"actToolPicture"})
        objects->addAction(action(QString::fromUtf16(n)));
    objects->addSeparator();
    auto* bandButton = new QToolButton(objects);
    bandButton->setObjectName(u"bandButton"_s);
    bandButton->setMenu(m_bandMenu);
    // The whole button opens the menu at once, since it has no default command of its own to run.
    bandButton->setPopupMode(QToolButton::InstantPopup);
    bandButton->setIcon(designerIcon(u"band"_s));
    bandButton->setText(u"Bant Ekle"_s);
    bandButton->setToolTip(u"Şablona bant ekle"_s);
    bandButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    objects->addWidget(bandButton);

    m_main->addToolBarBreak();
    QToolBar* align = bar(u"alignBar"_s, u"Hizala"_s);
    for (const char16_t* n :
         {u"actAlignLeft", u"actAlignHCentre", u"actAlignRight", u"", u"actAlignTop",
          u"actAlignVCentre", u"actAlignBottom", u"actCentreInBand", u"", u"actSameWidth",
          u"actSameHeight", u"actSameSize", u"", u"actFront", u"actBack"}) {
        if (!*n)
            align->addSeparator();
        else
            align->addAction(action(QString::fromUtf16(n)));
    }

    QToolBar* view = bar(u"viewBar"_s, u"Görünüm"_s);
    view->addAction(action(u"actZoomOut"_s));
    m_zoom = new QComboBox(view);
    m_zoom->setObjectName(u"zoomBox"_s);
    m_zoom->setEditable(true);
    m_zoom->setToolTip(u"Yakınlık"_s);
    // Each entry shows a percentage and carries the factor that setZoom expects: "%150" holds 1.5.
    for (int z : {25, 50, 75, 100, 125, 150, 200, 300, 400})
        m_zoom->addItem(u"%%1"_s.arg(z), z / 100.0);
    m_zoom->setMinimumContentsLength(5);
    view->addWidget(m_zoom);
    view->addAction(action(u"actZoomIn"_s));
    view->addAction(action(u"actFitWidth"_s));
    view->addSeparator();
    view->addAction(action(u"actGrid"_s));
    view->addAction(action(u"actSnap"_s));
    m_gridStep = new QComboBox(view);
    m_gridStep->setObjectName(u"gridStepBox"_s);
    m_gridStep->setToolTip(u"Izgara aralığı"_s);
    for (double s : {1.0, 2.0, 2.5, 5.0, 10.0})
        m_gridStep->addItem(u"%1 mm"_s.arg(QLocale().toString(s)), s);
    // Picks the entry whose value equals the canvas's step: 2.5 selects the third. A step outside
    // the list gives index -1, which leaves the box without a selection.
    m_gridStep->setCurrentIndex(m_gridStep->findData(m_canvas->gridStep()));
    view->addWidget(m_gridStep);

    // activated comes from the user's choice alone, so filling the box from code does not change
    // the zoom.
    connect(m_zoom, &QComboBox::activated, this, [this](int i) {
        m_canvas->setZoom(m_zoom->itemData(i).toDouble());
        m_canvas->setFocus();
    });
    // Takes a percentage typed by hand, with or without its sign: "%80" and "80" both give 0.8.
    // Text that is not a number, zero and negative values are ignored. Either way the box is
    // rewritten from the canvas, so it ends up showing the zoom in force, rounded to a whole
    // percent.
    connect(m_zoom->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QString t = m_zoom->currentText();
        t.remove(u'%');
        bool ok = false;
        const double z = t.trimmed().toDouble(&ok);
        if (ok && z > 0)
            m_canvas->setZoom(z / 100);
        m_zoom->setEditText(u"%%1"_s.arg(qRound(m_canvas->zoom() * 100)));
    });
    connect(m_gridStep, &QComboBox::activated, this,
            [this](int i) { m_canvas->setGridStep(m_gridStep->itemData(i).toDouble()); });
    m_zoom->setEditText(u"%%1"_s.arg(qRound(m_canvas->zoom() * 100)));
}

void TfrDesignerForm::buildDocks()
{
    auto* dataDock = new QDockWidget(u"Veri"_s, m_main);
    dataDock->setObjectName(u"dataDock"_s);
    // Floating is left out of the features, so the panes can be moved between the window's edges
    // but do not become separate windows.
    dataDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    auto* dataPane = new QWidget(dataDock);
    auto* dataLayout = new QVBoxLayout(dataPane);
    dataLayout->setContentsMargins(4, 4, 4, 4);
    auto* hint =
        new QLabel(u"Bir alanı banda sürükleyin; metne eklemek için çift tıklayın."_s, dataPane);
    hint->setWordWrap(true);
    hint->setStyleSheet(u"color:#5f6b76;"_s);
    m_tree = new DesignerDataTree(m_report, dataPane);
    dataLayout->addWidget(hint);
    dataLayout->addWidget(m_tree, 1);
    dataDock->setWidget(dataPane);
    dataDock->setMinimumWidth(180);
    m_main->addDockWidget(Qt::LeftDockWidgetArea, dataDock);

    auto* propDock = new QDockWidget(u"Özellikler"_s, m_main);
    propDock->setObjectName(u"propertyDock"_s);
    propDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetClosable);
    // The panel starts without a parent; scroll->setWidget below takes ownership of it.
    m_panel = new DesignerPropertyPanel(m_doc, m_report);
    auto* scroll = new QScrollArea(propDock);
    scroll->setWidget(m_panel);
    // The panel is stretched to the width of the dock, which is why the horizontal scroll bar can
    // be switched off; a tall panel still scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    propDock->setWidget(scroll);
    propDock->setMinimumWidth(260);
    m_main->addDockWidget(Qt::RightDockWidgetArea, propDock);
    m_main->resizeDocks({dataDock, propDock}, {190, 290}, Qt::Horizontal);
}

// Works out afresh which commands apply, from the selection, the undo stack, the clipboard and the
// bands present. It keeps nothing between calls, so it can be called after any change, in any
// order.
void TfrDesignerForm::updateActions()
{
    const int objects = int(m_doc->selectedObjects().size());
    const bool any = objects > 0;
    action(u"actUndo"_s)->setEnabled(m_doc->undoStack()->canUndo());
    action(u"actRedo"_s)->setEnabled(m_doc->undoStack()->canRedo());
    // The tip names the step that would be undone, and goes back to the plain caption when there
    // is none.
    action(u"actUndo"_s)
        ->setToolTip(m_doc->undoStack()->canUndo()
                         ? u"Geri Al: %1"_s.arg(m_doc->undoStack()->undoText())
                         : u"Geri Al"_s);
    action(u"actRedo"_s)
        ->setToolTip(m_doc->undoStack()->canRedo()
                         ? u"Yinele: %1"_s.arg(m_doc->undoStack()->redoText())
                         : u"Yinele"_s);
    action(u"actCut"_s)->setEnabled(any);
    action(u"actCopy"_s)->setEnabled(any);
    action(u"actPaste"_s)->setEnabled(m_doc->canPaste());
    // Deleting also works on a selected band, unlike cutting and copying, which need objects.
    action(u"actDelete"_s)->setEnabled(any || m_doc->selectedBand());
    action(u"actEditText"_s)->setEnabled(objects == 1);
    // These arrange the other objects after the first one selected, so they need at least two;
    // with a single object there would be nothing to line up.
    for (const char16_t* n :
         {u"actAlignLeft", u"actAlignHCentre", u"actAlignRight", u"actAlignTop", u"actAlignVCentre",
          u"actAlignBottom", u"actSameWidth", u"actSameHeight", u"actSameSize"})
        action(QString::fromUtf16(n))->setEnabled(objects >= 2);
    for (const char16_t* n : {u"actCentreInBand", u"actFront", u"actBack"})
        action(QString::fromUtf16(n))->setEnabled(any);
    // A kind that may appear once is switched off while the template has a band of it, and comes
    // back when that band is deleted or its insertion undone.
    for (BandKind kind : bandKinds)
        action(u"actBand"_s + bandKindName(kind))
            ->setEnabled(!bandKindIsSingle(kind) || !m_doc->templ().firstBand(kind));
}

void TfrDesignerForm::updateStatus()
{
    // The canvas's current template is read instead of the document's, so position and size follow
    // a drag while the button is still down.
    const ReportTemplate& t = m_canvas->shown();
    const QList<int>& ids = m_doc->selectedObjects();
    if (ids.size() == 1) {
        // The name and the four numbers go in through a single arg call, so a percent sign in an
        // object's name is not taken for a place marker.
        if (const ReportObject* o = t.object(ids.first()))
            m_selection->setText(u"%1   X: %2  Y: %3  Genişlik: %4  Yükseklik: %5 mm"_s.arg(
                o->name, mm(o->x), mm(o->y), mm(o->width), mm(o->height)));
    } else if (!ids.isEmpty()) {
        m_selection->setText(u"%1 nesne seçili"_s.arg(ids.size()));
    } else if (const ReportBand* b = t.band(m_doc->selectedBand())) {
        m_selection->setText(
            u"%1 (%2)   Yükseklik: %3 mm"_s.arg(bandCaption(b->kind), b->name, mm(b->height)));
    } else {
        // With no object or band selected, the page itself counts as the selection and its sheet
        // size is shown.
        const QSizeF s = t.page.pageSize();
        m_selection->setText(u"Sayfa %1 × %2 mm"_s.arg(mm(s.width()), mm(s.height())));
    }
    const QString file = m_report.saveFileName();
    m_file->setText(file.isEmpty() ? u"(dosyasız şablon)"_s : QDir::toNativeSeparators(file));
}

void TfrDesignerForm::updateTitle()
{
    const QString file = m_report.saveFileName();
    // Qt shows its mark for unsaved changes where "[*]" stands and hides it otherwise, so
    // setWindowModified below needs the placeholder in the title.
    setWindowTitle(u"Rapor Tasarımı — %1[*]"_s.arg(file.isEmpty() ? u"Yeni şablon"_s
                                                                  : QFileInfo(file).fileName()));
    setWindowModified(m_doc->isModified());
}

// Replaces the hook used by every designer window; an empty function switches it off. It receives
// the final absolute path after the template has been written.
void TfrDesignerForm::setSavedHook(std::function<void(const QString& path)> hook)
{
    savedHook() = std::move(hook);
}

// Writes the design to the report's file, asking for a name when there is none, and tells whether
// it was saved. Report and document are updated after the write, so an error while writing leaves
// the report's template as it was and the design still marked as changed.
bool TfrDesignerForm::save()
{
    commitEdits();
    bool cancelled = false;
    const bool ok = guarded([&] {
        QString path = m_report.saveFileName();
        if (path.isEmpty()) {
            path = Dialogs::current().saveFile(this, u"Şablonu Kaydet"_s,
                                               u"Rapor şablonu (*.frf)"_s, u"Rapor.frf"_s);
            if (path.isEmpty()) {
                // The return leaves just the lambda, so the flag is what tells the caller that the
                // user backed out.
                cancelled = true;
                return;
            }
            // The extension is added only when there is none: "fatura" becomes "fatura.frf", while
            // "fatura.txt" is kept.
            if (QFileInfo(path).suffix().isEmpty())
                path += u".frf"_s;
        }
        path = resolvedPath(path);
        // A template is a plain file of its directory: a link in its place is replaced by the
        // file, never written through to wherever it points.
        if (QFileInfo(path).isSymLink() && !QFile::remove(path))
            throw ReportError(u"Şablon yazılamadı: "_s + QDir::toNativeSeparators(path));
        m_doc->templ().toFile(path);
        // The hook runs inside the guarded step and before the design is marked saved: should it
        // throw, the file is written but the design still counts as changed.
        if (savedHook())
            savedHook()(path);
        // From here on the report prints the saved design, and the next save goes to the same file
        // without asking.
        m_report.templ() = m_doc->templ();
        m_report.setFileName(path);
        m_doc->setSaved();
        // Called directly because the file name in the title may have changed even when the
        // modified state has not.
        updateTitle();
        updateStatus();
        m_main->statusBar()->showMessage(u"Kaydedildi: %1"_s.arg(QDir::toNativeSeparators(path)),
                                         6000);
    });
    return ok && !cancelled;
}

// QDialog sends Escape and the window's close button here as well as the Close action, so the
// question about unsaved changes lives in one place. Answering No drops the design, and the report
// keeps the template it had.
void TfrDesignerForm::reject()
{
    commitEdits();
    if (m_doc->isModified()) {
        const Dialogs::Answer answer = Dialogs::current().yesNo(
            u"Değişiklikler kaydedilsin mi?"_s, Dialogs::Icon::Question, u"Veltra"_s);
        // save() also returns false when its file dialog is cancelled, so backing out there keeps
        // the window open too.
        if (answer == Dialogs::Answer::Yes && !save())
            return; // the save failed: keep the design open, nothing lost
    }
    QDialog::reject();
}

// Opens the editor that suits the object: the picture dialog for a picture, the expression dialog
// for a text. Lines and rectangles have none, and an id that is no longer in the template is
// ignored.
void TfrDesignerForm::editObject(int objectId)
{
    const ReportObject* o = m_doc->templ().object(objectId);
    if (!o)
        return;
    if (o->kind == ObjectKind::Picture) {
        // loadPicture works on the whole selection, so it is narrowed to the object that was
        // opened.
        m_doc->selectObjects({objectId});
        loadPicture();
        return;
    }
    if (o->kind != ObjectKind::Text)
        return;
    ExpressionDialog dialog(m_report, o->text, this);
    Dialogs::current().runModal(&dialog);
    if (dialog.result() != QDialog::Accepted)
        return;
    const QString text = dialog.text();
    // changeObjects writes to every selected object. Selecting this one alone keeps the new text
    // out of others that were selected with it.
    m_doc->selectObjects({objectId});
    m_doc->changeObjects(u"Metin"_s, [&](ReportObject& ob) { ob.text = text; });
    m_canvas->setFocus();
}

// Loads one file into all the selected pictures as a single undo step. Other objects in a mixed
// selection are passed over, and with no picture selected the dialog does not open.
void TfrDesignerForm::loadPicture()
{
    QList<int> pictures;
    for (int id : m_doc->selectedObjects()) {
        const ReportObject* o = m_doc->templ().object(id);
        if (o && o->kind == ObjectKind::Picture)
            pictures.append(id);
    }
    if (pictures.isEmpty())
        return;
    const ReportObject* first = m_doc->templ().object(pictures.first());
    // The first picture's file name is handed to the dialog, so the choice can start from the
    // present picture.
    const QString path = Dialogs::current().openPicture(this, first->pictureFileName);
    if (path.isEmpty())
        return;
    // The file is read once into a scratch object before the document is touched, so a load that
    // throws changes nothing and several pictures share the same bytes.
    ReportObject loaded;
    loadPictureFile(loaded, path);
    m_doc->changeObjects(u"Resim"_s, [&](ReportObject& o) {
        // The change is applied to the whole selection, including the objects that were filtered
        // out above, so the kind is tested again.
        if (o.kind != ObjectKind::Picture)
            return;
        o.pictureData = loaded.pictureData;
        o.pictureFileName = loaded.pictureFileName;
        // The picture now comes from the file, so its link to a data field is dropped.
        o.pictureField.clear();
    });
}

void TfrDesignerForm::editGroupExpression()
{
    const ReportBand* band = m_doc->templ().band(m_doc->selectedBand());
    if (!band)
        return;
    ExpressionDialog dialog(m_report, band->groupExpression, this);
    dialog.setWindowTitle(u"Grup İfadesi"_s);
    Dialogs::current().runModal(&dialog);
    if (dialog.result() != QDialog::Accepted)
        return;
    // Blanks around the expression are cut off, so that text made of spaces alone becomes an empty
    // expression; editObject keeps them, as they are part of what a text prints.
    const QString text = dialog.text().trimmed();
    m_doc->changeBand(u"Grup İfadesi"_s, [&](ReportBand& b) { b.groupExpression = text; });
}

void TfrDesignerForm::insertExpression(const QString& expression)
{
    // Into the selected text, or as a new text at the top left of the band in use.
    if (m_doc->selectedObjects().size() == 1) {
        const ReportObject* o = m_doc->templ().object(m_doc->selectedObjects().first());
        if (o && o->kind == ObjectKind::Text) {
            m_doc->changeObjects(u"Metin"_s, [&](ReportObject& ob) {
                // A space is put between existing text and the expression unless one is there
                // already: "No:" becomes "No: [frDBDataSet1.FisNo]", while an empty text takes the
                // expression alone.
                ob.text +=
                    ob.text.isEmpty() || ob.text.endsWith(u' ') ? expression : u" "_s + expression;
            });
            return;
        }
    }
    const int band = m_doc->targetBand();
    // Zero means that the template has no band at all, and an object cannot exist without one.
    if (!band) {
        m_main->statusBar()->showMessage(u"Önce bir bant ekleyin."_s, 6000);
        return;
    }
    // The rectangle is in the band's own millimetres, so (0, 0) is the band's corner, not the
    // sheet's. insertObject selects the new text, so the next expression inserted is appended to
    // it.
    m_doc->insertObject(band, ObjectKind::Text,
                        QRectF(QPointF(0, 0), defaultObjectSize(ObjectKind::Text)), expression);
}

void TfrDesignerForm::showContextMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    for (const char16_t* n :
         {u"actCut", u"actCopy", u"actPaste", u"actDelete", u"", u"actEditText", u""}) {
        if (!*n)
            menu.addSeparator();
        else
            menu.addAction(action(QString::fromUtf16(n)));
    }
    // addMenu does not take ownership, so the shared Align and band menus survive when this local
    // menu is destroyed after exec.
    menu.addMenu(m_alignMenu);
    menu.addAction(action(u"actFront"_s));
    menu.addAction(action(u"actBack"_s));
    menu.addSeparator();
    menu.addMenu(m_bandMenu);
    menu.exec(globalPos);
}

// The dialog edits a page setup of its own, and the document changes on acceptance alone. setPage
// raises ReportError for margins that leave no room, which is why the action calls this through
// guard.
void TfrDesignerForm::pageSetup()
{
    PageSetupDialog dialog(m_doc->templ().page, this);
    Dialogs::current().runModal(&dialog);
    if (dialog.result() == QDialog::Accepted)
        m_doc->setPage(dialog.page());
}
