#pragma once

#include <QPushButton>

#include "controls/form.h"

/// The about box: the program picture, name and version.
class TAboutBox final : public Form
{
    Q_OBJECT

public:
    explicit TAboutBox(Forms& forms, QWidget* parent = nullptr);
    QPushButton* OKButton = nullptr;

protected:
    /// Enter presses the default button wherever the focus is.
    void keyPressEvent(QKeyEvent* event) override;
};
