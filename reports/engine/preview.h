#pragma once

#include "reports/engine/report.h"

#include <QDialog>
#include <QList>
#include <memory>

class PreparedReport;
class PreviewPage;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QMenu;

/// The engine's own modal preview of a prepared report: zoom (page width, whole page,
/// percentages), page navigation, open (a saved prepared report), save (the prepared report
/// or an export), print, find, help and close. No page set-up.
class ReportPreview final : public QDialog
{
    Q_OBJECT

public:
    enum class Zoom { PageWidth, WholePage, Percent };

    /// kinds: the exports the save button offers (PDF is always among them).
    ReportPreview(std::unique_ptr<PreparedReport> report, QList<TfrExportFilter::Kind> kinds,
                  QWidget* parent = nullptr);
    ~ReportPreview() override;

    const PreparedReport& report() const { return *m_report; }

    int currentPage() const { return m_page; } ///< 0-based
    void setCurrentPage(int page);
    int pageCount() const;

    void setZoom(Zoom mode, int percent = 100);
    Zoom zoomMode() const { return m_zoomMode; }
    /// Device pixels per millimetre now shown.
    double pixelsPerMm() const;

    /// Finds text (letter case ignored) after the last match, from the current page on and
    /// wrapping round; highlights it and shows its page. False (with a message) when none.
    bool find(const QString& text);

    /// Opens a saved prepared report in place of the one shown (the file dialog asks).
    void openReport();
    /// Saves the prepared report or an export (the file dialog asks where, offering the export
    /// name in the folder last saved to). A long export shows its progress and can be
    /// cancelled, leaving no file.
    void saveAs(int kind);
    /// The file name (no folder, no suffix) saving offers: "Fatura-000016"; empty = the title.
    void setExportName(const QString& name);
    /// What the save dialog starts with for a kind (-1: the prepared report).
    QString suggestedFileName(int kind) const;
    void print();
    void help();

    /// The kinds offered by the save button: -1 is the prepared report itself.
    QList<int> saveKinds() const;
    /// True when text of a prepared item on the shown page matches the find text.
    bool isMarked(const QString& itemText) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateView();
    void replaceReport(std::unique_ptr<PreparedReport> report);

    std::unique_ptr<PreparedReport> m_report;
    QList<TfrExportFilter::Kind> m_kinds;
    int m_page = 0;
    Zoom m_zoomMode = Zoom::PageWidth;
    int m_percent = 100;
    QString m_findText;
    QString m_exportName;
    int m_matchPage = -1;
    int m_matchItem = -1;

    PreviewPage* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QMenu* m_saveMenu = nullptr;
};

/// The printer offset in millimetres for pre-printed forms (settings "print/offsetX",
/// "print/offsetY"; 0 when not set).
QPointF printerOffsetMm();
