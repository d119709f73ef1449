#pragma once

#include "controls/form.h"

class QLabel;
class QPixmap;

/// The picture viewer: shows a copy of a card's picture at its own size. It keeps the copy,
/// not a link to the card, so it stays as it is while the card cursor moves on.
class TResim1 final : public Form
{
    Q_OBJECT

public:
    explicit TResim1(Forms& forms, QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;

    /// Puts a copy of the picture into Image1, which takes the picture's size; an empty picture
    /// leaves Image1 empty at the size it had.
    void setPicture(const QPixmap& picture);

    /// Fits the client area to the image control.
    void FormActivate() override;
    /// Loading progress of Image1's picture: the caption becomes the percentage done.
    void Image1Progress(int percentDone);
};
