#pragma once

#include "controls/form.h"

class QCalendarWidget;

/// A plain month calendar; it returns to today each time it is activated.
class TTakvim1 final : public Form
{
    Q_OBJECT

public:
    explicit TTakvim1(Forms& forms, QWidget* parent = nullptr);

    QCalendarWidget* MonthCalendar1 = nullptr;

    void FormActivate() override;
};
