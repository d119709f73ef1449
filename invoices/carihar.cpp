#include "invoices/carihar.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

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
#include "data/programend.h"
#include "data/table.h"
#include "invoices/faturaislem.h"
#include "invoices/printdata.h"
#include "books/storedtotals.h"
#include "reports/ayar4.h"
#include "reports/engine/report.h"

using namespace Qt::StringLiterals;

namespace {

const QString amountPattern = u"##,###.00"_s;

const QList<StatusPanel> panels = {
    {40, Qt::AlignRight, false, u"Kayıt:"_s},
    {60, Qt::AlignLeft, true, {}},
    {60, Qt::AlignLeft, true, {}},
    {220, Qt::AlignRight, false, u"Toplamlar:"_s},
    {100, Qt::AlignRight, true, {}},
    {100, Qt::AlignRight, true, {}},
    {100, Qt::AlignLeft, true, {}},
};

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
    // The program is ending: a pending edit is dropped, never stored; a new invoice that is
    // dropped takes its stored lines along (Table1BeforeCancel).
    if (Table1 && Table1->Active()) {
        guarded([this] {
            // Lines stored earlier keep the stored totals in step (Table1AfterCancel).
            Transaction transaction(*Table1);
            Table2->Cancel();
            Table1->Cancel();
            transaction.commit();
        });
    }
    for (Table::Event* e :
         {&Table1->BeforeDelete, &Table1->BeforePost, &Table1->OnCalcFields, &Table1->AfterInsert,
          &Table1->AfterEdit, &Table1->AfterPost, &Table1->BeforeCancel, &Table1->AfterCancel,
          &Table2->AfterPost, &Table2->AfterDelete})
        *e = nullptr;
    DataSource1->OnStateChange = nullptr;
}

void TCariHareket1::openTables()
{
    Table1 = new Table(this);
    Table1->setObjectName(u"Table1"_s);
    Table1->setDatabaseName(forms().dataDir());
    Table1->setTableName(u"Fatura.db"_s);
    Table1->BeforeDelete = [this](Table&) { Table1BeforeDelete(); };
    Table1->BeforePost = [this](Table&) { Table1BeforePost(); };
    Table1->OnCalcFields = [this](Table& t) { Table1CalcFields(t); };
    Table1->AfterInsert = [this](Table&) { Table1AfterInsert(); };
    Table1->AfterEdit = [this](Table&) { Table1AfterEdit(); };
    Table1->AfterPost = [this](Table&) { Table1AfterPost(); };
    Table1->BeforeCancel = [this](Table&) { Table1BeforeCancel(); };
    Table1->AfterCancel = [this](Table&) { Table1AfterCancel(); };

    Table2 = new Table(this);
    Table2->setObjectName(u"Table2"_s);
    Table2->setDatabaseName(forms().dataDir());
    Table2->setTableName(u"Kalems.db"_s);
    Table2->setIndexFieldNames(u"FisNo"_s);
    Table2->setMasterSource(Table1);
    Table2->setMasterFields(u"FisNo"_s);
    Table2->AfterPost = [this](Table&) { lineStored(); };
    Table2->AfterDelete = [this](Table&) { lineStored(); };

    Table1->Open();
    Table2->Open();
    // The calculated field and the sums read these; look them up once, not once per record.
    m_toplam = Table1->FieldByName(u"Toplam"_s);
    m_alinan = Table1->FieldByName(u"Alinan"_s);
    m_kalan = Table1->FieldByName(u"Kalan"_s);
    m_fisNoIndex = Table1->FieldByName(u"FisNo"_s)->index();

    DataSource1 = new DataSource(this);
    DataSource1->setObjectName(u"DataSource1"_s);
    DataSource1->setDataSet(Table1);
    DataSource1->OnStateChange = [this](DataSource&) { DataSource1StateChange(); };
    DataSource2 = new DataSource(this);
    DataSource2->setObjectName(u"DataSource2"_s);
    DataSource2->setDataSet(Table2);

    frDBDataSet1 = new TfrDBDataSet(this);
    frDBDataSet1->setObjectName(u"frDBDataSet1"_s);
    frDBDataSet1->setDataSet(Table1);
    frDBDataSet2 = new TfrDBDataSet(this);
    frDBDataSet2->setObjectName(u"frDBDataSet2"_s);
    frDBDataSet2->setDataSet(Table2);
    frDBDataSet3 = new TfrDBDataSet(this);
    frDBDataSet3->setObjectName(u"frDBDataSet3"_s);
    frDBDataSet4 = new TfrDBDataSet(this);
    frDBDataSet4->setObjectName(u"frDBDataSet4"_s);
    PrintData::setVatRates(*frDBDataSet4, *Table1, *Table2);
    frReport1 = new TfrReport(this);
    frReport1->setObjectName(u"frReport1"_s);
    frReport1->Title = u"Cari Hareket Raporu"_s;
    frReport1->addDataset(frDBDataSet1);
    frReport1->addDataset(frDBDataSet2);
    frReport1->addDataset(frDBDataSet3);
    frReport1->addDataset(frDBDataSet4);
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
                            });

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(u"DBGrid1"_s);
    DBGrid1->setOptions(DBGrid::dgTitles | DBGrid::dgIndicator | DBGrid::dgColumnResize |
                        DBGrid::dgColLines | DBGrid::dgRowSelect | DBGrid::dgAlwaysShowSelection |
                        DBGrid::dgConfirmDelete);
    DBGrid1->setFrameShape(QFrame::NoFrame);
    DBGrid1->setDataSource(DataSource1);
    const auto col = WindowParts::gridColumn;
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
    Dzenle2 = item(u"Dzenle2"_s, u"Düzenle"_s);
    connect(Dzenle1, &QAction::triggered, this, guard([this] { Dzenle1Click(); }));
    connect(Yazdr1, &QAction::triggered, this, guard([this] { Yazdr1Click(); }));
    connect(Dzenle2, &QAction::triggered, this, guard([this] { Dzenle2Click(); }));
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos));
    });

    centre();
}

