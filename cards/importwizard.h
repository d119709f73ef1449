#pragma once

#include "import/cardimport.h"

#include <QDialog>

#include <atomic>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class Forms;
class Table;

/// The import window: choose a file, see its first rows, check which column goes into which
/// field, choose what happens to codes that exist, import with progress and Cancel, and read
/// (and save) what was added, updated, skipped and refused.
class ImportWizard final : public QDialog
{
    Q_OBJECT

public:
    /// `cards` and `units` are the cursors the windows show (their pending edits are settled
    /// before the import, and they show the new cards after it).
    ImportWizard(CardImport::Kind kind, Table* customers, Table* stock, Table* units,
                 QWidget* parent = nullptr);
    ~ImportWizard() override;

    /// Shows the window modally through the Dialogs seam.
    static void open(CardImport::Kind kind, Table* customers, Table* stock, Table* units,
                     QWidget* parent);

    /// The same over the windows' cursors of the registry.
    static void open(CardImport::Kind kind, const Forms& forms, QWidget* parent);

    /// Loads a file as if chosen (also used by tests). The file is read in a worker thread
    /// while the window shows its progress and Cancel (Esc) stops the reading.
    void loadFile(const QString& path);
    /// The folder the file chooser opens in: the last file's, else the user's documents.
    QString startFolder() const;
    /// Runs the import with the current choices (the "İçe Aktar" button).
    void runImport();
    const CardImport::Result& result() const { return m_result; }
    QStringList mapping() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CardImport::Kind kind() const;
    void chooseFile();
    void reloadSheet();
    /// The sheet as the file holds it, read off the window's thread.
    SheetData readSheet(const QString& path, const QString& sheet);
    /// The kind's headings found in the sheet read, and the preview shown afresh.
    void kindChanged();
    void clearResult();
    void fillPreview();
    void saveProblems();
    void showResult();
    Table* tableOf(CardImport::Kind kind) const;

    Table* m_customers;
    Table* m_stock;
    Table* m_units;
    QString m_path;
    SheetData m_read;  ///< as the file holds it
    SheetData m_sheet; ///< from the headings of the chosen kind on
    CardImport::Result m_result;
    bool m_running = false;
    bool m_reading = false;
    bool m_cancel = false;
    std::atomic_bool m_stopReading{false};

    QComboBox* m_kind = nullptr;
    QLineEdit* m_file = nullptr;
    QPushButton* m_choose = nullptr;
    QComboBox* m_sheetBox = nullptr;
    QLabel* m_info = nullptr;
    QTableWidget* m_preview = nullptr;
    QComboBox* m_existing = nullptr;
    QComboBox* m_unitsBox = nullptr;
    QCheckBox* m_skipBad = nullptr;
    QCheckBox* m_cutLong = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_summary = nullptr;
    QPlainTextEdit* m_problems = nullptr;
};
