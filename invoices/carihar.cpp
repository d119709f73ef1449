/*
 * Shows the invoice register: a grid over Fatura.db with toolbar, shortcuts, context menu and a
 * status bar of totals, from which invoices are opened, printed and exported in bulk. The
 * constructor opens the tables before it builds the widgets, because the grid is bound to a data
 * source made on the way; bind() completes the report data once the company table exists. Table1,
 * its detail Table2 and the document m_invoice share one cursor state, so handlers settle pending
 * edits before they print, append or jump to another record. FormActivate recomputes position and
 * totals, and the grid events between activations refresh only the position.
 */
#include "invoices/carihar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "books/einvoicewriter.h"
#include "books/invoicedocument.h"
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
#include "data/datastore.h"
#include "data/format.h"
#include "data/money.h"
#include "data/table.h"
#include "invoices/efaturaform.h"
#include "invoices/faturaislem.h"
#include "invoices/printdata.h"
#include "reports/engine/report.h"

using namespace Qt::StringLiterals;

namespace {

// One pattern for the three totals panels, so that their figures are written alike.
const QString amountPattern = u"##,###.00"_s;

// The order is a contract with setPanel and panelText, which address panels by zero-based index: 0
// and 3 are fixed captions, 1 the record number, 2 the record count, 4 the total, 5 the amount
// received and 6 the remainder. Inserting a panel shifts each index used in FormActivate and the
// grid handlers.
const QList<StatusPanel> panels = {
    {40, Qt::AlignRight, false, u"Kayıt:"_s},
    {60, Qt::AlignLeft, true, {}},
    {60, Qt::AlignLeft, true, {}},
    {220, Qt::AlignRight, false, u"Toplamlar:"_s},
    {100, Qt::AlignRight, true, {}},
    {100, Qt::AlignRight, true, {}},
    {100, Qt::AlignLeft, true, {}},
};

// The button joins the bar here, so the order of the calls is the order on screen.
QToolButton* toolBarButton(QToolBar* bar, const QString& name, const QString& caption)
{
    QToolButton* b = WindowParts::captionButton(bar, name, caption);
    b->setFixedSize(66, 21);
    bar->addWidget(b);
    return b;
}

} // namespace

TCariHareket1::TCariHareket1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"CariHareket1"_s);
    setWindowTitle(u"Cari Hareket"_s);
    resize(814, 500);
    openTables();
    buildWindow();
}

TCariHareket1::~TCariHareket1()
{
    // The program is ending: what the user left unsaved is dropped, never stored; a new
    // invoice that is dropped takes its stored lines along.
    if (m_invoice && Table1->Active())
        guarded([this] { m_invoice->discard(); });
    // InvoiceDocument was built on references to Table1 and Table2. They are children of this
    // window and are deleted later, by the QObject base destructor, so the document goes while
    // they still exist.
    m_invoice.reset();
}

