#pragma once

#include "controls/form.h"
#include "controls/statuspanels.h"
#include "books/totals.h"

class DBEdit;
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
/// the register's data sources. It owns no cursor; what it shows is always the register's
/// current invoice.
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

    // --- handlers ------------------------------------------------------------------------
    void FormShow() override;
    void FormClose() override;
    void ToolButton1Click();
    void ToolButton2Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void ToolButton5Click();
    void SatrSil1Click();
    void DBLookupComboBox1Click();
    void SpeedButton1Click();
    void DBEdit11KeyPress(QChar& key);
    void DBEdit1KeyPress(QWidget* sender, QChar& key);
    void DBGrid1KeyPress(QChar& key);
    void DBGrid1KeyDown(int& key);
    void DBGrid1DblClick();
    void DBGrid1CellClick();

    /// Recomputes the invoice's discount, sub-total, VAT, total and amount in words over all
    /// its lines (the one totals routine) and the VAT mode they were formed under; leaves the
    /// current line in edit.
    void ToplamlariHesapla();
    /// The VAT mode: "Dahil" only while that item of ComboBox1 is selected and not typed over.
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
    /// Finds the stock card whose code (or description) equals the line's exactly and copies it
    /// into the line; false on a miss.
    bool stockLookup(bool byCode);
    StatusPanels m_panels;
    bool m_vatTyped = false; ///< text typed into the VAT combo since an item was picked
};
