#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "controls/form.h"
#include "controls/statuspanels.h"

class Field;
class OutstandingRows;
class QDateEdit;
class QLabel;
class QLineEdit;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeView;
class Table;

/// The outstanding balances window: the invoices on which money is still owed (Toplam larger
/// than Alinan), how many there are and how much is owed on them, narrowed on request to a
/// range of invoice dates and to customers whose name begins with a text. A double click
/// opens the invoice in the entry window, ready for a payment.
///
/// It has no cursor of its own: every listing walks the register's invoice cursor from the
/// first invoice to the last and leaves it there.
class TRaporForm1 final : public Form
{
    Q_OBJECT

public:
    explicit TRaporForm1(Forms& forms, QWidget* parent = nullptr);
    ~TRaporForm1() override;

    void bind() override;

    /// The text of status bar panel i (0 to 4).
    QString panelText(int index) const;

    // --- handlers ------------------------------------------------------------------------
    /// Lists every open invoice and sets the to-date to today.
    void FormActivate() override;
    /// "  Bul  ": lists the open invoices within the dates whose customer name begins with the
    /// name text (only A to Z fold to lower case).
    void ToolButton1Click();
    /// Opens the selected row's invoice in the entry window with the payment field focused and
    /// yellow; nothing when no row is selected.
    void ListView1DblClick();
    /// "   Kapat  ": hides the window.
    void ToolButton5Click();

    // --- components ----------------------------------------------------------------------
    QToolBar* ToolBar1 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr; ///< from-date
    QDateEdit* DateTimePicker2 = nullptr; ///< to-date
    QLineEdit* Edit1 = nullptr;           ///< name text
    QToolButton* ToolButton1 = nullptr;   ///< "  Bul  "
    QToolButton* ToolButton5 = nullptr;   ///< "   Kapat  "
    QTreeView* ListView1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    Table* invoices() const;
    double balance() const;
    /// Appends a row for the register's current invoice.
    void appendCurrent(double balance);
    void setPanel(int index, const QString& text);

    OutstandingRows* m_rows = nullptr;
    StatusPanels m_panels;
    Field* m_fisNo = nullptr;
    Field* m_tarih = nullptr;
    Field* m_unvan = nullptr;
    Field* m_odemeTarihi = nullptr;
    Field* m_toplam = nullptr;
    Field* m_alinan = nullptr;
};
