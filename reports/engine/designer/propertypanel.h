#pragma once

#include "reports/engine/template.h"

#include <QColor>
#include <QToolButton>
#include <QWidget>

#include <functional>

class DesignerDocument;
class PageSetupEditor;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class TfrReport;

/// A button showing a colour; a click picks another (the colour dialog runs through the
/// Dialogs seam), its menu offers "no colour" where that is allowed.
class ColourButton final : public QToolButton
{
    Q_OBJECT

public:
    explicit ColourButton(bool allowNone, QWidget* parent = nullptr);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);

Q_SIGNALS:
    void picked(const QColor& colour);

private:
    void choose();
    QColor m_colour;
    bool m_allowNone;
};

/// The properties of what is selected: the objects (geometry in millimetres, text, font,
/// alignment, wrapping, frame, colours, display format, picture), the band (name, height,
/// dataset, record range, group, stretch, keep-together, new page), or, with nothing selected,
/// the page. Every edit is one command of the document and applies to all selected objects.
class DesignerPropertyPanel final : public QWidget
{
    Q_OBJECT

public:
    DesignerPropertyPanel(DesignerDocument* doc, const TfrReport& report,
                          QWidget* parent = nullptr);

    /// Re-reads the selection's values into the editors.
    void refresh();

Q_SIGNALS:
    /// The text's "..." button: edit the expression of the selected text object.
    void editTextRequested();
    /// The picture's "Yükle..." button.
    void loadPictureRequested();
    /// The group expression's "..." button.
    void editGroupRequested();

private:
    void buildObjectEditors();
    void buildBandEditors();
    void apply(const QString& label, const std::function<void(ReportObject&)>& change);
    void applyBand(const QString& label, const std::function<void(ReportBand&)>& change);
    const ReportObject* first() const;

    DesignerDocument* m_doc;
    const TfrReport& m_report;
    QLabel* m_title;

    // objects
    QGroupBox* m_geometryBox;
    QLineEdit* m_name;
    QDoubleSpinBox* m_x;
    QDoubleSpinBox* m_y;
    QDoubleSpinBox* m_width;
    QDoubleSpinBox* m_height;
    QLineEdit* m_printWhen;
    QGroupBox* m_textBox;
    QLineEdit* m_text;
    QComboBox* m_format;
    QComboBox* m_hAlign;
    QComboBox* m_vAlign;
    QCheckBox* m_wordWrap;
    QCheckBox* m_stretch;
    QGroupBox* m_fontBox;
    QFontComboBox* m_fontFamily;
    QDoubleSpinBox* m_fontSize;
    QToolButton* m_bold;
    QToolButton* m_italic;
    QToolButton* m_underline;
    ColourButton* m_textColour;
    QGroupBox* m_frameBox;
    QCheckBox* m_sideLeft;
    QCheckBox* m_sideTop;
    QCheckBox* m_sideRight;
    QCheckBox* m_sideBottom;
    QWidget* m_sides;
    QDoubleSpinBox* m_frameWidth;
    ColourButton* m_frameColour;
    ColourButton* m_fillColour;
    QLabel* m_fillLabel;
    QLabel* m_sidesLabel;
    QGroupBox* m_pictureBox;
    QLabel* m_pictureFile;
    QComboBox* m_pictureField;
    QCheckBox* m_keepAspect;

    // band
    QGroupBox* m_bandBox;
    QLabel* m_bandKind;
    QLineEdit* m_bandName;
    QDoubleSpinBox* m_bandHeight;
    QComboBox* m_dataset;
    QComboBox* m_range;
    QLineEdit* m_group;
    QWidget* m_groupRow;
    QCheckBox* m_bandStretch;
    QCheckBox* m_keepTogether;
    QCheckBox* m_newPage;
    QSpinBox* m_minRecords;
    QLabel* m_minRecordsLabel;
    QLabel* m_datasetLabel;
    QLabel* m_rangeLabel;
    QLabel* m_groupLabel;

    // page
    QGroupBox* m_pageBox;
    PageSetupEditor* m_page;
};