// Builds the data side in order of dependence: tables, the document on top of them, then the data
// sources and report datasets that read from both.
void TCariHareket1::openTables()
{
    Table1 = new Table(this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setDatabaseName(forms().dataDir());
    Table1->setTableName(u"Fatura.db"_s);

    Table2 = new Table(this);
    Table2->setObjectName(u"Table2"_s);
    Table2->setDatabaseName(forms().dataDir());
    Table2->setTableName(u"Kalems.db"_s);
    // Index and master field are both FisNo, which makes Table2 follow Table1: with invoice 12
    // current, Table2 holds only the lines whose FisNo is 12.
    Table2->setIndexFieldNames(u"FisNo"_s);
    Table2->setMasterSource(Table1);
    Table2->setMasterFields(u"FisNo"_s);

    // The document's cursor events (the calculated field among them) are in place before the
    // first record is read.
    m_invoice = std::make_unique<InvoiceDocument>(*Table1, *Table2);
    // The master opens first, so the detail table has a current FisNo to follow when it opens.
    Table1->Open();
    Table2->Open();
    // The number the user saw while typing may differ from the one stored, so both are shown,
    // padded to six digits: 41 becomes 000041.
    connect(m_invoice.get(), &InvoiceDocument::renumbered, this, [](double from, double to) {
        Dialogs::current().message(
            u"%1 numaralı fişi bu arada başka bir kullanıcı kaydetti; fiş %2 numarasıyla "
            u"kaydedildi."_s.arg(Format::number(from, u"000000"_s),
                                 Format::number(to, u"000000"_s)));
    });

    DataSource1 = new DataSource(this);
    DataSource1->setObjectName(u"DataSource1"_s);
    DataSource1->setDataSet(Table1);
    DataSource2 = new DataSource(this);
    DataSource2->setObjectName(u"DataSource2"_s);
    DataSource2->setDataSet(Table2);

    frDBDataSet1 = new TfrDBDataSet(this);
    frDBDataSet1->setObjectName(u"frDBDataSet1"_s);
    frDBDataSet1->setDataSet(Table1);
    frDBDataSet2 = new TfrDBDataSet(this);
    frDBDataSet2->setObjectName(u"frDBDataSet2"_s);
    frDBDataSet2->setDataSet(Table2);
    // Gets no data here; bind() attaches the company table later, and must have run before a
    // report is printed.
    frDBDataSet3 = new TfrDBDataSet(this);
    frDBDataSet3->setObjectName(u"frDBDataSet3"_s);
    frDBDataSet4 = new TfrDBDataSet(this);
    frDBDataSet4->setObjectName(u"frDBDataSet4"_s);
    // Needs m_invoice to exist already, as does the e-invoice dataset below.
    PrintData::setVatRates(*frDBDataSet4, *m_invoice);
    frDBDataSet5 = new TfrDBDataSet(this);
    frDBDataSet5->setObjectName(u"frDBDataSet5"_s);
    PrintData::setEInvoice(*frDBDataSet5, *m_invoice);
    frReport1 = new TfrReport(this);
    frReport1->setObjectName(u"frReport1"_s);
    frReport1->Title = u"Cari Hareket Raporu"_s;
    frReport1->addDataset(frDBDataSet1);
    frReport1->addDataset(frDBDataSet2);
    frReport1->addDataset(frDBDataSet3);
    frReport1->addDataset(frDBDataSet4);
    frReport1->addDataset(frDBDataSet5);
    frDesigner1 = new TfrDesigner(this);
    frDesigner1->setObjectName(u"frDesigner1"_s);
    frRtfAdvExport1 = new TfrExportFilter(TfrExportFilter::Rtf, this);
    frRtfAdvExport1->setObjectName(u"frRtfAdvExport1"_s);
    frOLEExcelExport1 = new TfrExportFilter(TfrExportFilter::Xlsx, this);
    frOLEExcelExport1->setObjectName(u"frOLEExcelExport1"_s);
    frCSVExport1 = new TfrExportFilter(TfrExportFilter::Csv, this);
    frCSVExport1->setObjectName(u"frCSVExport1"_s);
    frTextExport1 = new TfrExportFilter(TfrExportFilter::Text, this);
    frTextExport1->setObjectName(u"frTextExport1"_s);
}

// Expects openTables to have run: DataSource1 is handed to the grid here.
void TCariHareket1::buildWindow()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolButton1 = toolBarButton(ToolBar1, u"ToolButton1"_s, u"Yeni İşlem"_s);
    ToolButton2 = toolBarButton(ToolBar1, u"ToolButton2"_s, u"Tahsil"_s);
    ToolButton3 = toolBarButton(ToolBar1, u"ToolButton3"_s, u"     Yazdır     "_s);
    connect(ToolButton1, &QToolButton::clicked, this, guard([this] { ToolButton1Click(); }));
    connect(ToolButton2, &QToolButton::clicked, this, guard([this] { ToolButton2Click(); }));
    connect(ToolButton3, &QToolButton::clicked, this, guard([this] { ToolButton3Click(); }));
    layout->addWidget(ToolBar1);
    // The keys call the same handlers as the buttons, so a change to a handler covers both. The
    // bulk export has no button, hence its null entry.
    new ShortcutTable(this, {
                                {{QKeySequence(Qt::Key_Insert), QKeySequence(Qt::CTRL | Qt::Key_N)},
                                 u"Yeni İşlem"_s,
                                 [this] { ToolButton1Click(); },
                                 ToolButton1,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::Key_T)},
                                 u"Tahsil"_s,
                                 [this] { ToolButton2Click(); },
                                 ToolButton2,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::Key_P)},
                                 u"Yazdır"_s,
                                 [this] { ToolButton3Click(); },
                                 ToolButton3,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::Key_E)},
                                 u"e-Fatura / e-Arşiv XML (toplu)"_s,
                                 [this] { EFaturaToplu1Click(); },
                                 nullptr,
                                 nullptr},
                            });

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    // Whole rows are selected and no option for editing in place is set; Enter and a double click
    // open the entry window instead.
    DBGrid1->setOptions(DBGrid::dgTitles | DBGrid::dgIndicator | DBGrid::dgColumnResize |
                        DBGrid::dgColLines | DBGrid::dgRowSelect | DBGrid::dgAlwaysShowSelection |
                        DBGrid::dgConfirmDelete);
    DBGrid1->setFrameShape(QFrame::NoFrame);
    DBGrid1->setDataSource(DataSource1);
    const auto col = WindowParts::gridColumn;
    // DBGrid1DrawColumnCell finds the remainder column by the field name "Kalan" given here;
    // renaming it in one place alone loses the red figures.
    DBGrid1->setColumns({
        col(u"FisNo"_s, u"Fiş No"_s, 46),
        col(u"Unvan"_s, u"Ünvan"_s, 170),
        col(u"Tarih"_s, u"Tarih"_s, 61),
        col(u"BelgeNo"_s, u"Belge No"_s, 82),
        col(u"Toplam"_s, u"Toplam"_s, 85),
        col(u"Alinan"_s, u"Alınan"_s, 82),
        col(u"Kalan"_s, u"Kalan"_s, 91),
        col(u"OdemeTarihi"_s, u"Ödeme Tarihi"_s, -1),
        col(u"Telefon"_s, u"Telefon"_s, 83),
    });
    // The lambdas capture the grid's arguments by reference, which holds only because guarded runs
    // them before the event returns.
    DBGrid1->OnKeyDown = [this](QWidget*, int& key, Qt::KeyboardModifiers) {
        guarded([&] { DBGrid1KeyDown(key); });
    };
    DBGrid1->OnKeyPress = [this](QWidget*, QChar& key) { guarded([&] { DBGrid1KeyPress(key); }); };
    DBGrid1->OnCellClick = [this](DBGrid&, int) { guarded([this] { DBGrid1CellClick(); }); };
    DBGrid1->OnDblClick = [this](DBGrid&) { guarded([this] { DBGrid1DblClick(); }); };
    DBGrid1->OnDrawColumnCell = [this](DBGrid&, QPainter* painter, QStyleOptionViewItem& option,
                                       int, const GridColumn& column, const QVariant& value) {
        guarded([&] { DBGrid1DrawColumnCell(painter, option, column, value); });
    };
    layout->addWidget(DBGrid1, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    // The panels must be built before the first setPanel call.
    m_panels.build(StatusBar1, panels);
    layout->addWidget(StatusBar1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(u"PopupMenu1"_s);
    auto item = [this](const QString& name, const QString& caption) {
        QAction* a = PopupMenu1->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    Tahsilat1 = item(u"Tahsilat1"_s, u"Tahsilat"_s);
    Dzenle1 = item(u"Dzenle1"_s, u"Düzenle"_s);
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(u"N1"_s);
    Yazdr1 = item(u"Yazdr1"_s, u"Yazdır"_s);
    // Carries the same caption as Dzenle1 but does something else: Dzenle1 edits the invoice, this
    // one opens the report designer.
    Dzenle2 = item(u"Dzenle2"_s, u"Düzenle"_s);
    connect(Dzenle1, &QAction::triggered, this, guard([this] { Dzenle1Click(); }));
    connect(Yazdr1, &QAction::triggered, this, guard([this] { Yazdr1Click(); }));
    connect(Dzenle2, &QAction::triggered, this, guard([this] { Dzenle2Click(); }));
    PopupMenu1->addSeparator();
    EFaturaToplu1 = item(u"EFaturaToplu1"_s, u"e-Fatura / e-Arşiv XML (toplu)…"_s);
    connect(EFaturaToplu1, &QAction::triggered, this, guard([this] { EFaturaToplu1Click(); }));
    // Without this policy Qt does not emit customContextMenuRequested, and the menu would not
    // open.
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The menu names the row it was opened on; "Düzenle" goes there (the keyboard's menu
        // key opens it on the current row).
        const QModelIndex at = DBGrid1->indexAt(pos);
        // popup() returns at once, so the row is kept in a member until an entry is chosen. A
        // click below the last row gives -1, which Dzenle1Click takes to mean the current record.
        m_menuRow = at.isValid() ? at.row() : -1;
        PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos));
    });

    centre();
}

