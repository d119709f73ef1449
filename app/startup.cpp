#include "app/startup.h"

#include <QApplication>
#include <memory>

#include "app/menuler.h"
#include "controls/forms.h"
#include "controls/guard.h"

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
