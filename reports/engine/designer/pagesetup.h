#pragma once

#include "reports/engine/template.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;

/// The sheet's settings: paper size (a named size or the user's own), orientation, margins.
class PageSetupEditor final : public QWidget
{
    Q_OBJECT

public:
    explicit PageSetupEditor(QWidget* parent = nullptr);
    void setPage(const ReportPageSetup& page);
    ReportPageSetup page() const;

Q_SIGNALS:
    /// The user changed a setting.
    void edited();

private:
    void showPaperName();

    QComboBox* m_paper;
    QDoubleSpinBox* m_width;
    QDoubleSpinBox* m_height;
    QComboBox* m_orientation;
    QDoubleSpinBox* m_left;
    QDoubleSpinBox* m_top;
    QDoubleSpinBox* m_right;
    QDoubleSpinBox* m_bottom;
};

/// "Sayfa Ayarları": the page set-up as a dialog.
class PageSetupDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit PageSetupDialog(const ReportPageSetup& page, QWidget* parent = nullptr);
    ReportPageSetup page() const;
    PageSetupEditor* editor() const { return m_editor; }

private:
    PageSetupEditor* m_editor;
};
