/*
 * Shows a prepared report one page at a time in a dialog and lets the user page, zoom, search,
 * open, save and print it. Toolbar actions, the page box and keys change the current page or the
 * zoom, and updateView() then brings the page box, the count and the page widget in line with that
 * state. The page widget holds no page number of its own: on each paint it asks the dialog for
 * report, scale, page and search marks. Exports and printing read the same report object but take
 * no part in the view's state.
 */
#include "reports/engine/preview.h"

#include "controls/dialogs.h"
#include "controls/guard.h"
#include "reports/engine/exports.h"
#include "reports/engine/painter.h"
#include "reports/engine/prepared.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The page widget's size, the place where the sheet is painted, the fitting zooms and the scroll
// target in find() all use this margin, so it has to stay one shared value.
constexpr int pageMargin = 12; // pixels around the page in the view
// Keep these in ascending order: setZoom() looks for the place of a new percentage by walking up
// the list until it meets a larger one.
const int zoomPercents[] = {50, 75, 100, 150, 200};

// Serves both the open and the save dialog. Its extension has to match the "frp" suffix that
// saveAs() and suggestedFileName() use for the prepared format.
QString preparedFilter()
{
    return u"Hazır rapor (*.frp)"_s;
}

} // namespace

/// The page on screen.
class PreviewPage final : public QWidget
{
public:
    explicit PreviewPage(ReportPreview* preview)
        : QWidget(nullptr)
        , m_preview(preview)
    {
        setObjectName(u"PreviewPage"_s);
        setAutoFillBackground(false);
    }
    // Drops the painter, which was built from the current report. It must run before that report
    // is replaced; the next paint builds a painter for the new one.
    void reset() { m_painter.reset(); }
    // The sheet at the current scale plus a margin on both sides. At 4 pixels per mm a 210 mm wide
    // page gives 840 + 24 = 864 pixels.
    QSize sizeHint() const override
    {
        const QSizeF mm = m_preview->report().pageSize;
        const double s = m_preview->pixelsPerMm();
        return QSize(int(mm.width() * s) + 2 * pageMargin, int(mm.height() * s) + 2 * pageMargin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Dark));
        const double s = m_preview->pixelsPerMm();
        // The painter is made for one report and one scale, so it is kept between paints and
        // rebuilt only after reset() or when zoom or window size has changed the scale.
        if (!m_painter || m_scale != s) {
            m_painter = std::make_unique<PagePainter>(m_preview->report(), this, s);
            m_scale = s;
        }
        const QSizeF mm = m_preview->report().pageSize;
        const QRectF page(pageMargin, pageMargin, mm.width() * s, mm.height() * s);
        p.fillRect(page.translated(3, 3), QColor(0, 0, 0, 80));
        p.fillRect(page, Qt::white);
        // An empty report still shows a blank sheet, but there is no page 0 to decode, so painting
        // stops here.
        if (m_preview->pageCount() == 0)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setClipRect(page);
        // A damaged page must not unwind through the paint event.
        guarded([&] {
            m_painter->paint(p, m_preview->currentPage(), page.topLeft(),
                             [&](const PreparedItem&, const QString& text) {
                                 // Asked while the page is painted, so a changed search text needs
                                 // only a repaint to move the marks.
                                 return m_preview->isMarked(text);
                             });
        });
    }

private:
    ReportPreview* m_preview;
    std::unique_ptr<PagePainter> m_painter;
    double m_scale = 0;
};

// Read from the settings at each print, so a changed offset applies to the next one. A missing
// value counts as 0 mm.
QPointF printerOffsetMm()
{
    QSettings settings;
    return QPointF(settings.value(u"print/offsetX"_s, 0.0).toDouble(),
                   settings.value(u"print/offsetY"_s, 0.0).toDouble());
}

