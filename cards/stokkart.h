#pragma once

#include <QList>
#include <QString>

#include "controls/dbnavigator.h"
#include "controls/form.h"

class Table;
class DataSource;
class DBEdit;
class DBImage;
class DBGrid;
class DBLookupComboBox;
class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

/// The stock cards: keeps StokKart.DB and owns its one cursor, which the stock finder filters
/// and line entry walks. The window never filters itself; it shows what the finder left on.
class TStokKart1 final : public Form
{
    Q_OBJECT

public:
    explicit TStokKart1(Forms& forms, QWidget* parent = nullptr);
    /// A record in edit with changes is asked about before the window closes.
    bool FormCloseQuery() override;
    void bind() override;

    Table* Table1 = nullptr;
    DataSource* DataSource1 = nullptr;

    QToolBar* ToolBar1 = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    QToolButton* ToolButton1 = nullptr;  ///< "  Bul  "
    QToolButton* ToolButton3 = nullptr;  ///< "  Kapat  "
    QToolButton* ImportButton = nullptr; ///< "  İçe Aktar…  ": the import window

    DBEdit* DBEdit1 = nullptr;                     // Kod
    DBEdit* DBEdit2 = nullptr;                     // Aciklama
    DBLookupComboBox* DBLookupComboBox1 = nullptr; // Birim, from the unit list
    QToolButton* SpeedButton1 = nullptr;           ///< "..." beside the unit combo
    DBEdit* DBEdit3 = nullptr;                     // Kdv
    DBEdit* DBEdit4 = nullptr;                     // Onay
    DBEdit* DBEdit5 = nullptr;                     // OzelKod
    DBEdit* DBEdit6 = nullptr;                     // Fiyat1
    DBEdit* DBEdit7 = nullptr;                     // Fiyat2
    DBEdit* DBEdit8 = nullptr;                     // Fiyat3
    DBEdit* DBEdit9 = nullptr;                     // Max
    DBEdit* DBEdit10 = nullptr;                    // Min
    DBEdit* DBEdit11 = nullptr;                    // IstisnaKodu
    DBImage* DBImage1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ResimEkle1 = nullptr;
    QAction* ResimSil1 = nullptr;
    QAction* Gster1 = nullptr;
    DBGrid* DBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    /// The text of status-bar panel i (0 "Kayıt:", 1 record number, 2 record count, 3 empty).
    QString panelText(int i) const;

    void DBEdit1KeyPress(QWidget* sender, QChar& key);
    void SpeedButton1Click();
    void ToolButton1Click();
    void ToolButton3Click();
    void DBNavigator1BeforeAction(DBNavigator::Button button);
    void DBImage1DblClick();
    void ResimEkle1Click();
    void ResimSil1Click();
    void Gster1Click();

private:
    /// The window's keys (the navigator's, Ctrl+F the finder, Ctrl+B the units, Ctrl+W close)
    /// and their F1 list.
    void installKeys();
    void buildToolBar();
    void buildPanel();
    void buildStatusBar();
    QList<QLabel*> m_panels;
};
