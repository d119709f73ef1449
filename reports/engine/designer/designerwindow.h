#pragma once

#include <QDialog>

#include <functional>

class DesignerCanvas;
class DesignerDataTree;
class DesignerDocument;
class DesignerPropertyPanel;
class DesignerRuler;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMainWindow;
class QMenu;
class TfrReport;

/// The report designer: the page canvas with its rulers between the data tree and the
/// property panel, with menus and tool bars for every command. It works on a copy of the
/// report's template; saving writes the copy to the report's file and hands it to the report.
/// Closing with unsaved changes asks whether to save them first.
class TfrDesignerForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TfrDesignerForm(TfrReport& report, QWidget* parent = nullptr);
    ~TfrDesignerForm() override;

    /// Called with the file of every template saved (the program keeps its templates on a
    /// server too, where it has one); a failure it raises is the save's failure.
    static void setSavedHook(std::function<void(const QString& path)> hook);

    DesignerDocument* document() const { return m_doc; }
    DesignerCanvas* canvas() const { return m_canvas; }
    DesignerDataTree* dataTree() const { return m_tree; }
    DesignerPropertyPanel* propertyPanel() const { return m_panel; }
    /// An action by its object name ("actSave", "actAlignLeft", "actBandMasterData", ...).
    QAction* action(const QString& name) const;

    /// Writes the template to the report's file (asking for a file when the report has none).
    /// On failure the error is shown and the design stays as it is, unsaved; returns false.
    bool save();
    /// Edits an object: a text's expression in the expression dialog, a picture's file.
    void editObject(int objectId);
    /// Asks for a picture file and puts it into the selected picture objects.
    void loadPicture();

    /// Closing: with unsaved changes, asks whether to save them; a save that fails keeps the
    /// window open.
    void reject() override;

private:
    QAction* makeAction(const QString& name, const QString& text, const QString& icon,
                        const QString& tip = QString());
    void buildActions();
    void buildMenus();
    void buildToolBars();
    void buildDocks();
    void updateActions();
    void updateStatus();
    void updateTitle();
    void editGroupExpression();
    void insertExpression(const QString& expression);
    void showContextMenu(const QPoint& globalPos);
    void pageSetup();
    void commitEdits();

    TfrReport& m_report;
    DesignerDocument* m_doc;
    QMainWindow* m_main;
    DesignerCanvas* m_canvas;
    DesignerRuler* m_hRuler;
    DesignerRuler* m_vRuler;
    DesignerDataTree* m_tree;
    DesignerPropertyPanel* m_panel;
    QActionGroup* m_tools;
    QMenu* m_bandMenu;
    QMenu* m_alignMenu;
    QComboBox* m_zoom;
    QComboBox* m_gridStep;
    QLabel* m_position;
    QLabel* m_selection;
    QLabel* m_file;
};
