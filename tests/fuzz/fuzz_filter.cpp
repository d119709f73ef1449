// The filter text of a cursor: any text is refused with an EngineError or filters the records.

#include "tests/fuzz/fuzz.h"

#include "data/errors.h"
#include "data/table.h"

#include <QTemporaryDir>

namespace {
Table* g_table = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::makeApplication<QGuiApplication>(argc, argv);
    static QTemporaryDir dir;
    createDataDirectory(dir.path());
    // Never destroyed, like the application: the store's registry may go first at exit.
    Table& table = *new Table;
    table.setDatabaseName(dir.path());
    table.setTableName(QStringLiteral("StokKart.db"));
    table.setFilterOptions(Table::foCaseInsensitive);
    table.Open();
    // A few records for the filter to pass or hold back, quotes and letter case included.
    const char16_t* const codes[] = {u"ABC", u"abd", u"O'Neil", u"İĞÜŞ", u"*", u""};
    for (const char16_t* code : codes) {
        table.Append();
        table.FieldByName(QStringLiteral("Kod"))->setAsString(QString::fromUtf16(code));
        table.FieldByName(QStringLiteral("Aciklama"))->setAsString(QString::fromUtf16(code));
        table.Post();
    }
    g_table = &table;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    try {
        g_table->setFilter(text);
        g_table->setFiltered(true);
        int seen = 0;
        for (g_table->First(); !g_table->Eof() && seen < 100; g_table->Next())
            ++seen;
        if (seen > g_table->RecordCount())
            qFatal("the filter walk saw more records than the cursor counts");
    } catch (const VeltraError&) {
    }
    g_table->setFiltered(false);
    g_table->setFilter(QString());
    return 0;
}
