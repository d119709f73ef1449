#include "reports/raporform.h"

#include "books/invoicedocument.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <iterator>
#include <utility>
#include <vector>

#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/guard.h"
#include "controls/shortcuts.h"
#include "data/format.h"
#include "data/money.h"
#include "data/table.h"
#include "data/textfold.h"

using namespace Qt::StringLiterals;

namespace {

const QString amountPattern = u"##,###.00"_s;
const QString numberPattern = u"000000"_s;

/// Columns of the list: caption, width, alignment.
struct Column
{
    QString caption;
    int width;
    Qt::Alignment alignment;
};

const Column columns[] = {
    {u"Fiş No"_s, 50, Qt::AlignLeft}, {u"Tarih"_s, 70, Qt::AlignLeft},
    {u"Ünvan"_s, 200, Qt::AlignLeft}, {u"Ö.Tarihi"_s, 70, Qt::AlignHCenter},
    {u"Borç"_s, 100, Qt::AlignRight},
};
constexpr int columnCount = int(std::size(columns));

const QList<StatusPanel> panels = {
    {35, Qt::AlignRight, false, u"Kayıt:"_s},
    {50, Qt::AlignLeft, true, {}},
    {200, Qt::AlignRight, false, u"Toplam:"_s},
    {200, Qt::AlignRight, true, {}},
    {50, Qt::AlignLeft, false, {}},
};

/// A blank date shows blank: an unpaid invoice has no payment date, not one at midnight.
QString dateText(const QDate& date)
{
    return date.isValid() ? Format::date(date) : QString();
}

QToolButton* captionButton(QToolBar* bar, const QString& name, const QString& caption)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    b->setFixedSize(50, 21);
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
}

QDateEdit* datePicker(QToolBar* bar, const QString& name, int width)
{
    auto* picker = new QDateEdit(bar);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(Format::dateFormat());
    picker->setFixedWidth(width);
    bar->addWidget(picker);
    return picker;
}

/// Runs a callable when the scope ends, also when an engine error leaves it.
template <typename F> class ScopeExit
{
public:
    explicit ScopeExit(F f)
        : m_f(std::move(f))
    {}
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F m_f;
};

/// The views stop following the cursor for the length of a walk. A walk that ends normally
/// calls enable(), whose errors are shown; after a failed walk the first error is the one shown.
class ControlsOff
{
public:
    explicit ControlsOff(Table* table)
        : m_table(table)
    {
        m_table->DisableControls();
    }
    ~ControlsOff()
    {
        if (!m_disabled)
            return;
        try {
            m_table->EnableControls();
        } catch (...) {
        }
    }
    void enable()
    {
        m_disabled = false;
        m_table->EnableControls();
    }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    Table* m_table;
    bool m_disabled = true;
};

} // namespace

/// The rows of the list, in the order they were added. A row keeps the values it was made
/// from and formats them when shown, so that a long list costs no widget per row.
class OutstandingRows final : public QAbstractTableModel
{
public:
    struct Row
    {
        double fisNo;
        QDate tarih;
        QString unvan;
        QDate odemeTarihi;
        double balance;
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : ::columnCount;
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const Row& row(int index) const { return m_rows.at(std::size_t(index)); }

    /// Removes every row; the rows appended until the matching endRefill() show then, all in
    /// one go.
    void beginRefill();
    void append(Row row) { m_rows.push_back(std::move(row)); }
    void endRefill() { endResetModel(); }

private:
    std::vector<Row> m_rows;
};

void OutstandingRows::beginRefill()
{
    beginResetModel();
    m_rows.clear();
}

QVariant OutstandingRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ::columnCount)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(columns[index.column()].alignment | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    const Row& r = row(index.row());
    switch (index.column()) {
    case 0:
        return Format::number(r.fisNo, numberPattern);
    case 1:
        return dateText(r.tarih);
    case 2:
        return r.unvan;
    case 3:
        return dateText(r.odemeTarihi);
    default:
        return Format::number(r.balance, amountPattern);
    }
}

