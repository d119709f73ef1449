#pragma once

#include <QTreeWidget>

class TfrReport;

/// The data the templates can print: the report's datasets with their fields, the system
/// values and the aggregates over each field. Dragging an entry carries its expression
/// ("[frDBDataSet1.FisNo]"); a double click or Enter offers it with insertRequested().
class DesignerDataTree final : public QTreeWidget
{
    Q_OBJECT

public:
    explicit DesignerDataTree(const TfrReport& report, QWidget* parent = nullptr);
    /// The expression an entry stands for; empty for headings.
    static QString expressionOf(const QTreeWidgetItem* item);
    /// The entry for an expression ("[frDBDataSet1.FisNo]"); nullptr when none.
    QTreeWidgetItem* findExpression(const QString& expression) const;
    /// What dragging an entry carries; nullptr for headings. The caller owns it.
    QMimeData* dragData(QTreeWidgetItem* item) const;

Q_SIGNALS:
    void insertRequested(const QString& expression);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void keyPressEvent(QKeyEvent* event) override;
};
