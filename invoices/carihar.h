#pragma once

#include <QStyleOptionViewItem>

#include "controls/form.h"
#include "controls/statuspanels.h"

#include <optional>

class DataSource;
class DBGrid;
class Field;
class QAction;
class QLabel;
class QMenu;
class QPainter;
class QStatusBar;
class QToolBar;
class QToolButton;
class QVariant;
class Table;
class TfrDBDataSet;
class TfrDesigner;
class TfrExportFilter;
class TfrReport;
struct GridColumn;

/// The invoice register: every invoice with its totals, the sums in the status bar, new
/// invoices, the way into the entry window, printing and the register template.
///
/// It owns the invoice cursor (Table1 on Fatura.db) and its line cursor (Table2 on Kalems.db,
/// the detail by FisNo) that every other window works on. Its cursor events delete an invoice's
/// lines with the invoice, keep the entry window's buttons in step and make sure that a new
/// invoice that is dropped without ever being stored takes its stored lines with it.
class TCariHareket1 final : public Form
{
    Q_OBJECT

public:
    explicit TCariHareket1(Forms& forms, QWidget* parent = nullptr);
    ~TCariHareket1() override;

    void bind() override;

    /// The text of status bar section i (0 to 6).
    QString panelText(int index) const;

    // --- handlers ------------------------------------------------------------------------
    /// Sums Toplam, Alinan and Kalan of every invoice into the status bar; leaves the cursor on
    /// the last invoice.
    void FormActivate() override;
    void FormShow() override;
    void DBGrid1CellClick();
    void DBGrid1KeyDown(int& key);
    void DBGrid1KeyPress(QChar& key);
    void DBGrid1DblClick();
    void ToolButton1Click();
    /// A new invoice dated today, appended, not yet stored, numbered one above the last, or
    /// higher still when lines left over from an unsaved invoice carry that number.
    void appendNewInvoice();
    /// The next post of the current invoice stores the totals of its lines.
    void totalsFollowLines();
    /// Brings the current invoice's totals in line with its lines: into the record when it is
    /// being edited (stored with it), else stored at once when they disagree.
    void settleTotals();
    void ToolButton2Click();
    void ToolButton3Click();
    void Dzenle1Click();
    void Yazdr1Click();
    void Dzenle2Click();
    void DBGrid1DrawColumnCell(QPainter* painter, QStyleOptionViewItem& option,
                               const GridColumn& column, const QVariant& value);

    // --- cursor events (never guarded: a failure must abandon the operation) --------------
    void Table1BeforeDelete();
    void Table1BeforePost();
    void Table1CalcFields(Table& table);
    void Table1AfterInsert();
    void Table1AfterEdit();
    void Table1AfterPost();
    void Table1BeforeCancel();
    void Table1AfterCancel();
    void DataSource1StateChange();

    // --- components ----------------------------------------------------------------------
    Table* Table1 = nullptr;
    Table* Table2 = nullptr;
    DataSource* DataSource1 = nullptr;
    DataSource* DataSource2 = nullptr;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    DBGrid* DBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* Tahsilat1 = nullptr;
    QAction* Dzenle1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Yazdr1 = nullptr;
    QAction* Dzenle2 = nullptr;

    TfrReport* frReport1 = nullptr;
    TfrDBDataSet* frDBDataSet1 = nullptr;
    TfrDBDataSet* frDBDataSet2 = nullptr;
    TfrDBDataSet* frDBDataSet3 = nullptr; ///< the company information (Ayar.db)
    TfrDBDataSet* frDBDataSet4 = nullptr; ///< the current invoice's VAT per rate
    TfrDesigner* frDesigner1 = nullptr;
    TfrExportFilter* frRtfAdvExport1 = nullptr;
    TfrExportFilter* frOLEExcelExport1 = nullptr;
    TfrExportFilter* frCSVExport1 = nullptr;
    TfrExportFilter* frTextExport1 = nullptr;

private:
    void buildWindow();
    void openTables();
    void setPanel(int index, const QString& text);
    /// The entry window's buttons: editing = Kaydet and Vazgeç on, the other three off.
    void setEntryButtons(bool editing);
    /// A new invoice that was never stored is being dropped: delete the lines stored under its
    /// number, unless a stored invoice carries that number.
    void dropLinesOfNewInvoice();
    bool storedInvoiceHas(double fisNo) const;
    /// The lines of the current invoice as the totals see them.
    bool linesChangedHere() const;
    void lineStored();
    /// Where other workstations number invoices too: a new invoice whose number another one
    /// stored meanwhile moves, with the lines stored for it here, to the next free number.
    void moveToFreeNumberIfTaken();

    StatusPanels m_panels;
    Field* m_toplam = nullptr;
    Field* m_alinan = nullptr;
    Field* m_kalan = nullptr;
    int m_fisNoIndex = -1;
    /// The invoice whose lines were stored or deleted since its totals were last stored.
    std::optional<double> m_linesChangedOf;
    bool m_inCascade = false;
    bool m_cancellingInsert = false;
    /// The keys of the lines stored for the new invoice being entered.
    std::vector<qint64> m_newLines;
    /// The number a new invoice was moved from and to, told once it is stored.
    std::optional<std::pair<double, double>> m_renumbered;
};
