#include "cards/resim.h"

#include <QLabel>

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
    centre();
}

void TResim1::FormActivate()
{
    resize(Image1->width(), Image1->height());
}
