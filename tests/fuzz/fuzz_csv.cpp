// CSV bytes through the reader and the card check: any bytes are read or refused with a
// VeltraError, and the rows read check as cards without a crash.

#include "tests/fuzz/fuzz.h"

#include "data/errors.h"
#include "import/cardimport.h"
#include "import/sheetfile.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::makeApplication<QCoreApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        SheetData sheet = SheetFile::readCsv(Fuzz::bytes(data, size), QStringLiteral("fuzz.csv"));
        CardImport::findHeadings(CardImport::Kind::Stock, sheet);
        if (!sheet.rows.isEmpty())
            CardImport::autoMapping(CardImport::Kind::Stock, sheet.rows.first());
        for (const QStringList& row : sheet.rows) {
            for (const QString& cell : row) {
                double v = 0;
                SheetFile::parseNumber(cell, sheet.decimalComma, &v);
            }
        }
    } catch (const VeltraError&) {
    }
    return 0;
}
