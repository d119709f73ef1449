#pragma once

#include "controls/form.h"

class QLabel;

/// The picture viewer: shows a copy of a card's picture at its own size.
class TResim1 final : public Form
{
    Q_OBJECT

public:
    explicit TResim1(Forms& forms, QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;

    /// Fits the client area to the image control.
    void FormActivate() override;
};
