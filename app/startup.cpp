#include "app/startup.h"

#include <QApplication>
#include <QFontDatabase>
#include <memory>

#include "app/locale.h"
#include "app/menuler.h"
#include "controls/forms.h"
#include "controls/guard.h"

using namespace Qt::StringLiterals;

void setUpApplication()
{
    setUpTurkish();
    QApplication::setApplicationName(u"Veltra"_s);
    QApplication::setOrganizationName(u"Veltra"_s);
    // The windows' pixel sizes are those of a small 8-point face with narrow digits.
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(u"Liberation Sans"_s))
        font.setFamily(u"Liberation Sans"_s);
    font.setPointSize(8);
    QApplication::setFont(font);
}

int runVeltra(bool runLoop, Forms** made)
{
    std::unique_ptr<Forms> forms;
    const bool started = guarded([&] {
        forms = std::make_unique<Forms>();
        forms->Menuler1->showMaximized();
    });
    if (!started)
        return 1; // a start that failed is not a success
    if (!runLoop) {
        if (made)
            *made = forms.release();
        return 0;
    }
    const int exitCode = QApplication::exec();
    forms.reset(); // windows and tables go; edits not stored are dropped
    return exitCode;
}