ReportPreview::ReportPreview(std::unique_ptr<PreparedReport> report,
                             QList<TfrExportFilter::Kind> kinds, QWidget* parent)
    : QDialog(parent)
    , m_report(std::move(report))
    , m_kinds(std::move(kinds))
{
    setObjectName(u"ReportPreview"_s);
    setWindowTitle(m_report->title.isEmpty() ? u"Önizleme"_s : m_report->title);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 700);
    // PDF can be chosen in the save menu even when the caller did not list it; the check avoids a
    // second entry.
    if (!m_kinds.contains(TfrExportFilter::Pdf))
        m_kinds.append(TfrExportFilter::Pdf);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    // Makes one action serve both the toolbar button and the shortcut, so a click and a key press
    // take the same path through guarded(). The handler is copied into the connection because this
    // lambda's arguments are gone by the time it runs.
    const auto button = [&](const QString& name, const QString& text, const QKeySequence& key,
                            auto handler) {
        auto* action = new QAction(text, this);
        action->setObjectName(name + u"Action"_s);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setToolTip(u"%1 (%2)"_s.arg(text, key.toString(QKeySequence::NativeText)));
        }
        connect(action, &QAction::triggered, this, [handler] { guarded(handler); });
        addAction(action);
        auto* b = new QToolButton;
        b->setObjectName(name);
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };

    m_zoomBox = new QComboBox;
    m_zoomBox->setObjectName(u"zoomBox"_s);
    m_zoomBox->setToolTip(u"Yakınlaştırma"_s);
    m_zoomBox->addItem(u"Sayfa genişliği"_s);
    m_zoomBox->addItem(u"Tam sayfa"_s);
    // In "%%1" only the %1 is replaced, so 75 shows as "%75". The number is also stored as item
    // data; the two fitting entries above have none, which is how setZoom() tells them apart.
    for (int pc : zoomPercents)
        m_zoomBox->addItem(u"%%1"_s.arg(pc), pc);
    // activated fires only for the user's own choice, so the setCurrentIndex() call in setZoom()
    // does not come back here.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        guarded([&] {
            if (index == 0)
                setZoom(Zoom::PageWidth);
            else if (index == 1)
                setZoom(Zoom::WholePage);
            else
                setZoom(Zoom::Percent, m_zoomBox->itemData(index).toInt());
        });
    });
    bar->addWidget(m_zoomBox);

    button(u"firstButton"_s, u"İlk"_s, QKeySequence(Qt::CTRL | Qt::Key_Home),
           [this] { setCurrentPage(0); });
    button(u"priorButton"_s, u"Önceki"_s, QKeySequence(Qt::Key_PageUp),
           [this] { setCurrentPage(m_page - 1); });
    m_pageBox = new QSpinBox;
    m_pageBox->setObjectName(u"pageBox"_s);
    m_pageBox->setToolTip(u"Sayfa"_s);
    // Without this, typing 12 would first jump to page 1; now the value is reported once the entry
    // is finished.
    m_pageBox->setKeyboardTracking(false);
    connect(m_pageBox, &QSpinBox::valueChanged, this,
            [this](int value) { guarded([&] { setCurrentPage(value - 1); }); });
    bar->addWidget(m_pageBox);
    m_pageCountLabel = new QLabel;
    m_pageCountLabel->setObjectName(u"pageCountLabel"_s);
    bar->addWidget(m_pageCountLabel);
    button(u"nextButton"_s, u"Sonraki"_s, QKeySequence(Qt::Key_PageDown),
           [this] { setCurrentPage(m_page + 1); });
    button(u"lastButton"_s, u"Son"_s, QKeySequence(Qt::CTRL | Qt::Key_End),
           [this] { setCurrentPage(pageCount() - 1); });
    bar->addSpacing(12);

    button(u"openButton"_s, u"Aç"_s, QKeySequence::Open, [this] { openReport(); });
    // With InstantPopup a click opens the menu without triggering this action, so the handler
    // serves the shortcut. It looks the button up by name because the save variable has no value
    // yet when the lambda is made.
    QToolButton* save = button(u"saveButton"_s, u"Kaydet"_s, QKeySequence::Save, [this] {
        if (auto* b = findChild<QToolButton*>(u"saveButton"_s))
            b->showMenu();
    });
    m_saveMenu = new QMenu(save);
    m_saveMenu->setObjectName(u"saveMenu"_s);
    // A negative kind stands for the prepared report's own format, the others are TfrExportFilter
    // kinds. saveAs() and suggestedFileName() follow the same convention.
    for (int kind : saveKinds()) {
        const QString text =
            kind < 0 ? preparedFilter() : ReportExport::filterText(TfrExportFilter::Kind(kind));
        QAction* a = m_saveMenu->addAction(text);
        a->setData(kind);
        connect(a, &QAction::triggered, this, [this, kind] { guarded([&] { saveAs(kind); }); });
    }
    save->setMenu(m_saveMenu);
    save->setPopupMode(QToolButton::InstantPopup);
    button(u"printButton"_s, u"Yazdır"_s, QKeySequence::Print, [this] { print(); });
    bar->addSpacing(12);

    m_findEdit = new QLineEdit;
    m_findEdit->setObjectName(u"findEdit"_s);
    m_findEdit->setPlaceholderText(u"Aranacak metin"_s);
    m_findEdit->setClearButtonEnabled(true);
    m_findEdit->setMaximumWidth(200);
    connect(m_findEdit, &QLineEdit::returnPressed, this,
            [this] { guarded([&] { find(m_findEdit->text()); }); });
    bar->addWidget(m_findEdit);
    button(u"findButton"_s, u"Bul"_s, QKeySequence(Qt::Key_F3),
           [this] { find(m_findEdit->text()); });
    auto* focusFind = new QAction(this);
    focusFind->setShortcut(QKeySequence::Find);
    connect(focusFind, &QAction::triggered, this, [this] {
        m_findEdit->setFocus();
        m_findEdit->selectAll();
    });
    addAction(focusFind);
    bar->addStretch();
    button(u"helpButton"_s, u"Yardım"_s, QKeySequence::HelpContents, [this] { help(); });
    button(u"closeButton"_s, u"Kapat"_s, QKeySequence(), [this] { reject(); });

    m_view = new PreviewPage(this);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(u"pageScroll"_s);
    // The scroll area takes ownership of the page widget. Its size is left to updateView(), since
    // the scroll area does not resize it.
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    // The fitting zooms follow the room the page has, which changes after the window's own
    // resize (layout, scroll bars coming and going).
    m_scroll->viewport()->installEventFilter(this);

    // Adding the bar to the dialog's layout makes the toolbar widgets, created without a parent,
    // children of the dialog. The findChildren() loop below finds them only after that.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);

    // The find box's own clear button stays out of the tab order.
    for (QToolButton* b : findChildren<QToolButton*>()) {
        if (!m_findEdit->isAncestorOf(b))
            b->setFocusPolicy(Qt::TabFocus);
    }
    updateView();
    // Starts with the focus on the page, so the arrow keys scroll it instead of changing the zoom
    // or the page number.
    m_scroll->setFocus();
}

