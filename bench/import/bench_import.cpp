// Importing stock cards: 100,000 cards from CSV and from xlsx into an empty data directory,
// reading, checking and storing included. Budgets: CSV ≤ 1.5 s, xlsx ≤ 3 s.

#include "bench/common/benchutil.h"
#include "data/table.h"
#include "import/cardimport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace {

void makeCsv(const QString& path, int rows)
{
    // The leading bytes are the UTF-8 byte order mark. Semicolons part the fields because the
    // prices carry a decimal comma.
    QByteArray b = "\xEF\xBB\xBFStok Kodu;Açıklama;Birim;KDV;Fiyat 1;Fiyat 2\r\n";
    // Codes start at S1 and do not repeat, so the stored count can be compared with rows. Card
    // 1234 gets the prices 234,25 and 534,5.
    for (int i = 1; i <= rows; ++i)
        b += "S" + QByteArray::number(i) + ";Ürün açıklaması " + QByteArray::number(i) +
             ";Adet;18;" + QByteArray::number(i % 1000) + ",25;" + QByteArray::number(i % 700) +
             ",5\r\n";
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(b);
}

void makeXlsx(const QString& path, int rows)
{
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    lxw_worksheet* s = workbook_add_worksheet(book, nullptr);
    const char* heads[] = {"Stok Kodu", "Açıklama", "Birim", "KDV", "Fiyat 1", "Fiyat 2"};
    for (int c = 0; c < 6; ++c)
        worksheet_write_string(s, 0, lxw_col_t(c), heads[c], nullptr);
    // Row 0 holds the heads, so card i lands in row i. The values match the CSV, but KDV and the
    // prices are numeric cells: card 1234 gets 234.25 and 534.5. An xlsx sheet ends at 1,048,576
    // rows, heads included.
    for (int i = 1; i <= rows; ++i) {
        worksheet_write_string(s, lxw_row_t(i), 0, ("S" + QByteArray::number(i)).constData(),
                               nullptr);
        worksheet_write_string(s, lxw_row_t(i), 1,
                               ("Ürün açıklaması " + QByteArray::number(i)).constData(), nullptr);
        worksheet_write_string(s, lxw_row_t(i), 2, "Adet", nullptr);
        worksheet_write_number(s, lxw_row_t(i), 3, 18, nullptr);
        worksheet_write_number(s, lxw_row_t(i), 4, (i % 1000) + 0.25, nullptr);
        worksheet_write_number(s, lxw_row_t(i), 5, (i % 700) + 0.5, nullptr);
    }
    // Closing completes the file and frees the workbook with its sheet, so neither pointer may be
    // used afterwards.
    workbook_close(book);
}

double importOnce(const QString& file, int rows)
{
    // A new directory for each call, so no run meets the cards of the one before. The clock starts
    // after it is set up.
    QTemporaryDir dir;
    createDataDirectory(dir.path());
    QElapsedTimer t;
    t.start();
    const SheetData sheet = SheetFile::read(file);
    if (qEnvironmentVariableIsSet("BENCH_PHASES"))
        std::printf("    read %.0f ms\n", msSince(t));
    // The columns are matched from the sheet's first row; value(0) gives an empty row if there is
    // none.
    const CardImport::Result r =
        CardImport::run(dir.path(), CardImport::Kind::Stock, sheet,
                        CardImport::autoMapping(CardImport::Kind::Stock, sheet.rows.value(0)), {});
    const double ms = msSince(t);
    // A wrong count is reported on stderr only; the time still enters the median.
    if (r.added != rows)
        std::fprintf(stderr, "import stored %d of %d cards\n", r.added, rows);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = int(argumentValue(app.arguments(), u"--rows"_s, 100000));
    QTemporaryDir files;
    const QString csv = files.filePath(u"stok.csv"_s);
    const QString xlsx = files.filePath(u"stok.xlsx"_s);
    makeCsv(csv, rows);
    makeXlsx(xlsx, rows);
    // QFile::copy neither creates /tmp/x nor replaces a file already there.
    if (qEnvironmentVariableIsSet("BENCH_KEEP")) {
        QFile::copy(csv, u"/tmp/x/stok.csv"_s);
        QFile::copy(xlsx, u"/tmp/x/stok.xlsx"_s);
    }
    std::printf("import of %d stock cards (median of 3)\n", rows);
    const struct
    {
        const char* name;
        QString file;
        double budget;
    } cases[] = {{"CSV", csv, 1500}, {"xlsx", xlsx, 3000}};
    for (const auto& c : cases) {
        std::vector<double> times;
        for (int i = 0; i < 3; ++i)
            times.push_back(importOnce(c.file, rows));
        printFigure(c.name, median(times), c.budget);
    }
    return 0;
}
