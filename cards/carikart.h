#pragma once

#include <QString>

#include "controls/form.h"

class Table;
class DataSource;
class DBEdit;
class DBMemo;
class DBCheckBox;
class DBComboBox;
class DBImage;
class DBGrid;
class DBNavigator;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

/// What the open-picture dialog remembers between runs: the file last chosen. Both card
/// windows start the dialog from it.
struct PictureDialogState
{
    QString FileName;
};

/// The customer cards: keeps CariKart.db and owns its one cursor. The search edit and mode combo
/// filter that cursor while the user types, so every window listing customers sees the same set.
class TCariKart1 final : public Form
{
    Q_OBJECT

public:
    explicit TCariKart1(Forms& forms, QWidget* parent = nullptr);
    /// A record in edit with changes is asked about before the window closes.
    bool FormCloseQuery() override;

    Table* Table1 = nullptr;
    DataSource* DataSource1 = nullptr;

    QToolBar* ToolBar1 = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    QLineEdit* Edit1 = nullptr;     ///< search text
    QComboBox* ComboBox1 = nullptr; ///< search mode: -1 (none, searches Kod), Kod, Ünvan, Yetkili
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ImportButton = nullptr; ///< "  İçe Aktar…  ": the import window

    DBEdit* DBEdit1 = nullptr;         // Kod
    DBEdit* DBEdit2 = nullptr;         // Unvan
    DBEdit* DBEdit3 = nullptr;         // Yetkili
    DBMemo* DBMemo1 = nullptr;         // Adres
    DBEdit* DBEdit4 = nullptr;         // Telefon
    DBEdit* DBEdit5 = nullptr;         // Vdairesi
    DBEdit* DBEdit6 = nullptr;         // Vno
    DBComboBox* DBComboBox1 = nullptr; // FiyatTipi
    DBEdit* DBEdit7 = nullptr;         // Risk
    DBEdit* DBEdit8 = nullptr;         // Ilce
    DBEdit* DBEdit9 = nullptr;         // Il
    DBEdit* DBEdit10 = nullptr;        // Ulke
    DBEdit* DBEdit11 = nullptr;        // Ad
    DBEdit* DBEdit12 = nullptr;        // Soyad
    DBEdit* DBEdit13 = nullptr;        // Eposta
    DBCheckBox* DBCheckBox1 = nullptr; // EFatura
    DBImage* DBImage1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* ResimEkle1 = nullptr;
    QAction* ResimSil1 = nullptr;
    QAction* Gster1 = nullptr;
    DBGrid* DBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    /// The open-picture dialog shared by both card windows.
    PictureDialogState OpenPictureDialog1;

    void Edit1Change();
    void ComboBox1Change();
    void DBEdit1KeyPress(QWidget* sender, QChar& key);
    void ToolButton2Click();
    void DBImage1DblClick();
    void ResimEkle1Click();
    void ResimSil1Click();
    void Gster1Click();

    /// The field a search mode searches; none (-1) searches Kod.
    static QString searchField(int mode);

private:
    /// The window's keys (the navigator's, Ctrl+F the search, Ctrl+W close) and their F1 list.
    void installKeys();
    void buildToolBar();
    void buildPanel();
};