ReportPreview::~ReportPreview() = default;

int ReportPreview::pageCount() const
{
    return m_report->pageCount();
}

QList<int> ReportPreview::saveKinds() const
{
    QList<int> out{-1};
    for (TfrExportFilter::Kind k : m_kinds)
        out.append(int(k));
    return out;
}

// Takes a zero-based page and clamps it, so the buttons may pass m_page - 1 or m_page + 1
// unchecked: on the first page -1 becomes 0. An empty report gives 0 too.
void ReportPreview::setCurrentPage(int page)
{
    const int p = qBound(0, page, qMax(0, pageCount() - 1));
    // Staying on the same page keeps the scroll position. The page box is compared as well, so
    // that a box out of step with m_page is still corrected by updateView().
    if (p == m_page && m_pageBox->value() == p + 1)
        return;
    m_page = p;
    updateView();
    m_scroll->verticalScrollBar()->setValue(0);
}

// The scale everything in the view is drawn and placed with. The fitting modes derive it from the
// viewport, so it changes with the window; the percent mode depends on the screen alone, where 96
// dpi at 100 % gives about 3.78 pixels per mm.
double ReportPreview::pixelsPerMm() const
{
    const double screen = logicalDpiX() / 25.4;
    const QSizeF mm = m_report->pageSize;
    const QSize area = m_scroll ? m_scroll->viewport()->size() : QSize(800, 600);
    // The 4 spare pixels keep the page widget narrower than the viewport, so fitting the width
    // does not itself call up a horizontal scroll bar: 854 pixels leave 826 for the sheet, and the
    // widget is at most 850 wide. The floor of 50 keeps the scale positive in a tiny window.
    const double w = qMax(50, area.width() - 2 * pageMargin - 4);
    const double h = qMax(50, area.height() - 2 * pageMargin - 4);
    switch (m_zoomMode) {
    case Zoom::PageWidth:
        return w / mm.width();
    case Zoom::WholePage:
        return qMin(w / mm.width(), h / mm.height());
    case Zoom::Percent:
        break;
    }
    return screen * m_percent / 100.0;
}

