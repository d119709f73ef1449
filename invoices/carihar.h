#pragma once

#include <QStyleOptionViewItem>

#include "controls/form.h"
#include "controls/statuspanels.h"

#include <memory>

class DataSource;
class InvoiceDocument;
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
/// the detail by FisNo) that every other window works on, and the invoice document over them
/// that keeps every invoice whole whoever moves, stores or deletes through them.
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
    /// A new invoice dated today, appended, not yet stored (the document's numbering).
    void appendNewInvoice();
    void ToolButton2Click();
    void ToolButton3Click();
    void Dzenle1Click();
    void Yazdr1Click();
    void Dzenle2Click();
    /// "e-Fatura / e-Arşiv XML (toplu)": the e-invoices of the invoices of a date range into a
    /// folder, one file each named by its GİB number, with a progress bar and "Vazgeç".
    void EFaturaToplu1Click();
    void DBGrid1DrawColumnCell(QPainter* painter, QStyleOptionViewItem& option,
                               const GridColumn& column, const QVariant& value);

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
    QAction* EFaturaToplu1 = nullptr;

    TfrReport* frReport1 = nullptr;
    TfrDBDataSet* frDBDataSet1 = nullptr;
    TfrDBDataSet* frDBDataSet2 = nullptr;
    TfrDBDataSet* frDBDataSet3 = nullptr; ///< the company information (Ayar.db)
    TfrDBDataSet* frDBDataSet4 = nullptr; ///< the current invoice's VAT per rate
    TfrDBDataSet* frDBDataSet5 = nullptr; ///< the current invoice's e-Arşiv print (QR code)
    TfrDesigner* frDesigner1 = nullptr;
    TfrExportFilter* frRtfAdvExport1 = nullptr;
    TfrExportFilter* frOLEExcelExport1 = nullptr;
    TfrExportFilter* frCSVExport1 = nullptr;
    TfrExportFilter* frTextExport1 = nullptr;

    /// The invoice the register's cursors hold, with its operations.
    InvoiceDocument* invoice() const { return m_invoice.get(); }

private:
    void buildWindow();
    void openTables();
    void setPanel(int index, const QString& text);

    StatusPanels m_panels;
    std::unique_ptr<InvoiceDocument> m_invoice;
    /// The row the context menu was opened on (the grid's current row is not moved by it).
    int m_menuRow = -1;
};
