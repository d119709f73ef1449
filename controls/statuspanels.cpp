/*
 * Fills a status bar with fixed-width labels and keeps them in the table's order, so that handlers
 * can read and set them by index.
 */
#include "controls/statuspanels.h"

#include <QLabel>
#include <QStatusBar>

void StatusPanels::build(QStatusBar* bar, const QList<StatusPanel>& panels)
{
    for (const StatusPanel& p : panels) {
        auto* label = new QLabel(p.text, bar);
        label->setFixedWidth(p.width);
        label->setAlignment(p.alignment | Qt::AlignVCenter);
        label->setFrameStyle(p.sunken ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
        bar->addWidget(label);
        m_labels << label;
    }
}

QString StatusPanels::text(int index) const
{
    const QLabel* l = label(index);
    return l ? l->text() : QString();
}

void StatusPanels::setText(int index, const QString& text)
{
    if (QLabel* l = label(index))
        l->setText(text);
}

QLabel* StatusPanels::label(int index) const
{
    // value() gives null for an index outside the list, negative ones included; text() and
    // setText() rely on that.
    return m_labels.value(index);
}