void ReportPreview::setZoom(Zoom mode, int percent)
{
    m_zoomMode = mode;
    m_percent = qBound(10, percent, 400);
    int index = 0;
    if (mode == Zoom::WholePage) {
        index = 1;
    } else if (mode == Zoom::Percent) {
        // A percentage the list lacks (Ctrl++ steps by 25) joins it, so the box shows it.
        index = m_zoomBox->findData(m_percent);
        // findData() gives -1 for a missing percentage, and the first two entries are the fitting
        // modes, so numbers start at index 2. For 125 the loop passes 50, 75 and 100 and inserts
        // at index 5, before 150.
        if (index < 2) {
            index = 2;
            while (index < m_zoomBox->count() && m_zoomBox->itemData(index).toInt() < m_percent)
                ++index;
            m_zoomBox->insertItem(index, u"%%1"_s.arg(m_percent), m_percent);
        }
    }
    m_zoomBox->setCurrentIndex(index);
    updateView();
}

void ReportPreview::updateView()
{
    // setRange() and setValue() would otherwise emit valueChanged and call setCurrentPage() from
    // inside this update. The range is set first because setValue() clamps to it.
    const QSignalBlocker block(m_pageBox);
    m_pageBox->setRange(1, qMax(1, pageCount()));
    m_pageBox->setValue(m_page + 1);
    m_pageCountLabel->setText(u"/ %1"_s.arg(qMax(1, pageCount())));
    m_view->resize(m_view->sizeHint());
    m_view->update();
}

void ReportPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A fixed percentage does not depend on the window size, so only the fitting modes need a new
    // page size. The m_view check covers a resize that comes before the page widget exists.
    if (m_zoomMode != Zoom::Percent && m_view)
        updateView();
}

bool ReportPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize &&
        m_zoomMode != Zoom::Percent)
        updateView();
    // The event is only observed; passing it on lets the viewport handle its own resize as usual.
    return QDialog::eventFilter(watched, event);
}

