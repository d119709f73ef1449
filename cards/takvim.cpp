/*
 * Shows a month calendar that fills the window and returns to today whenever the window is
 * activated. The constructor sets the look and the first date; FormActivate repeats the date,
 * since the window can be shown again on a later day.
 */
#include "cards/takvim.h"

#include <QCalendarWidget>
#include <QDate>
#include <QToolTip>
#include <QVBoxLayout>

#include "controls/shortcuts.h"

using namespace Qt::StringLiterals;

TTakvim1::TTakvim1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"Takvim1"_s);
    setWindowTitle(u"Takvim"_s);
    resize(579, 350);

    MonthCalendar1 = new QCalendarWidget(this);
    MonthCalendar1->setObjectName(u"MonthCalendar1"_s);
    MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
    MonthCalendar1->setGridVisible(true);
    MonthCalendar1->setCursor(Qt::PointingHandCursor);
    // The month area in the light yellow of tool tips.
    QPalette pal = MonthCalendar1->palette();
    pal.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
    pal.setColor(QPalette::AlternateBase, QToolTip::palette().color(QPalette::ToolTipBase));
    MonthCalendar1->setPalette(pal);
    MonthCalendar1->setSelectedDate(QDate::currentDate());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MonthCalendar1);
    // Focus given to the window is passed on to the calendar, so its keys work without a click
    // first.
    setFocusProxy(MonthCalendar1);
    MonthCalendar1->setFocus();
    new ShortcutTable(this, {Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_W)},
                                      u"Kapat"_s,
                                      [this] { close(); },
                                      nullptr,
                                      nullptr}});
    centre();
}

void TTakvim1::FormActivate()
{
    // Read once, so the selected day and the page agree even if midnight passes between the two
    // calls. A date the user picked earlier is replaced.
    const QDate today = QDate::currentDate();
    MonthCalendar1->setSelectedDate(today);
    // The page too: the user may have paged away from today's month.
    MonthCalendar1->setCurrentPage(today.year(), today.month());
}