QVariant OutstandingRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ::columnCount)
        return {};
    if (role == Qt::DisplayRole)
        return columns[section].caption;
    if (role == Qt::TextAlignmentRole)
        return int(columns[section].alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags OutstandingRows::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

TRaporForm1::TRaporForm1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"RaporForm1"_s);
    setWindowTitle(u"Rapor"_s);
    QFont font = QApplication::font();
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);
    resize(516, 499);
    buildWindow();
    centre();
}

TRaporForm1::~TRaporForm1() = default;

void TRaporForm1::buildWindow()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window keeps its size: the status bar's panels are wider than the window together
    // and are cut at its right edge instead of widening it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_s);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    DateTimePicker1 = datePicker(ToolBar1, u"DateTimePicker1"_s, 96);
    DateTimePicker1->setDate(QDate(2004, 9, 19));
    DateTimePicker2 = datePicker(ToolBar1, u"DateTimePicker2"_s, 81);
    DateTimePicker2->setDate(QDate::currentDate());
    ToolBar1->addSeparator();
    Edit1 = new QLineEdit(ToolBar1);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setFixedWidth(145);
    ToolBar1->addWidget(Edit1);
    ToolBar1->addSeparator();
    ToolButton1 = captionButton(ToolBar1, u"ToolButton1"_s, u"  Bul  "_s);
    ToolBar1->addSeparator();
    ToolButton5 = captionButton(ToolBar1, u"ToolButton5"_s, u"   Kapat  "_s);
    layout->addWidget(ToolBar1);

    m_rows = new OutstandingRows(this);
    ListView1 = new QTreeView(this);
    ListView1->setObjectName(u"ListView1"_s);
    ListView1->setModel(m_rows);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSortingEnabled(false);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setFrameShape(QFrame::NoFrame);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionsMovable(false);
    for (int c = 0; c < columnCount; ++c)
        ListView1->setColumnWidth(c, columns[c].width);
    // Hot tracking: the row under the mouse is the selected one.
    ListView1->setMouseTracking(true);
    ListView1->viewport()->setMouseTracking(true);
    ListView1->viewport()->setCursor(Qt::PointingHandCursor);
    connect(ListView1, &QAbstractItemView::entered, this,
            guard([this](const QModelIndex& index) { ListView1->setCurrentIndex(index); }));
    ListView1->viewport()->installEventFilter(this);
    ListView1->installEventFilter(this);
    layout->addWidget(ListView1, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_s);
    StatusBar1->setSizeGripEnabled(false);
    m_panels.build(StatusBar1, panels);
    layout->addWidget(StatusBar1);

    connect(ToolButton1, &QToolButton::clicked, this, guard([this] { ToolButton1Click(); }));
    connect(ToolButton5, &QToolButton::clicked, this, guard([this] { ToolButton5Click(); }));
    // Enter in the name text searches, as the button does.
    connect(Edit1, &QLineEdit::returnPressed, this, guard([this] { ToolButton1Click(); }));

    setTabOrder(DateTimePicker1, Edit1);
    setTabOrder(Edit1, DateTimePicker2);
    setTabOrder(DateTimePicker2, ListView1);

    new ShortcutTable(this, {
                                {{QKeySequence(Qt::CTRL | Qt::Key_F)},
                                 u"Bul"_s,
                                 [this] { ToolButton1Click(); },
                                 ToolButton1,
                                 nullptr},
                                {{QKeySequence(Qt::CTRL | Qt::Key_W)},
                                 u"Kapat"_s,
                                 [this] { ToolButton5Click(); },
                                 ToolButton5,
                                 nullptr},
                            });
}

void TRaporForm1::bind()
{
    Table* t = invoices();
    m_fisNo = t->FieldByName(u"FisNo"_s);
    m_tarih = t->FieldByName(u"Tarih"_s);
    m_unvan = t->FieldByName(u"Unvan"_s);
    m_odemeTarihi = t->FieldByName(u"OdemeTarihi"_s);
    m_toplam = t->FieldByName(u"Toplam"_s);
    m_alinan = t->FieldByName(u"Alinan"_s);
}