void TCariHareket1::bind()
{
    // The company window was made after the register; its cursor is read at print time.
    frDBDataSet3->setDataSet(forms().companyTable());
}

QString TCariHareket1::panelText(int index) const
{
    return m_panels.text(index);
}

void TCariHareket1::setPanel(int index, const QString& text)
{
    m_panels.setText(index, text);
}

// With the focus in the grid, arrow keys and Enter work as soon as the window appears.
void TCariHareket1::FormShow()
{
    DBGrid1->setFocus();
}

// Runs on each return to the window and leaves the cursor at the last invoice, whichever row was
// current before. Code that needs a particular row must therefore select it after the activation.
void TCariHareket1::FormActivate()
{
    guarded([this] {
        // An edit refused because another workstation changed its record waits for the user
        // (store again, or Vazgeç); coming back here must not try it again and again.
        if (Table1->Conflicted() || Table2->Conflicted())
            return;
        // Pending edits are settled before the refresh and the cursor moves below.
        checkEdits(Table1);
        // Where other workstations store invoices too, the register shows theirs as well.
        const std::shared_ptr<DataStore> store = DataStore::of(Table1);
        // A table without a store, or one nobody else uses, skips the reload.
        if (store && store->sharedWithOthers())
            Table1->Refresh();
        // Sums are kept in whole kuruş, so adding many amounts cannot drift as binary fractions
        // do. A total of 125050 less 50000 received leaves 75050, that is 750.50 lira; doubles
        // appear only for display.
        Money::Kurus toplam = 0, alinan = 0;
        // The controls are disabled so the grid does not follow each cursor move. The sums come
        // out through the captured references.
        WindowParts::withControlsDisabled(Table1, [&] {
            // The first move ends a pending edit: the sums are then those of the stored
            // invoices, taken by the store in one pass instead of invoice by invoice.
            Table1->First();
            // The results follow the order of the field names: index 0 is Toplam, index 1 is
            // Alinan. Swapping the names swaps the panels.
            const std::vector<Money::Kurus> sums = Table1->sumAtKurus({u"Toplam"_s, u"Alinan"_s});
            toplam = sums.at(0);
            alinan = sums.at(1);
            // Where a walk to the end leaves the cursor: on the last invoice, past it.
            Table1->Last();
            Table1->Next();
        });
        const Money::Kurus kalan = Money::add(toplam, -alinan);
        // Read after the walk above, so it gives the place where that walk left the cursor.
        setPanel(1, QString::number(Table1->RecNo()));
        setPanel(2, QString::number(Table1->RecordCount()));
        setPanel(4, Format::number(Money::toDouble(toplam), amountPattern));
        setPanel(5, Format::number(Money::toDouble(alinan), amountPattern));
        setPanel(6, Format::number(Money::toDouble(kalan), amountPattern));
    });
}