void TCariHareket1::bind()
{
    // The entry window was made before the register: its buttons start in their browse states.
    setEntryButtons(false);
    // The company window was made after the register; its cursor is read at print time.
    frDBDataSet3->setDataSet(forms().BilgiForm4->Table1);
}

QString TCariHareket1::panelText(int index) const
{
    return m_panels.text(index);
}

void TCariHareket1::setPanel(int index, const QString& text)
{
    m_panels.setText(index, text);
}

void TCariHareket1::FormShow()
{
    DBGrid1->setFocus();
}

void TCariHareket1::FormActivate()
{
    guarded([this] {
        checkEdits(Table1);
        // Where other workstations store invoices too, the register shows theirs as well.
        const std::shared_ptr<DataStore> store = DataStore::of(Table1);
        if (store && store->sharedWithOthers())
            Table1->Refresh();
        Money::Kurus toplam = 0, alinan = 0;
        WindowParts::withControlsDisabled(Table1, [&] {
            // The first move ends a pending edit: the sums are then those of the stored
            // invoices, taken by the store in one pass instead of invoice by invoice.
            Table1->First();
            const std::vector<Money::Kurus> sums = Table1->sumAtKurus({u"Toplam"_s, u"Alinan"_s});
            toplam = sums.at(0);
            alinan = sums.at(1);
            // Where a walk to the end leaves the cursor: on the last invoice, past it.
            Table1->Last();
            Table1->Next();
        });
        const Money::Kurus kalan = Money::add(toplam, -alinan);
        setPanel(1, QString::number(Table1->RecNo()));
        setPanel(2, QString::number(Table1->RecordCount()));
        setPanel(4, Format::number(Money::toDouble(toplam), amountPattern));
        setPanel(5, Format::number(Money::toDouble(alinan), amountPattern));
        setPanel(6, Format::number(Money::toDouble(kalan), amountPattern));
    });
}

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
    if (key == QChar(13))
        showForm(forms().FaturaIslem1);
}

void TCariHareket1::DBGrid1DblClick()
{
    showForm(forms().FaturaIslem1);
}

void TCariHareket1::appendNewInvoice()
{
    checkEdits(Table1);
    Table1->Last();
    const double last = Table1->FieldByName(u"FisNo"_s)->AsFloat();
    Table1->Append();
    Field* fisNo = Table1->FieldByName(u"FisNo"_s);
    // No invoice lies above the last one, but lines of an invoice never saved may: the new
    // invoice must not take them over.
    double next = last + 1;
    for (;;) {
        fisNo->setAsFloat(next);
        if (Table1->ControlsDisabled())
            Table2->followMaster();
        if (Table2->IsEmpty())
            break;
        next += 1;
    }
    Table1->FieldByName(u"Tarih"_s)->setAsDate(QDate::currentDate());
    // The amount in words of the invoice before is no reading of the new one.
    if (TFaturaIslem1* entry = forms().FaturaIslem1)
        entry->setPanelText(1, QString());
}

void TCariHareket1::ToolButton1Click()
{
    appendNewInvoice();
    showForm(forms().FaturaIslem1);
}

void TCariHareket1::ToolButton2Click()
{
    TFaturaIslem1* entry = forms().FaturaIslem1;
    showForm(entry);
    entry->DBEdit11->setFocus();
    // Stays yellow for the rest of the run, however the entry window is opened later.
    QPalette palette = entry->DBEdit11->palette();
    palette.setColor(QPalette::Base, Qt::yellow);
    entry->DBEdit11->setPalette(palette);
}

