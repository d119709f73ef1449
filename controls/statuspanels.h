#pragma once

#include <QList>
#include <QString>
#include <Qt>

class QLabel;
class QStatusBar;

/// One panel of a status bar: its fixed width, where its text sits, whether it is sunken, and
/// the text it starts with (a caption such as "Kayıt:" that never changes).
struct StatusPanel
{
    int width;
    Qt::Alignment alignment;
    bool sunken;
    QString text;
};

/// The panels of a window's status bar, made from a table of panels and reached by number, the
/// way the windows' handlers speak of them.
class StatusPanels
{
public:
    /// Adds a label to bar for every panel, in the table's order.
    void build(QStatusBar* bar, const QList<StatusPanel>& panels);
    /// The text of panel i; empty for a panel the bar does not have.
    QString text(int index) const;
    /// Sets the text of panel i; a panel the bar does not have is passed over.
    void setText(int index, const QString& text);
    /// The label of panel i, or null.
    QLabel* label(int index) const;

private:
    QList<QLabel*> m_labels;
};
