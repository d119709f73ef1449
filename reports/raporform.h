#pragma once

#include "controls/form.h"

/// The outstanding balances window: the invoices on which money is still owed.
class TRaporForm1 final : public Form
{
    Q_OBJECT

public:
    explicit TRaporForm1(Forms& forms, QWidget* parent = nullptr);
};