void TCariHareket1::ToolButton3Click()
{
    checkEdits(Table1);
    frReport1->LoadFromFile(u"rapor.frf"_s);
    frReport1->ExportName = PrintData::registerExportName(QDate::currentDate());
    frReport1->ShowReport();
}

void TCariHareket1::Dzenle1Click()
{
    showModalForm(forms().FaturaIslem1);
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

void TCariHareket1::DBGrid1DrawColumnCell(QPainter* painter, QStyleOptionViewItem& option,
                                          const GridColumn& column, const QVariant& value)
{
    if (column.fieldName.compare(u"Kalan"_s, Qt::CaseInsensitive) != 0 || value.isNull())
        return;
    if (value.toDouble() <= 0)
        return;
    option.palette.setColor(QPalette::Text, Qt::red);
    option.palette.setColor(QPalette::HighlightedText, Qt::red);
    DBGrid1->DefaultDrawColumnCell(painter, option, option.index);
}

void TCariHareket1::Table1BeforeDelete()
{
    // The line cursor must hold this invoice's lines, even while a walk keeps it from following.
    if (Table1->ControlsDisabled())
        Table2->followMaster();
    m_inCascade = true;
    const auto done = qScopeGuard([this] { m_inCascade = false; });
    WindowParts::withControlsDisabled(Table2, [this] {
        Table2->First();
        while (!Table2->Eof())
            Table2->Delete();
    });
    m_linesChangedOf.reset();
}

void TCariHareket1::moveToFreeNumberIfTaken()
{
    const std::shared_ptr<DataStore> store = DataStore::of(Table1);
    if (!store || !store->sharedWithOthers() || Table1->state() != Table::dsInsert)
        return; // one program alone numbers the invoices of its files
    Field* fisNo = Table1->FieldByName(u"FisNo"_s);
    const double taken = fisNo->AsFloat();
    Table invoices;
    invoices.setDatabaseName(Table1->DatabaseName());
    invoices.setTableName(u"Fatura.db"_s);
    invoices.Open();
    if (!invoices.FindKey(taken))
        return;
    invoices.Last();
    Table lines;
    lines.setDatabaseName(Table1->DatabaseName());
    lines.setTableName(u"Kalems.db"_s);
    lines.Open();
    // The next number no invoice has and no other invoice's lines wait under.
    double next = std::max(taken, invoices.FieldByName(u"FisNo"_s)->AsFloat()) + 1;
    while (lines.Locate(u"FisNo"_s, next))
        next += 1;
    Transaction transaction(*Table1);
    for (const qint64 key : m_newLines) {
        if (!lines.Locate(u"Kalem_id"_s, double(key)))
            continue;
        lines.Edit();
        lines.FieldByName(u"FisNo"_s)->setAsFloat(next);
        lines.Post();
    }
    fisNo->setAsFloat(next);
    if (m_linesChangedOf == taken)
        m_linesChangedOf = next;
    transaction.commit();
    Table2->followMaster();
    m_renumbered = std::pair{taken, next};
}

void TCariHareket1::Table1BeforePost()
{
    moveToFreeNumberIfTaken();
    Field* alinan = m_alinan;
    const double received = alinan->AsFloat();
    if (!alinan->IsNull() && Money::rounded(received) != received)
        alinan->setAsFloat(Money::rounded(received));
    if (!linesChangedHere())
        return;
    // The lines are settled before the header is stored: the header takes their totals.
    if (Table1->ControlsDisabled())
        Table2->followMaster();
    const VatMode mode = StoredTotals::vatModeOf(*Table1);
    const InvoiceTotals totals = computeTotals(StoredTotals::linesInView(*Table2), mode);
    if (!StoredTotals::agree(*Table1, totals))
        StoredTotals::write(*Table1, totals, mode);
}

void TCariHareket1::Table1CalcFields(Table&)
{
    // At the kuruş: an invoice paid in full owes exactly nothing.
    m_kalan->setAsFloat(Money::difference(m_toplam->AsFloat(), m_alinan->AsFloat()));
}

bool TCariHareket1::linesChangedHere() const
{
    return m_linesChangedOf && Table1->Active() &&
           *m_linesChangedOf == Table1->FieldByName(u"FisNo"_s)->AsFloat();
}

void TCariHareket1::lineStored()
{
    if (m_inCascade)
        return;
    if (Table1->state() == Table::dsInsert && Table2->state() == Table::dsBrowse &&
        !Table2->IsEmpty()) {
        const qint64 key = Table2->FieldByName(u"Kalem_id"_s)->AsInteger();
        if (std::find(m_newLines.begin(), m_newLines.end(), key) == m_newLines.end())
            m_newLines.push_back(key);
    }
    // The line cursor holds the current invoice's lines.
    totalsFollowLines();
}

void TCariHareket1::totalsFollowLines()
{
    if (Table1->Active())
        m_linesChangedOf = Table1->FieldByName(u"FisNo"_s)->AsFloat();
}

void TCariHareket1::settleTotals()
{
    if (!Table1->Active() || (Table1->state() == Table::dsBrowse && Table1->IsEmpty()))
        return;
    if (Table1->ControlsDisabled())
        Table2->followMaster();
    const VatMode mode = StoredTotals::vatModeOf(*Table1);
    const InvoiceTotals totals = computeTotals(StoredTotals::linesInView(*Table2), mode);
    if (Table1->state() != Table::dsBrowse) {
        StoredTotals::write(*Table1, totals, mode);
        totalsFollowLines();
        return;
    }
    if (StoredTotals::agree(*Table1, totals)) {
        m_linesChangedOf.reset();
        return;
    }
    // Also while the program ends: the lines are stored, so their totals must be too.
    ProgramEndExemption storeTotals;
    Table1->Edit();
    StoredTotals::write(*Table1, totals, mode);
    Table1->Post();
}

void TCariHareket1::setEntryButtons(bool editing)
{
    TFaturaIslem1* entry = forms().FaturaIslem1;
    if (!entry)
        return;
    entry->ToolButton1->setEnabled(!editing);
    entry->ToolButton2->setEnabled(editing);
    entry->ToolButton3->setEnabled(editing);
    entry->ToolButton4->setEnabled(!editing);
    entry->ToolButton5->setEnabled(!editing);
}

void TCariHareket1::Table1AfterInsert()
{
    m_newLines.clear();
    setEntryButtons(true);
}

void TCariHareket1::Table1AfterEdit()
{
    setEntryButtons(true);
}

void TCariHareket1::Table1AfterPost()
{
    m_linesChangedOf.reset();
    m_newLines.clear();
    setEntryButtons(false);
    if (const auto moved = std::exchange(m_renumbered, std::nullopt))
        Dialogs::current().message(
            u"%1 numaralı fişi bu arada başka bir kullanıcı kaydetti; fiş %2 numarasıyla "
            u"kaydedildi."_s.arg(Format::number(moved->first, u"000000"_s),
                                 Format::number(moved->second, u"000000"_s)));
}

void TCariHareket1::Table1BeforeCancel()
{
    setEntryButtons(false);
    m_cancellingInsert = Table1->state() == Table::dsInsert;
    if (m_cancellingInsert)
        dropLinesOfNewInvoice();
}

void TCariHareket1::Table1AfterCancel()
{
    setEntryButtons(false);
    const bool dropped = m_cancellingInsert;
    m_cancellingInsert = false;
    // A line stored while the header's changes are dropped: the stored totals follow it. A
    // dropped new invoice took its lines along.
    if (dropped || !linesChangedHere()) {
        if (dropped)
            m_linesChangedOf.reset();
        return;
    }
    settleTotals();
}

void TCariHareket1::DataSource1StateChange()
{
    TFaturaIslem1* entry = forms().FaturaIslem1;
    const Table::State state = DataSource1->State();
    if (entry && (state == Table::dsEdit || state == Table::dsInsert))
        entry->ToolButton1->setEnabled(true);
}

bool TCariHareket1::storedInvoiceHas(double fisNo) const
{
    // The cursor is in FisNo order and holds every invoice: a binary search over the rows in
    // view, stepping over the row being inserted.
    const int current = Table1->currentRow();
    const int skip = current >= 0 && Table1->isInsertRow(current) ? current : -1;
    const int count = Table1->viewRowCount() - (skip >= 0 ? 1 : 0);
    auto numberAt = [&](int i) {
        const int row = skip >= 0 && i >= skip ? i + 1 : i;
        return Table1->valueAt(row, m_fisNoIndex).toDouble();
    };
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (numberAt(mid) < fisNo)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && numberAt(lo) == fisNo;
}

void TCariHareket1::dropLinesOfNewInvoice()
{
    const double fisNo = Table1->FieldByName(u"FisNo"_s)->AsFloat();
    // A typed number may belong to a stored invoice: those lines are that invoice's own.
    if (storedInvoiceHas(fisNo))
        return;
    if (Table1->ControlsDisabled())
        Table2->followMaster();
    m_inCascade = true;
    const auto done = qScopeGuard([this] { m_inCascade = false; });
    // The line being typed goes with its invoice instead of being stored first.
    Table2->Cancel();
    Transaction transaction(*Table2);
    WindowParts::withControlsDisabled(Table2, [this, fisNo] {
        Field* lineFisNo = Table2->FieldByName(u"FisNo"_s);
        Table2->First();
        while (!Table2->Eof()) {
            if (lineFisNo->AsFloat() == fisNo)
                Table2->Delete();
            else
                Table2->Next();
        }
    });
    transaction.commit();
}
