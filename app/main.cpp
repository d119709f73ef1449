#include <QApplication>

#include "app/commandline.h"
#include "app/startup.h"

int main(int argc, char* argv[])
{
    // Answered before the application object exists: it would open the display.
    if (const std::optional<int> done = answerCommandLine(argc, argv))
        return *done;
    QApplication app(argc, argv);
    setUpApplication();
    return runVeltra();
}
