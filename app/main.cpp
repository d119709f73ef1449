/*
 * Creates the application, names it for QSettings and returns runVeltra's result as exit code.
 */
#include <QApplication>

#include "app/startup.h"

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Veltra"_s);
    QApplication::setOrganizationName(u"Veltra"_s);
    return runVeltra();
}