// Only the position changes; the totals wait for the next FormActivate.
void TCariHareket1::DBGrid1CellClick()
{
    setPanel(1, QString::number(Table1->RecNo()));
}

void TCariHareket1::DBGrid1KeyDown(int&)
{
    // Runs before the grid moves: after an arrow key the place is that of the record left.
    setPanel(1, QString::number(Table1->RecNo()));
}

void TCariHareket1::DBGrid1KeyPress(QChar& key)
{
    // 13 is the carriage return that Enter sends; other keys pass through untouched.
    if (key == QChar(13))
        showForm(forms().FaturaIslem1);
}

void TCariHareket1::DBGrid1DblClick()
{
    showForm(forms().FaturaIslem1);
}

// Leaves the new invoice open in Table1 without showing a window; ToolButton1Click adds that step.
void TCariHareket1::appendNewInvoice()
{
    checkEdits(Table1);
    m_invoice->newInvoice();
}

void TCariHareket1::ToolButton1Click()
{
    appendNewInvoice();
    showForm(forms().FaturaIslem1);
}

// Hands over entirely to the entry window; nothing is checked or moved here.
void TCariHareket1::ToolButton2Click()
{
    forms().FaturaIslem1->startCollection();
}

void TCariHareket1::ToolButton3Click()
{
    // Settled first, so the report does not start over an edit still pending. The layout is then
    // read from disk on each click, so a design saved to rapor.frf shows in the next print.
    checkEdits(Table1);
    frReport1->LoadFromFile(u"rapor.frf"_s);
    frReport1->ExportName = PrintData::registerExportName(QDate::currentDate());
    frReport1->ShowReport();
}

// Opens the entry window on the row the menu was opened on, or on the current record when there
// was none. An entry window already visible is only brought forward; otherwise it runs modally.
void TCariHareket1::Dzenle1Click()
{
    TFaturaIslem1* entry = forms().FaturaIslem1;
    // Taken and cleared in one step, so a remembered row serves one call and cannot redirect a
    // later one.
    const int chosen = std::exchange(m_menuRow, -1);
    // Nothing moves when no row was hit, when the row is already current, or when it is the row
    // being inserted, which is no stored record to go to.
    if (chosen >= 0 && chosen != Table1->currentRow() && !Table1->isInsertRow(chosen)) {
        // Another invoice than the one the entry window holds: what is open there is kept or
        // dropped as the user says before the register moves.
        if (!entry->askToKeepChanges())
            return;
        checkEdits(Table1);
        // Grid rows count from 0 and record numbers from 1: row 4 is record 5.
        Table1->setRecNo(chosen + 1);
    }
    // The entry window already open comes to the front with the chosen invoice.
    if (entry->isVisible())
        showForm(entry);
    else
        showModalForm(entry);
}

