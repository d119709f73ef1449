#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class TfrReport;
class DesignerDataTree;

/// Edits a text object's text with the data tree at hand: a double click on a field, value or
/// aggregate writes its expression where the cursor is. "Tamam" first checks the expressions
/// against the report's datasets and keeps the dialog open, saying what is wrong, while one
/// is unsound.
class ExpressionDialog final : public QDialog
{
    Q_OBJECT

public:
    ExpressionDialog(const TfrReport& report, const QString& text, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    QPlainTextEdit* editor() const { return m_edit; }
    DesignerDataTree* tree() const { return m_tree; }
    /// The last check's complaint; empty when the text is sound.
    QString problem() const;

    void accept() override;

private:
    bool check();

    const TfrReport& m_report;
    QPlainTextEdit* m_edit;
    DesignerDataTree* m_tree;
    QLabel* m_problem;
    QString m_problemText;
};
