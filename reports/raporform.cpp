#include "reports/raporform.h"

using namespace Qt::StringLiterals;

TRaporForm1::TRaporForm1(Forms& forms, QWidget* parent)
    : Form(forms, parent)
{
    setObjectName(u"RaporForm1"_s);
    setWindowTitle(u"Rapor"_s);
    resize(640, 420);
    centre();
}