void TCariHareket1::Yazdr1Click()
{
    ToolButton3Click();
}

void TCariHareket1::Dzenle2Click()
{
    frReport1->LoadFromFile(u"rapor.frf"_s);
    frReport1->DesignReport();
}

// Goes through five stages: settle open edits, ask for the dates, ask for the folder, write with
// progress, report the result. Declining any of the first three ends it before a file is written.
void TCariHareket1::EFaturaToplu1Click()
{
    // What the entry window holds unsaved is stored or dropped first, as the user says.
    if (!forms().FaturaIslem1->askToKeepChanges())
        return;
    // An edit still open after the user's answer is dropped, so the batch starts with none
    // pending.
    if (m_invoice->editing())
        m_invoice->discard();
    // The suggested range is the current month so far: on 17 March it runs from 1 to 17 March.
    const QDate today = QDate::currentDate();
    TEFaturaTopluForm1 range(QDate(today.year(), today.month(), 1), today, this);
    Dialogs::current().runModal(&range);
    if (range.result() != QDialog::Accepted)
        return;
    const QString dir =
        Dialogs::current().chooseFolder(this, u"e-Faturaların klasörü"_s, forms().dataDir());
    // An empty path means that no folder was chosen.
    if (dir.isEmpty())
        return;
    EInvoiceWriter writer(*m_invoice);
    QProgressDialog progress(u"e-Faturalar yazılıyor…"_s, u"Vazgeç"_s, 0, 1, this);
    progress.setObjectName(u"EFaturaProgress"_s);
    progress.setWindowTitle(u"Veltra"_s);
    progress.setWindowModality(Qt::WindowModal);
    // By default Qt holds a progress dialog back for a few seconds; zero shows it at once,
    // together with its cancel button.
    progress.setMinimumDuration(0);
    const EInvoiceWriter::Batch done =
        writer.writeRange(range.from(), range.to(), dir, [&progress](int n, int total) {
            // A maximum of 0 would turn the bar into a busy indicator, so an empty range uses 1.
            // Handling events here lets a click on Vazgeç arrive, and the false returned then
            // tells the writer to stop.
            progress.setMaximum(qMax(1, total));
            progress.setValue(qMin(n, qMax(1, total)));
            QApplication::processEvents();
            return !progress.wasCanceled();
        });
    // Closing a progress dialog also emits canceled; by now the result is in `done` and stays as
    // it is.
    progress.close();
    // The folder is filled in last, so a "%1" within its path is not taken for a placeholder.
    QString text =
        u"%1 e-fatura yazıldı: %2"_s.arg(done.written).arg(QDir::toNativeSeparators(dir));
    if (done.cancelled)
        text += u"\nYazma durduruldu; yazılanlar yerinde."_s;
    if (!done.refused.isEmpty()) {
        // A long list is cut: every invoice that was not written can be written alone later.
        constexpr int kNamed = 20;
        // The heading gives the full count even when the list is cut: with 25 refused it says 25,
        // names 20 and ends with an ellipsis.
        text += u"\n\nYazılamayan %1 fatura:\n"_s.arg(done.refused.size()) +
                done.refused.mid(0, kNamed).join(u'\n');
        if (done.refused.size() > kNamed)
            text += u"\n…"_s;
    }
    Dialogs::current().message(text);
}

// Paints an invoice's open remainder in red, 750.50 for instance. Other columns and null, zero or
// negative remainders return early and are not painted here.
void TCariHareket1::DBGrid1DrawColumnCell(QPainter* painter, QStyleOptionViewItem& option,
                                          const GridColumn& column, const QVariant& value)
{
    if (column.fieldName.compare(u"Kalan"_s, Qt::CaseInsensitive) != 0 || value.isNull())
        return;
    if (value.toDouble() <= 0)
        return;
    // Both colours are needed: a selected row draws its text with HighlightedText and would
    // otherwise lose the red.
    option.palette.setColor(QPalette::Text, Qt::red);
    option.palette.setColor(QPalette::HighlightedText, Qt::red);
    DBGrid1->DefaultDrawColumnCell(painter, option, option.index);
}
