// The bytes of a picture field as the picture box decodes them (graphic header, then a bitmap):
// any content shows as a picture or is refused as no picture.

#include "tests/fuzz/fuzz.h"

#include "controls/dbcontrols.h"

#include <QApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::makeApplication<QApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QPixmap picture =
        DBImage::pictureOf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!picture.isNull() && (picture.width() <= 0 || picture.height() <= 0))
        qFatal("a picture without a size");
    return 0;
}
