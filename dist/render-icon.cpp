// Renders the program's icon from its SVG source into the PNG sizes desktops ask for.
//   veltra-render-icon SOURCE.svg OUTPUT_DIR SIZE...   (writes OUTPUT_DIR/SIZExSIZE.png)

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Exit codes: 2 for bad arguments, 1 when reading or writing fails, 0 once the last size is saved.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: veltra-render-icon SOURCE.svg OUTPUT_DIR SIZE...\n");
        return 2;
    }
    // Set before the application object exists, since Qt chooses its platform plugin while
    // constructing it; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "veltra-render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    QDir().mkpath(out.path());
    for (int i = 3; i < argc; ++i) {
        // toInt gives 0 for text that is no number, so "abc" ends the run like "-16"; sizes before
        // it are already written.
        const int size = QByteArray(argv[i]).toInt();
        if (size <= 0)
            return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with uninitialised pixels.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // The painter must let go of the image before it is saved.
        painter.end();
        const QString file = out.filePath(QStringLiteral("%1x%1.png").arg(size));
        if (!image.save(file)) {
            std::fprintf(stderr, "veltra-render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
