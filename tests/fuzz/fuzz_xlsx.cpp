// Workbook bytes through the xlsx reader: any bytes are read or refused with a VeltraError,
// within the reader's limits (the fuzzer's memory limit stands for them).

#include "tests/fuzz/fuzz.h"

#include "data/errors.h"
#include "import/sheetfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {
QString g_path;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::makeApplication<QCoreApplication>(argc, argv);
    static QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("fuzz.xlsx"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(g_path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(Fuzz::bytes(data, size));
    }
    try {
        SheetFile::read(g_path);
    } catch (const VeltraError&) {
    }
    return 0;
}