void ReportPreview::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
        if (event->modifiers() & Qt::ControlModifier) {
            // Starts from the scale really shown, so it also works from a fitting mode, and rounds
            // down to a multiple of 25. At 100 % this is 125.5, cut to 125; the extra half absorbs
            // a scale that comes out just under 100.
            setZoom(Zoom::Percent,
                    int(pixelsPerMm() / (logicalDpiX() / 25.4) * 100 + 25.5) / 25 * 25);
            return;
        }
        break;
    case Qt::Key_Minus:
        if (event->modifiers() & Qt::ControlModifier) {
            // The same step downwards: 100 % gives 75.5, cut to 75. From 25 % the result is 0,
            // which setZoom() raises to its minimum of 10.
            setZoom(Zoom::Percent,
                    int(pixelsPerMm() / (logicalDpiX() / 25.4) * 100 - 24.5) / 25 * 25);
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

// Marks every item containing the search text, not just the match find() stopped at. The empty
// check matters because any string contains an empty one.
bool ReportPreview::isMarked(const QString& itemText) const
{
    return !m_findText.isEmpty() && itemText.contains(m_findText, Qt::CaseInsensitive);
}

// Each call moves on to the next matching item and wraps round at the end of the report. Text is
// compared after page number and count are filled in, so these can be found too.
bool ReportPreview::find(const QString& text)
{
    if (text.isEmpty())
        return false;
    // A new search text forgets the last match. A change of case alone does not, as matching
    // ignores case and the search should go on from where it was.
    if (text.compare(m_findText, Qt::CaseInsensitive) != 0) {
        m_findText = text;
        m_matchPage = -1;
        m_matchItem = -1;
    }
    const int pages = pageCount();
    // Start after the last match, else at the top of the page shown.
    int page = m_matchPage >= 0 ? m_matchPage : m_page;
    int item = m_matchPage >= 0 ? m_matchItem + 1 : 0;
    // One round more than there are pages, because the first page is entered partway. With 3 pages
    // and a last match on page index 1, the order is 1 (rest), 2, 0, 1 (from its start), so a sole
    // match is found again.
    for (int n = 0; n <= pages; ++n) {
        const PreparedPage items = m_report->page(page);
        for (int i = item; i < items.size(); ++i) {
            const PreparedItem& it = items.at(i);
            if (it.kind != PreparedItem::Text)
                continue;
            if (m_report->text(it, page).contains(text, Qt::CaseInsensitive)) {
                m_matchPage = page;
                m_matchItem = i;
                setCurrentPage(page);
                // setCurrentPage() returns early when the match is on the page already shown, so
                // the repaint for the new marks is asked for here.
                m_view->update();
                const double s = pixelsPerMm();
                // Must follow setCurrentPage(), which scrolls a new page to its top. The vertical
                // margin includes the item's height, so the whole item comes into view and not
                // just its upper edge.
                m_scroll->ensureVisible(int(it.x * s) + pageMargin, int(it.y * s) + pageMargin, 40,
                                        int(it.h * s) + 40);
                return true;
            }
        }
        page = (page + 1) % pages;
        item = 0;
    }
    // Clears the marks of the previous search before the message appears.
    m_view->update();
    Dialogs::current().message(u"\"%1\" bulunamadı."_s.arg(text));
    return false;
}

void ReportPreview::replaceReport(std::unique_ptr<PreparedReport> report)
{
    // The order matters: the painter built from the old report has to go before the assignment
    // destroys that report.
    m_view->reset();
    m_report = std::move(report);
    // Set directly, since setCurrentPage(0) would return early when page 0 was already shown and
    // leave the old report's page count and size in the view.
    m_page = 0;
    m_matchPage = -1;
    m_matchItem = -1;
    if (!m_report->title.isEmpty())
        setWindowTitle(m_report->title);
    updateView();
}

void ReportPreview::openReport()
{
    const QString file = Dialogs::current().openFile(this, u"Aç"_s, preparedFilter());
    if (file.isEmpty())
        return;
    // load() runs before replaceReport() is entered, so a damaged file raises its error while the
    // current report is still in place.
    replaceReport(PreparedReport::load(file));
}

namespace {

/// The folder the last save went to, for the next save of this run.
QString& lastSaveFolder()
{
    static QString folder;
    return folder;
}

/// Reports of more than this many pages show the export's progress.
constexpr int progressPages = 5;

} // namespace

void ReportPreview::setExportName(const QString& name)
{
    m_exportName = name;
}

// Takes the export name, else the report title, else "Rapor". The last save folder is put in front
// only while it still exists; otherwise the bare name is returned.
QString ReportPreview::suggestedFileName(int kind) const
{
    const QString suffix = kind < 0 ? u"frp"_s : ReportExport::suffix(TfrExportFilter::Kind(kind));
    QString base = m_exportName;
    if (base.isEmpty())
        base = m_report->title.isEmpty() ? u"Rapor"_s : m_report->title;
    // The name comes from the data (an invoice number): it must stay a plain name.
    for (QChar& c : base) {
        // A slash would make filePath() point into another folder: "A/17" becomes "A-17". Control
        // characters such as line breaks are replaced as well.
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            c = u'-';
    }
    const QString name = base + u'.' + suffix;
    const QString folder = lastSaveFolder();
    return folder.isEmpty() || !QFileInfo(folder).isDir() ? name : QDir(folder).filePath(name);
}

void ReportPreview::saveAs(int kind)
{
    const QString filter =
        kind < 0 ? preparedFilter() : ReportExport::filterText(TfrExportFilter::Kind(kind));
    const QString suffix = kind < 0 ? u"frp"_s : ReportExport::suffix(TfrExportFilter::Kind(kind));
    QString file = Dialogs::current().saveFile(this, u"Kaydet"_s, filter, suggestedFileName(kind));
    if (file.isEmpty())
        return;
    // Compares only the last suffix, so "list.v2" saved as PDF becomes "list.v2.pdf", while
    // "list.PDF" stays as it is.
    if (QFileInfo(file).suffix().compare(suffix, Qt::CaseInsensitive) != 0)
        file += u'.' + suffix;
    // Remembered before writing, so the folder is suggested again even if the export fails.
    lastSaveFolder() = QFileInfo(file).absolutePath();
    if (kind < 0) {
        m_report->save(file);
        return;
    }
    std::unique_ptr<QProgressDialog> dialog;
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    ReportExport::ProgressFn progress;
    if (m_report->pageCount() > progressPages) {
        dialog = std::make_unique<QProgressDialog>(u"Kaydediliyor..."_s, u"Vazgeç"_s, 0,
                                                   m_report->pageCount(), this);
        dialog->setObjectName(u"ExportProgress"_s);
        dialog->setWindowTitle(u"Veltra"_s);
        // Blocks input to the preview while processEvents() runs during the export, so the user
        // cannot open another report and replace the one being written.
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(0);
        // Reaching the maximum neither hides nor resets the dialog; it goes away when the
        // unique_ptr leaves scope, also when write() throws.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->show();
        QProgressDialog* d = dialog.get();
        // The callback holds a plain pointer to the dialog and a reference to the timer, both
        // locals of saveAs(), so it must not be called after this method returns.
        progress = [d, &sinceEvents](int done, int total) {
            // Pages are counted over the export's passes; the label shows the report's pages.
            const int pages = d->maximum();
            // With 20 pages exported in two passes the total is 40, so done = 10 shows page 5. The
            // 64-bit product avoids overflow in long reports.
            const int page = total > 0 ? int(qint64(done) * pages / total) : pages;
            // Repaint and take the Cancel click now and then, not on every page.
            if (sinceEvents.elapsed() >= 40 || done == total) {
                d->setLabelText(u"Kaydediliyor: %1 / %2 sayfa"_s.arg(page).arg(pages));
                d->setValue(page);
                QCoreApplication::processEvents();
                sinceEvents.restart();
            }
            // A click on Cancel is taken in by processEvents() above, so it shows up here at the
            // earliest after the next refresh.
            return !d->wasCanceled();
        };
    }
    ReportExport::write(*m_report, TfrExportFilter::Kind(kind), file, progress);
}

void ReportPreview::print()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(u"PrintDialog"_s);
    dialog.setMinMax(1, qMax(1, pageCount()));
    dialog.setFromTo(1, qMax(1, pageCount()));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
    Dialogs::current().runModal(&dialog);
    if (dialog.result() != QDialog::Accepted)
        return;
    // Zero-based and inclusive, while the printer counts from 1: pages 3 to 5 become 2 to 4.
    // Without a chosen range the whole report is printed.
    int first = 0;
    int last = pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange) {
        first = printer.fromPage() - 1;
        last = printer.toPage() - 1;
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        first = last = m_page;
    }
    ReportExport::print(*m_report, printer, printerOffsetMm(), first, last);
}

void ReportPreview::help()
{
    // The keys, zoom range and setting names are written out by hand, so a change to the
    // shortcuts, zoomPercents or printerOffsetMm() has to be repeated here.
    Dialogs::current().message(
        u"Önizleme\n\n"
        "Sayfalar arasında PageUp / PageDown, Ctrl+Home / Ctrl+End ile gezinilir; sayfa "
        "numarası kutusuna yazılan sayfaya gidilir.\n"
        "Yakınlaştırma kutusu sayfa genişliği, tam sayfa ya da %50 - %200 arası seçilir "
        "(Ctrl++ / Ctrl+-).\n"
        "Bul (Ctrl+F, F3): aranan metin sarı ile işaretlenir; Bul her basışta sonrakine "
        "geçer.\n"
        "Kaydet (Ctrl+S): hazır raporu ya da PDF, RTF, Excel, CSV, metin olarak kaydeder.\n"
        "Aç (Ctrl+O): kaydedilmiş hazır raporu açar.\n"
        "Yazdır (Ctrl+P): yazıcı seçilir; ön baskılı formlar için yazıcı kaydırması "
        "ayarlardan (print/offsetX, print/offsetY, mm) alınır.\n"
        "Kapat (Esc): önizlemeyi kapatır."_s);
}
