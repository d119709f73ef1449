#pragma once

#include "books/totals.h"
#include "controls/form.h"
#include "controls/statuspanels.h"

class DBEdit;
class InvoiceDocument;
class DBGrid;
class DBLookupComboBox;
class DBMemo;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;
class TfrReport;

/// The invoice entry window: the register's current invoice (header, lines, totals) through
/// the register's data sources. It owns no cursor and keeps no rule of an invoice: its keys
/// and clicks are the invoice document's operations, and it shows what the document holds.
class TFaturaIslem1 final : public Form
{
    Q_OBJECT

public:
    explicit TFaturaIslem1(Forms& forms, QWidget* parent = nullptr);
    ~TFaturaIslem1() override;

    /// Binds the controls to the register's and the customer window's data sources.
    void bind() override;

    /// The text of status bar panel i (0 or 1).
    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);

    /// Asks "Değişiklikler kaydedilsin mi?" when the invoice has unsaved changes: Yes stores
    /// it (through the checks of typed text), No drops them. False when the user keeps the
    /// window (Cancel, or a store that failed).
    bool askToKeepChanges();
    /// Shows the window on the payment of the current invoice, the field painted yellow.
    void startCollection();

    // --- handlers ------------------------------------------------------------------------
    void FormShow() override;
    bool FormCloseQuery() override;
    void FormClose() override;
    void ToolButton1Click();
    void ToolButton2Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void ToolButton5Click();
    /// "e-Fatura / e-Arşiv XML" of the print menu: the current, stored invoice as a UBL-TR
    /// e-invoice into a file the user names; the first time, its scenario and type are asked
    /// (and, for a return, the invoice returned) and its GİB number given.
    void EFatura1Click();
    void SatrSil1Click();
    void DBLookupComboBox1Click();
    void SpeedButton1Click();
    void DBEdit11KeyPress(QChar& key);
    void DBEdit1KeyPress(QWidget* sender, QChar& key);
    void DBGrid1KeyPress(QChar& key);
    void DBGrid1KeyDown(int& key);
    void DBGrid1DblClick();
    void DBGrid1CellClick();
    /// The invoice cursor's state changed: the buttons follow (editing: "&Kaydet" and
    /// "&Vazgeç" on, the other three off).
    void DataSource1StateChange();

    /// Recomputes the invoice's discount, sub-total, VAT, total and amount in words over all
    /// its lines; leaves the current line in edit.
    void ToplamlariHesapla();
    /// The current invoice's VAT mode, which ComboBox1 shows.
    bool vatIncluded() const;
    VatMode vatMode() const;

    // --- components ----------------------------------------------------------------------
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;

    DBEdit* DBEdit7 = nullptr; ///< FisNo
    DBEdit* DBEdit4 = nullptr; ///< Tarih
    DBLookupComboBox* DBLookupComboBox1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    DBMemo* DBMemo1 = nullptr; ///< Adres
    DBEdit* DBEdit1 = nullptr; ///< Vdairesi
    DBEdit* DBEdit2 = nullptr; ///< Vno
    DBEdit* DBEdit5 = nullptr; ///< Telefon
    DBEdit* DBEdit6 = nullptr; ///< BelgeNo
    QComboBox* ComboBox1 = nullptr;
    QLabel* StaticText1 = nullptr;

    DBGrid* DBGrid1 = nullptr;

    DBEdit* DBEdit11 = nullptr; ///< Alinan
    DBEdit* DBEdit12 = nullptr; ///< Kalan
    DBEdit* DBEdit13 = nullptr; ///< OdemeTarihi
    DBMemo* DBMemo2 = nullptr;  ///< Aciklama
    DBEdit* DBEdit14 = nullptr; ///< AraToplam
    DBEdit* DBEdit3 = nullptr;  ///< Indirim
    /// Matrah: AraToplam − Indirim, shown only. A plain edit: a data-aware one without a field
    /// shows its (missing) field again when it takes the focus, which blanked it.
    QLineEdit* DBEdit8 = nullptr;
    DBEdit* DBEdit9 = nullptr;  ///< Kdv
    DBEdit* DBEdit10 = nullptr; ///< Toplam

    QStatusBar* StatusBar1 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* Kaydet1 = nullptr;
    QAction* Vazge1 = nullptr;
    QAction* SatrEkle1 = nullptr;
    QAction* SatrSil1 = nullptr;
    QAction* Yazdr1 = nullptr;
    /// The print menu of "Yazdır" (its arrow): the printout and the e-invoice.
    QMenu* YazdirMenu1 = nullptr;
    QAction* EFatura1 = nullptr; ///< "e-Fatura / e-Arşiv XML"

    TfrReport* frReport1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildHeader(QWidget* header);
    void buildLowerBlocks();
    void buildPopupMenu();
    void showMatrah();
    /// The window's keys and their F1 list.
    void installKeys();
    InvoiceDocument& invoice() const;
    /// The focus came into the lines from the header: typing starts at the stock code.
    void enteringLines();
    /// ComboBox1 shows the current invoice's mode.
    void showMode();
    /// Ctrl+N: a new invoice, asking first about unsaved changes of the one open.
    void newInvoiceByKey();
    StatusPanels m_panels;
    bool m_showingMode = false; ///< the combo is being set to the invoice's mode
};
