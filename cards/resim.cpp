/*
 * Shows one picture in a label that takes the picture's size. setPicture changes the label alone;
 * FormActivate then fits the window to it, so the picture has to be set before the window is
 * activated.
 */
#include "cards/resim.h"

#include <QLabel>
#include <QPixmap>

#include "controls/shortcuts.h"

using namespace Qt::StringLiterals;

TResim1::TResim1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"Resim1"_s);
    setWindowTitle(u"Resim1"_s);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    Image1 = new QLabel(this);
    Image1->setObjectName(u"Image1"_s);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setGeometry(0, 0, 81, 65);
    resize(Image1->size());
    new ShortcutTable(this, {Shortcut{{QKeySequence(Qt::CTRL | Qt::Key_W)},
                                      u"Kapat"_s,
                                      [this] { close(); },
                                      nullptr,
                                      nullptr}});
    centre();
}

void TResim1::setPicture(const QPixmap& picture)
{
    // Qt decodes a picture in one go and reports no progress, so the caption stays as it is.
    if (picture.isNull()) {
        Image1->clear();
        return;
    }
    Image1->setPixmap(picture);
    Image1->resize(picture.size());
}

void TResim1::FormActivate()
{
    resize(Image1->width(), Image1->height());
}

void TResim1::Image1Progress(int percentDone)
{
    // Values outside 0 to 100 are pulled to the nearer end: 130 shows as "100". Nothing here puts
    // the old caption back afterwards.
    setWindowTitle(QString::number(qBound(0, percentDone, 100)));
}