Table* TRaporForm1::invoices() const
{
    return forms().invoiceTable();
}

QString TRaporForm1::panelText(int index) const
{
    return m_panels.text(index);
}

void TRaporForm1::setPanel(int index, const QString& text)
{
    m_panels.setText(index, text);
}

double TRaporForm1::balance() const
{
    return InvoiceDocument::balance(m_toplam->AsFloat(), m_alinan->AsFloat());
}

void TRaporForm1::appendCurrent(double balance)
{
    m_rows->append({m_fisNo->AsFloat(), m_tarih->AsDate(), m_unvan->AsString(),
                    m_odemeTarihi->AsDate(), balance});
}

void TRaporForm1::FormActivate()
{
    Table* t = invoices();
    {
        // The rows go before the cursor moves: a failing walk keeps the rows made so far.
        m_rows->beginRefill();
        const ScopeExit refilled([this] { m_rows->endRefill(); });
        ControlsOff off(t);
        t->First();
        while (!t->Eof()) {
            const double b = balance();
            if (b > 0)
                appendCurrent(b);
            t->Next();
        }
        off.enable();
    }
    // What is owed altogether, in whole kuruş from the store in one pass over the same
    // invoices the walk listed.
    const Money::Kurus owed = t->owedAtKurus(u"Toplam"_s, u"Alinan"_s);
    setPanel(1, QString::number(m_rows->rowCount()));
    setPanel(3, Format::number(Money::toDouble(owed), amountPattern));
    DateTimePicker2->setDate(QDate::currentDate());
}

void TRaporForm1::ToolButton1Click()
{
    Table* t = invoices();
    ControlsOff off(t);
    // The cursor moves before the rows go: a search that cannot start keeps the last list.
    t->First();
    Money::Kurus sum = 0;
    m_rows->beginRefill();
    const ScopeExit refilled([this] { m_rows->endRefill(); });

    // Letter case folds the Turkish way, as in the card windows' searches: "şük" finds "Şükrü".
    const QString text = TextFold::fold(Edit1->text());
    const qsizetype length = text.size();
    const QDate from = DateTimePicker1->date();
    const QDate to = DateTimePicker2->date();

    // The panels show the count and the sum after the last invoice examined, listed or not;
    // an empty register leaves them as they were.
    bool examined = false;
    int shownCount = 0;
    Money::Kurus shownSum = 0;
    const ScopeExit panelsWritten([&] {
        if (!examined)
            return;
        setPanel(1, QString::number(shownCount));
        setPanel(3, Format::number(Money::toDouble(shownSum), amountPattern));
    });

    while (!t->Eof()) {
        const double b = balance();
        if (b > 0) {
            // An invoice without a date lies in no range.
            const QDate date = m_tarih->AsDate();
            if (date.isValid() && date >= from && date <= to &&
                TextFold::fold(m_unvan->AsString().left(length)) == text) {
                appendCurrent(b);
                sum = Money::add(sum, Money::fromDouble(b));
            }
        }
        t->Next();
        examined = true;
        shownCount = m_rows->rowCount();
        shownSum = sum;
    }
    off.enable();
}

void TRaporForm1::ListView1DblClick()
{
    const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const double fisNo = m_rows->row(selected.first().row()).fisNo;
    // The list can be older than the register: an invoice deleted since is not there to be
    // paid, and opening the current invoice instead would take the payment onto another one.
    if (!invoices()->FindKey(fisNo)) {
        Dialogs::current().message(Format::number(fisNo, numberPattern) +
                                   u" numaralı fiş bulunamadı!"_s);
        return;
    }
    // The same action as the register's "Tahsil".
    forms().openInvoiceForCollection();
}

void TRaporForm1::ToolButton5Click()
{
    close();
}

bool TRaporForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        guarded([this] { ListView1DblClick(); });
        return true;
    }
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded([this] { ListView1DblClick(); });
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}
