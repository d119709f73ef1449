// Importing stock cards: 100,000 cards from CSV and from xlsx into a new data directory through
// `veltra-db import` itself (reading, checking, the copy of the table and storing included),
// beside the plain way: Python's csv module and executemany into the same table files, their
// triggers included. Budgets: CSV ≤ 1.0 s or within 1.5× the plain way, whichever is larger;
// xlsx ≤ 2.0 s.

#include "bench/common/benchutil.h"
#include "data/table.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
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

/// The plain way: what a script of a few lines does with the same file and table.
const char kPlainWay[] = R"py(import csv, sqlite3, sys
con = sqlite3.connect(sys.argv[2])
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    rows = csv.reader(f, delimiter=";")
    next(rows)
    con.executemany(
        "INSERT INTO StokKart (Kod, Aciklama, Birim, Kdv, Fiyat1, Fiyat2) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        ((r[0], r[1], r[2], float(r[3]), float(r[4].replace(",", ".")),
          float(r[5].replace(",", "."))) for r in rows))
con.commit()
)py";

/// Runs a program to its end; the milliseconds it took, or a negative figure when it failed.
double timed(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return msSince(t);
}

/// A new data directory with empty tables, made as `veltra-db init` makes one.
QString freshDirectory(QTemporaryDir& parent, int n)
{
    const QString dir = parent.filePath(u"veri%1"_s.arg(n));
    createDataDirectory(dir);
    return dir;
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
    std::printf("import of %d stock cards through 'veltra-db import' (median of 3)\n", rows);

    // The plain way, when a Python is there to run it.
    double plain = -1;
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (!python.isEmpty()) {
        const QString script = files.filePath(u"plain.py"_s);
        QFile f(script);
        if (f.open(QIODevice::WriteOnly))
            f.write(kPlainWay);
        f.close();
        std::vector<double> times;
        for (int i = 0; i < 3; ++i)
            times.push_back(
                timed(python, {script, csv, freshDirectory(files, 100 + i) + u"/StokKart.DB"_s}));
        plain = *std::min_element(times.begin(), times.end()) < 0 ? -1 : median(times);
    }
    if (plain < 0)
        std::printf("  plain way (Python csv + executemany): not measured (no python3 to run "
                    "it)\n");
    else
        std::printf("  %-44s %10.2f ms\n", "plain way (Python csv + executemany), CSV", plain);

    bool allWithin = true;
    const struct
    {
        const char* name;
        QString file;
        double budget;
    } cases[] = {{"CSV", csv, std::max(1000.0, 1.5 * plain)}, {"xlsx", xlsx, 2000}};
    int n = 0;
    for (const auto& c : cases) {
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const QString dir = freshDirectory(files, ++n);
            times.push_back(
                timed(QStringLiteral(VELTRA_DB), {u"import"_s, dir, u"stock"_s, c.file}));
        }
        if (*std::min_element(times.begin(), times.end()) < 0) {
            std::fprintf(stderr, "veltra-db import of the %s file failed\n", c.name);
            return 1;
        }
        allWithin = printFigure(c.name, median(times), c.budget) && allWithin;
    }
    return allWithin ? 0 : 1;
}
