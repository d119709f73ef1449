// Takes the user guide's pictures of the program's real windows over the demo data, into the
// folder given, at build time.

#include "app/guidepictures.h"
#include "app/startup.h"
#include "controls/forms.h"
#include "data/backup.h"
#include "data/location.h"
#include "data/table.h"
#include "tools/demodata.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: veltra-guide-pictures FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    QTemporaryDir data;
    createDataDirectory(data.path());
    copyDefaultTemplates(data.path());
    fillDemoData(data.path());
    QDir::setCurrent(data.path());
    // The backups window shows copies of both kinds.
    const QDateTime now = QDateTime::currentDateTime();
    Backup::backUp(data.path(), now.addDays(-1), Backup::Kind::AtEnd, now);
    Backup::backUp(data.path(), now, Backup::Kind::ByCommand, now);
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    int made = 0;
    {
        Forms forms(data.path());
        made = int(takeGuidePictures(forms, folder).size());
    }
    if (made != guidePictureNames().size()) {
        std::fprintf(stderr, "veltra-guide-pictures: %d of %d pictures made\n", made,
                     int(guidePictureNames().size()));
        return 1;
    }
    return 0;
}
