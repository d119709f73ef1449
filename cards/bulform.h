#pragma once

#include <QString>

#include "controls/form.h"

class DBGrid;
class QComboBox;
class QLineEdit;
class QStatusBar;
class QToolBar;
class QToolButton;
class Table;

/// The stock finder: narrows the stock cursor by the beginning of a card's code, description
/// or special code, puts the chosen card onto the current invoice line, or starts a new card.
/// It has no cursor of its own.
class TBulForm1 final : public Form
{
    Q_OBJECT

public:
    explicit TBulForm1(Forms& forms, QWidget* parent = nullptr);
    void bind() override;

    QToolBar* ToolBar1 = nullptr;
    QLineEdit* Edit1 = nullptr;         ///< search text
    QComboBox* ComboBox1 = nullptr;     ///< search mode: -1 (none), Kod, Açıklama, Özel Kod
    QToolButton* ToolButton5 = nullptr; ///< " Stok Ekle "
    QToolButton* ToolButton1 = nullptr; ///< "    Seç   "
    DBGrid* DBGrid1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    /// Opens the finder for a search: selects `mode` (without a mode change), sets the search
    /// text, which filters the stock cursor in that mode, and shows the window. The filter is
    /// applied again when the text is the one the edit already holds.
    void openForSearch(int mode, const QString& text);

    void Edit1Change();
    void Edit1KeyUp(int& key, Qt::KeyboardModifiers modifiers);
    void Edit1KeyPress(QChar& key);
    void ComboBox1Change();
    void ComboBox1KeyPress(QChar& key);
    void DBGrid1KeyPress(QChar& key);
    void ToolButton1Click();
    void ToolButton5Click();

    /// The field a search mode searches; none (-1) gives Kod.
    static QString searchField(int mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Table* stock() const;
};
