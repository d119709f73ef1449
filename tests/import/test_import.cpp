// Bringing cards in from CSV and xlsx, and writing them out again.

#include "cards/importwizard.h"
#include "cards/stokkart.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/schema.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "import/cardimport.h"
#include "tests/fixture/fixture.h"
#include "tools/demodata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <xlsxwriter.h>
#include <zip.h>

using namespace Qt::StringLiterals;
using CardImport::Kind;

namespace {

/// The rows of a table as text, in store order, for comparing whole tables.
QStringList dump(const QString& dir, const QString& file, const QString& table,
                 const QString& columns)
{
    // The store is read here through SQLite itself, not through Table, so a comparison sees what
    // is on disk and not what a cursor makes of it. A file that cannot be opened gives the single
    // row "cannot open", which shows up in the failed comparison instead of passing for an empty
    // table.
    sqlite3* db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QDir(dir).filePath(file).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK)
        return {u"cannot open"_s};
    sqlite3_stmt* s = nullptr;
    // The column list goes into the statement as it stands, so a caller may pass an expression as
    // well as names: aTextOverACellsLimitIsSaidNotCut() asks for length(Adres). Ordering by rowid
    // lets two stores that were filled in the same order compare row by row.
    const QByteArray sql =
        (u"SELECT "_s + columns + u" FROM "_s + table + u" ORDER BY rowid"_s).toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
    // SQLite leaves s null when the statement does not prepare, so a mistyped table or column
    // gives an empty list, the same as a table without rows. Check the names first when a test
    // expects an empty result.
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
            // The type is asked of the value, not of the column, so text and number stay apart:
            // the text 8 dumps as "8" in quotes and the number as 8. NULL becomes ∅ and an empty
            // text a pair of quotes. Seventeen digits tell two different doubles apart, which is
            // why 1234.56 appears in expected rows as 1234.5599999999999.
            const int type = sqlite3_column_type(s, i);
            if (type == SQLITE_NULL)
                cells << u"∅"_s;
            else if (type == SQLITE_TEXT)
                cells << u'"' +
                             QString::fromUtf8(
                                 reinterpret_cast<const char*>(sqlite3_column_text(s, i))) +
                             u'"';
            else
                cells << QString::number(sqlite3_column_double(s, i), 'g', 17);
        }
        rows << cells.join(u'|');
    }
    // The statement goes first, because sqlite3_close() refuses to close a connection that still
    // has one.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// The two round-trip tests compare just these columns. A card field that is added to the store is
// not covered by them until it is named here.
const QString kStockColumns = u"Kod, Aciklama, Birim, Kdv, Onay, OzelKod, Fiyat1, Fiyat2, "
                              u"Fiyat3, Min, Max"_s;
// Telefon, Vno and FiyatTipi are here as well as the long texts, so a lost blank, a lost zero or a
// null turned into an empty text makes the round trip fail.
const QString kCustomerColumns =
    u"Kod, Unvan, Yetkili, Adres, Telefon, Vdairesi, Vno, FiyatTipi, Risk"_s;

// A short view of the stock cards for tests that write their expected rows out by hand. The order
// of the columns is the order in those literals: "A1"|"Elma"|"Kg"|18|∅ is Kod, Aciklama, Birim,
// Kdv and a Fiyat1 that was not given.
QStringList stock(const QString& dir)
{
    return dump(dir, u"StokKart.DB"_s, u"StokKart"_s, u"Kod, Aciklama, Birim, Kdv, Fiyat1"_s);
}

// Opening for writing truncates, so a test can reuse one path for its next file. The QFile closes
// as the function returns, and the bytes are then on disk for the reader. A failed QVERIFY leaves
// this helper but not the test that called it; the failure is still recorded.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The caller owns the cursor, and it stays open as long as the pointer lives. The tests hold it in
// an inner block so that it is gone before exportCards() reads the same directory.
std::unique_ptr<Table> cursorOn(const QString& dir, const QString& file)
{
    auto t = std::make_unique<Table>();
    t->setDatabaseName(dir);
    t->setTableName(file);
    t->Open();
    return t;
}

// Imports a file whose headings stand in its first row; a file with a title above them needs
// findHeadings() first, as cellsAsTheFileMeansThem() does. rows.value(0) gives an empty heading
// list for a sheet without rows, where first() would assert.
CardImport::Result importFile(const QString& dir, Kind kind, const QString& file,
                              const CardImport::Options& options = {})
{
    const SheetData sheet = SheetFile::read(file);
    return CardImport::run(dir, kind, sheet, CardImport::autoMapping(kind, sheet.rows.value(0)),
                           options);
}

// One "row: reason" to a line, so a test compares the whole list with one literal and a problem
// nobody expected is printed in full. The row is the file's own, with the first line as 1.
QString problems(const CardImport::Result& r)
{
    QStringList out;
    for (const CardImport::Problem& p : r.problems)
        out << QString::number(p.row) + u": "_s + p.reason;
    return out.join(u'\n');
}

/// An xlsx written member by member, for sheets no writer library makes.
void writeZip(const QString& path, const QList<QPair<const char*, QByteArray>>& members)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(z);
    for (const auto& [name, bytes] : members) {
        // The last argument of zip_source_buffer() hands the copy to libzip, which releases it
        // with free(), so it has to come from malloc(). libzip reads the buffer when the archive
        // is closed, long after this turn of the loop, so pointing it at the caller's bytes would
        // tie it to their lifetime.
        char* copy = static_cast<char*>(malloc(size_t(bytes.size())));
        memcpy(copy, bytes.constData(), size_t(bytes.size()));
        zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(bytes.size()), 1);
        QVERIFY(zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8) >= 0);
    }
    // The archive reaches the disk here; until zip_close() succeeds there is no new file to read.
    QCOMPARE(zip_close(z), 0);
}

/// One cell of a test workbook: a text, or a number shown through a format.
struct Cell
{
    // The kind says how the number is shown, while the number stays what the workbook stores:
    // Percent holds 0.2 for 20%, Padded holds 37 for 000037, and Date holds a count of days, 46377
    // for 21.12.2026.
    enum Kind { Text, Number, Percent, Padded, Date };
    Kind kind = Text;
    QString text;
    double number = 0;
};
using Rows = QList<QList<Cell>>;

Cell text(const QString& t)
{
    return {Cell::Text, t, 0};
}
// The kind defaults to a plain number, so number(8) is a cell without a format and number(0.2,
// Cell::Percent) the same sort of cell with one.
Cell number(double v, Cell::Kind kind = Cell::Number)
{
    return {kind, QString(), v};
}

/// The stock list a shop keeps: a title above the headings, a VAT cell formatted as percent,
/// a code formatted "000000", blanks around texts, a date; and its customers with a title
/// longer than the card keeps.
const QList<QPair<QString, Rows>>& shopWorkbook()
{
    // Both writers are given this one book, so the expected cards in
    // cellsAsTheFileMeansThem_data() hold for either. The title and the blank row put the headings
    // of Stok on row 3, which that test checks. "000608 " with its blank has to meet the card
    // 000608 that the test stores beforehand.
    static const QList<QPair<QString, Rows>> book = {
        {u"Stok"_s,
         {{text(u"Stok Listesi 2027"_s)},
          {},
          {text(u"Stok Kodu"_s), text(u"Açıklama"_s), text(u"KDV"_s), text(u"Özel Kod"_s)},
          {text(u"P1"_s), text(u"Yüzde"_s), number(0.2, Cell::Percent)},
          {number(37, Cell::Padded), text(u"Sıfırlı kod"_s), number(8)},
          {text(u"000608 "_s), text(u" Boşluklu "_s), number(0.18, Cell::Percent)},
          {text(u"T1"_s), text(u"Tarihli"_s), number(1), number(46377, Cell::Date)}}},
        {u"Cari"_s,
         {{text(u"Kod"_s), text(u"Ünvan"_s)},
          {text(u"C1"_s),
           text(u"Anadolu Yapı Malzemeleri İnşaat Taahhüt Mühendislik Mimarlık Nakliyat Turizm "
                u"Gıda Sanayi ve Ticaret Limited Şirketi"_s)}}}};
    return book;
}

// The characters toHtmlEscaped() replaces become &amp;, &lt;, &gt; and &quot;, which XML defines
// by itself, so the result needs no declarations.
QString xmlEscaped(const QString& t)
{
    return t.toHtmlEscaped();
}

/// The workbook as LibreOffice's flat XML, to be converted by it.
QByteArray flatSpreadsheet(const QList<QPair<QString, Rows>>& book)
{
    // The styles pct, pad and day point at the number formats N1 to N3, and the cells below name a
    // style for a percentage, a padded number or a date. A new format needs its number style, its
    // cell style and a case in the switch.
    QString x = uR"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:percentage-style style:name="N1"><number:number number:decimal-places="0"
 number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>
<number:number-style style:name="N2"><number:number number:decimal-places="0"
 number:min-integer-digits="6"/></number:number-style>
<number:date-style style:name="N3"><number:day number:style="long"/><number:text>.</number:text>
<number:month number:style="long"/><number:text>.</number:text><number:year
 number:style="long"/></number:date-style>
<style:style style:name="pct" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="pad" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="day" style:family="table-cell" style:data-style-name="N3"/>
</office:automatic-styles><office:body><office:spreadsheet>)"_s;
    for (const auto& [name, rows] : book) {
        x += u"<table:table table:name=\""_s + name + u"\">"_s;
        for (const QList<Cell>& row : rows) {
            x += u"<table:table-row>"_s;
            // An empty row still gets one cell and so keeps its place; without the second row of
            // Stok the headings would not stand on row 3.
            if (row.isEmpty())
                x += u"<table:table-cell/>"_s;
            for (const Cell& c : row) {
                // Seventeen digits read back to the same double, and QString::number() writes a
                // point whatever the locale, as the attribute needs.
                const QString v = QString::number(c.number, 'g', 17);
                switch (c.kind) {
                case Cell::Text: {
                    // Leading and trailing blanks are kept only as <text:s/>.
                    QString t = xmlEscaped(c.text);
                    // The blanks are replaced after the escaping. The other way round, the
                    // brackets of <text:s/> would be escaped too and land in the cell as text.
                    t.replace(u' ', u"<text:s/>"_s);
                    x += u"<table:table-cell office:value-type=\"string\"><text:p>"_s + t +
                         u"</text:p></table:table-cell>"_s;
                    break;
                }
                case Cell::Number:
                    x += u"<table:table-cell office:value-type=\"float\" office:value=\""_s + v +
                         u"\"/>"_s;
                    break;
                case Cell::Percent:
                    x += u"<table:table-cell table:style-name=\"pct\" "
                         u"office:value-type=\"percentage\" office:value=\""_s +
                         v + u"\"/>"_s;
                    break;
                case Cell::Padded:
                    x += u"<table:table-cell table:style-name=\"pad\" "
                         u"office:value-type=\"float\" office:value=\""_s +
                         v + u"\"/>"_s;
                    break;
                // A date is written as a day and not as a number, so the serial is turned back by
                // counting from 30 December 1899: 46377 days on is 2026-12-21. The writer through
                // libxlsxwriter stores 46377 itself under a date format, and both must import as
                // 21.12.2026.
                case Cell::Date:
                    x += u"<table:table-cell table:style-name=\"day\" "
                         u"office:value-type=\"date\" office:date-value=\""_s +
                         QDate(1899, 12, 30).addDays(qint64(c.number)).toString(Qt::ISODate) +
                         u"\"/>"_s;
                    break;
                }
            }
            x += u"</table:table-row>"_s;
        }
        x += u"</table:table>"_s;
    }
    x += u"</office:spreadsheet></office:body></office:document>"_s;
    return x.toUtf8();
}

/// Writes the workbook with LibreOffice (its own xlsx); empty when it could not.
QString writtenByLibreOffice(const QString& folder)
{
    // The converter keeps the base name and changes the ending, so lo.fods comes out as lo.xlsx in
    // the same folder. The function returns an empty path on failure, which the test tells apart
    // from a writer that is not installed.
    const QString source = QDir(folder).filePath(u"lo.fods"_s);
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly) || f.write(flatSpreadsheet(shopWorkbook())) < 0)
        return {};
    // The bytes are flushed before soffice opens the file; an open QFile could still hold the end
    // of it in its buffer.
    f.close();
    QProcess soffice;
    // A profile of its own: other runs of the suite may convert at the same time.
    soffice.start(u"soffice"_s,
                  {u"-env:UserInstallation=file://"_s + folder + u"/profile"_s, u"--headless"_s,
                   u"--convert-to"_s, u"xlsx"_s, u"--outdir"_s, folder, source});
    // waitForFinished() is false both for a program that did not start and for one still running
    // after three minutes.
    if (!soffice.waitForFinished(180000) || soffice.exitCode() != 0)
        return {};
    const QString out = QDir(folder).filePath(u"lo.xlsx"_s);
    // The exit code alone is not taken as success: the workbook has to be there as well.
    return QFileInfo::exists(out) ? out : QString();
}

// Writes the same book through libxlsxwriter, with each kind of cell as a number under its own
// format string. It returns the path, or an empty one when the workbook could not be closed, in
// the same way as writtenByLibreOffice().
QString writtenByXlsxWriter(const QString& folder)
{
    const QString path = QDir(folder).filePath(u"lxw.xlsx"_s);
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    lxw_format* percent = workbook_add_format(book);
    format_set_num_format(percent, "0%");
    lxw_format* padded = workbook_add_format(book);
    format_set_num_format(padded, "000000");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    for (const auto& [name, rows] : shopWorkbook()) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, name.toUtf8().constData());
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows.at(r).size(); ++c) {
                const Cell& cell = rows.at(r).at(c);
                const auto row = lxw_row_t(r);
                const auto col = lxw_col_t(c);
                // Text goes in as a string, so "000608 " keeps its zeros and its blank. The other
                // kinds go in as bare numbers and differ just by format: 0.2 under "0%", 37 under
                // "000000". A null format leaves a plain number unformatted.
                if (cell.kind == Cell::Text)
                    worksheet_write_string(sheet, row, col, cell.text.toUtf8().constData(),
                                           nullptr);
                else
                    worksheet_write_number(sheet, row, col, cell.number,
                                           cell.kind == Cell::Percent  ? percent
                                           : cell.kind == Cell::Padded ? padded
                                           : cell.kind == Cell::Date   ? date
                                                                       : nullptr);
            }
        }
    }
    // Closing writes the file and frees the workbook with its sheets and formats, so none of these
    // pointers may be used after it.
    return workbook_close(book) == LXW_NO_ERROR ? path : QString();
}

} // namespace

// Most cases build a file, let SheetFile read it into a SheetData, let CardImport map and store
// the rows, and compare the store through dump(). Qt Test runs initTestCase() once before the
// others and runs a slot once for each row its namesake ending in _data adds. The cases work in
// temporary directories of their own and share just the two workbooks made at the start.
class TestImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_books;
    // A writer that is missing from the hash is not installed, and its rows are skipped. A writer
    // that is present with an empty path failed to write, and its rows fail.
    QHash<QString, QString> m_written; ///< writer -> workbook

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points Qt's settings and data locations at separate test directories, so that
        // the run does not mix with the user's own. It comes before the first thing that may ask
        // for such a location.
        QStandardPaths::setTestModeEnabled(true);
        // The workbooks are made once, since starting LibreOffice is slow and the test rows just
        // read them. A missing soffice leaves its rows to be skipped on a developer's machine, but
        // it is a failure where CI is "true", so a build server cannot pass without having run
        // them.
        m_written.insert(u"libxlsxwriter"_s, writtenByXlsxWriter(m_books.path()));
        if (!QStandardPaths::findExecutable(u"soffice"_s).isEmpty())
            m_written.insert(u"LibreOffice"_s, writtenByLibreOffice(m_books.path()));
        else if (qEnvironmentVariable("CI") == u"true"_s)
            QFAIL("soffice is missing: scripts/deps.sh --tests installs it");
    }

    /// What a cell means is what is stored, whichever program wrote the workbook.
    void cellsAsTheFileMeansThem_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("cutLong");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("stored"); ///< the card, or "!" and the row's problem
        // Rows are added for both writers even if one is not installed, so the skipped ones are
        // named in the output. The expected text has the form dump() gives: for Stok that is code,
        // description, VAT and OzelKod, with 0.2 shown as 20% expected as 20.
        for (const QString& writer : {u"LibreOffice"_s, u"libxlsxwriter"_s}) {
            // The writer's name goes in front because the same case is added twice and a row's
            // name has to tell them apart. The lambda returns the address of the row, as a lambda
            // without a declared type would return a copy of a reference.
            auto row = [&](const char* name) {
                return &QTest::newRow(qPrintable(writer + u": "_s + QLatin1StringView(name)));
            };
            *row("percent") << writer << u"Stok"_s << false << u"P1"_s
                            << u"\"P1\"|\"Yüzde\"|20|∅"_s;
            *row("zero-padded code") << writer << u"Stok"_s << false << u"000037"_s
                                     << u"\"000037\"|\"Sıfırlı kod\"|8|∅"_s;
            *row("blanks around, same code")
                << writer << u"Stok"_s << false << u"000608"_s << u"\"000608\"|\"Boşluklu\"|18|∅"_s;
            *row("date") << writer << u"Stok"_s << false << u"T1"_s
                         << u"\"T1\"|\"Tarihli\"|1|\"21.12.2026\""_s;
            *row("long title") << writer << u"Cari"_s << false << u"C1"_s
                               << u"!2: Ünvan: en çok 100 karakter olabilir (115 karakter)"_s;
            *row("long title cut")
                << writer << u"Cari"_s << true << u"C1"_s
                << u"\"C1\"|\"Anadolu Yapı Malzemeleri İnşaat Taahhüt Mühendislik Mimarlık "
                   u"Nakliyat Turizm Gıda Sanayi ve Ticaret\""_s;
        }
    }
    void cellsAsTheFileMeansThem()
    {
        QFETCH(QString, writer);
        QFETCH(QString, sheet);
        QFETCH(bool, cutLong);
        QFETCH(QString, code);
        QFETCH(QString, stored);
        if (!m_written.contains(writer))
            QSKIP("soffice is not installed");
        // An empty path is the sign of a failed writer, so this stops with the writer's name
        // before the reader is given no file at all.
        QVERIFY2(!m_written.value(writer).isEmpty(), qPrintable(writer + u" wrote nothing"_s));
        AppFixture f(false);
        const Kind kind = sheet == u"Stok"_s ? Kind::Stock : Kind::Customers;
        // A card of the list is there already, its code without the file's blanks.
        write(f.path(u"eski.csv"_s), "Kod;Açıklama\n000608;Eski\n");
        // The card 000608 is stored first, with the title "Eski". The workbook's "000608 " must
        // then update it, which the one expected row for that code proves: a second card or the
        // old title would both fail. For the customers' sheet this stock card plays no part.
        QVERIFY(importFile(f.dir(), Kind::Stock, f.path(u"eski.csv"_s)).stored);

        SheetData data = SheetFile::readXlsx(m_written.value(writer), sheet);
        // findHeadings() works on the sheet in place and drops what stands above the headings, so
        // data.rows.first() is the heading row only after this call. The mapping further down
        // depends on that order. The kept line numbers still count as the file does: 3 for Stok, 1
        // for Cari.
        CardImport::findHeadings(kind, data);
        QCOMPARE(data.lineNumbers.value(0), kind == Kind::Stock ? 3 : 1);
        CardImport::Options options;
        options.updateExisting = true;
        options.cutLong = cutLong;
        const CardImport::Result r = CardImport::run(
            f.dir(), kind, data, CardImport::autoMapping(kind, data.rows.first()), options);
        // A leading "!" marks a row whose import has to be refused, and the rest is the exact list
        // of problems. The long customer title sits on row 2 and has 115 characters where 100 are
        // allowed.
        if (stored.startsWith(u'!')) {
            QCOMPARE(problems(r), stored.mid(1));
            QVERIFY(!r.stored);
            return;
        }
        QVERIFY2(r.problems.isEmpty(), qPrintable(problems(r)));
        const QStringList cards =
            kind == Kind::Stock
                ? dump(f.dir(), u"StokKart.DB"_s, u"StokKart"_s, u"Kod, Aciklama, Kdv, OzelKod"_s)
                : dump(f.dir(), u"CariKart.db"_s, u"CariKart"_s, u"Kod, Unvan"_s);
        // The code is compared with both its quotes, so "P1" would not match a code that merely
        // begins with P1. Comparing the whole list with one entry also catches a card stored
        // twice.
        QStringList withCode;
        for (const QString& card : cards) {
            if (card.startsWith(u'"' + code + u'"'))
                withCode << card;
        }
        QCOMPARE(withCode, QStringList{stored});
        // The one shortened text is the title: its first 99 characters end with "Ticaret", and the
        // next word, "Limited", would pass 100, so the cut falls between the two words.
        QCOMPARE(r.shortened.size(), cutLong ? 1 : 0);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decimalComma");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // The first four rows set decimalComma against the text. "12,5" can be read in one way
        // only, and where both signs occur the last one is the decimal sign, so the flag must not
        // change the result.
        QTest::newRow("comma") << u"12,5"_s << false << true << 12.5;
        QTest::newRow("point") << u"12.5"_s << true << true << 12.5;
        QTest::newRow("tr thousands") << u"1.234.567,89"_s << false << true << 1234567.89;
        QTest::newRow("en thousands") << u"1,234,567.89"_s << true << true << 1234567.89;
        // One sign followed by exactly three digits can be read both ways, and here the flag
        // decides: "1.234" is 1234 where a comma is the decimal sign and 1.234 where a point is.
        QTest::newRow("ambiguous, tr") << u"1.234"_s << true << true << 1234.0;
        QTest::newRow("ambiguous, en") << u"1.234"_s << false << true << 1.234;
        QTest::newRow("blanks and sign") << u" -1 234,50 "_s << true << true << -1234.5;
        // The groups between the points have two digits and one digit, not three, so the text is
        // refused instead of being read as 1234.5 with the points dropped.
        QTest::newRow("bad grouping") << u"1.23.4,5"_s << false << false << 0.0;
        QTest::newRow("text") << u"abc"_s << false << false << 0.0;
        // The comma stands twice, so it cannot be the decimal sign, and what follows it is no
        // group of three digits either.
        QTest::newRow("two decimals") << u"1,2,3"_s << true << false << 0.0;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, decimalComma);
        QFETCH(bool, ok);
        QFETCH(double, value);
        double v = 0;
        // The value is looked at just for texts that are taken, so a refused one says nothing
        // about v. QCOMPARE on doubles allows for rounding in the last digits, so this is not a
        // bit-for-bit comparison.
        QCOMPARE(SheetFile::parseNumber(text, decimalComma, &v), ok);
        if (ok)
            QCOMPARE(v, value);
    }

    void headings()
    {
        // Headings match without regard to letter case, repeated blanks or an underscore in place
        // of a blank. "Not" is no field of the card and gives an empty entry. The second "Unvan"
        // does too, because the first column has already taken that field and two columns must not
        // fill one.
        const QStringList m = CardImport::autoMapping(
            Kind::Customers,
            {u"ÜNVAN"_s, u"vergi  no"_s, u"Vergi_Dairesi"_s, u"KOD"_s, u"Not"_s, u"Unvan"_s});
        QCOMPARE(
            m, (QStringList{u"Unvan"_s, u"Vno"_s, u"Vdairesi"_s, u"Kod"_s, QString(), QString()}));
        // "Stok Kodu" stands for Kod as well as "Kod" does, and a bare "Fiyat" goes to the first
        // price, Fiyat1.
        QCOMPARE(CardImport::autoMapping(Kind::Stock, {u"Stok Kodu"_s, u"Açıklama"_s, u"KDV"_s,
                                                       u"Fiyat"_s, u"Birim"_s}),
                 (QStringList{u"Kod"_s, u"Aciklama"_s, u"Kdv"_s, u"Fiyat1"_s, u"Birim"_s}));
    }

    void csvFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The two cards carry what tends to break a CSV reader: quotes inside an unquoted field, a
        // quoted field with a line break and a separator in it, CRLF line ends, and a price with
        // both a thousands point and a decimal comma. The other variants are derived from this
        // text, except the one with commas.
        const QString text = u"Stok Kodu;Açıklama;Birim;KDV;Fiyat\r\n"
                             u"Ş01;Çay Şekeri \"Özel\";Kg;8;1.234,50\r\n"
                             u"ı02;\"İki\r\nsatır; bir alan\";Adet;18;2,5\r\n"_s;
        // The letters outside ASCII are mapped by hand to their windows-1254 bytes, and the rest
        // are narrowed to a char. A new letter in the text needs its own case: Ğ is U+011E and
        // would be narrowed to the control byte 1E.
        const QByteArray cp1254 = [&] {
            QByteArray b;
            for (QChar c : text) {
                switch (c.unicode()) {
                case 0x015E:
                    b += '\xDE';
                    break; // Ş
                case 0x00C7:
                    b += '\xC7';
                    break; // Ç
                case 0x015F:
                    b += '\xFE';
                    break; // ş
                case 0x00D6:
                    b += '\xD6';
                    break; // Ö
                case 0x0131:
                    b += '\xFD';
                    break; // ı
                case 0x0130:
                    b += '\xDD';
                    break; // İ
                case 0x00E7:
                    b += '\xE7';
                    break; // ç
                default:
                    b += char(c.unicode());
                }
            }
            return b;
        }();
        QTest::newRow("utf-8 ;") << text.toUtf8();
        // The three bytes of the mark must not become part of the first heading; "Stok Kodu" would
        // then match no field and the cards would have no code.
        QTest::newRow("utf-8 bom ;") << "\xEF\xBB\xBF" + text.toUtf8();
        QTest::newRow("windows-1254 ;") << cp1254;
        QString tab = text;
        // The semicolon inside the quoted field becomes a comma before the other semicolons become
        // tabs. In the other order that field would get a tab and the variant would no longer hold
        // a foreign separator.
        tab.replace(u"satır; bir"_s, u"satır, bir"_s).replace(u';', u'\t');
        QTest::newRow("utf-8 tab") << tab.toUtf8();
        // Here the separator is the comma, so the price in English form, 1,234.50, needs its
        // quotes, the inner quotes are doubled, and the lines end in a bare line feed. The stored
        // cards must be the same as from the Turkish form.
        QString comma = u"Stok Kodu,Açıklama,Birim,KDV,Fiyat\n"
                        u"Ş01,\"Çay Şekeri \"\"Özel\"\"\",Kg,8,\"1,234.50\"\n"
                        u"ı02,\"İki\nsatır; bir alan\",Adet,18,2.5\n"_s;
        QTest::newRow("utf-8 ,") << comma.toUtf8();
    }
    void csvFiles()
    {
        QFETCH(QByteArray, bytes);
        AppFixture f(false);
        const QString file = f.path(u"kartlar.csv"_s);
        write(file, bytes);
        const CardImport::Result r = importFile(f.dir(), Kind::Stock, file);
        QVERIFY2(r.problems.isEmpty(), qPrintable(problems(r)));
        QVERIFY(r.stored);
        QCOMPARE(r.added, 2);
        const QStringList rows = stock(f.dir());
        QCOMPARE(rows.size(), 2);
        // Doubled or bare, the quotes around Özel arrive as one pair, inside the pair dump() adds.
        // 1.234,50 and 1,234.50 both give 1234.5.
        QCOMPARE(rows.at(0), u"\"Ş01\"|\"Çay Şekeri \"Özel\"\"|\"Kg\"|8|1234.5"_s);
        // The text after "satır" is a semicolon in some variants and a comma in the tab one, so
        // this checks the start and the end of the row. The line break is stored as one line feed
        // even where the file has CRLF.
        QVERIFY2(rows.at(1).startsWith(u"\"ı02\"|\"İki\nsatır"_s), qPrintable(rows.at(1)));
        QVERIFY(rows.at(1).endsWith(u"|\"Adet\"|18|2.5"_s));
    }

    void xlsxFile_data()
    {
        QTest::addColumn<bool>("inlineStrings");
        QTest::newRow("shared strings") << false;
        QTest::newRow("inline strings") << true;
    }
    void xlsxFile()
    {
        QFETCH(bool, inlineStrings);
        AppFixture f(false);
        const QString file = f.path(u"kartlar.xlsx"_s);
        lxw_workbook_options options = {};
        // In constant-memory mode libxlsxwriter writes texts into the sheet itself instead of the
        // shared-strings part, which gives the second form the reader has to know. That mode also
        // flushes row by row, so the cells below have to be written in row order.
        options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
        lxw_workbook* book = workbook_new_opt(file.toUtf8().constData(), &options);
        // The empty sheet comes first on purpose: asking for "Stok" has to find the second one,
        // and reading without a name at the end of the test gives this one, without rows.
        workbook_add_worksheet(book, "Önce");
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Stok");
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "dd.mm.yyyy");
        const char* heads[] = {"Stok Kodu", "Açıklama", "KDV", "Fiyat 1", "Onay", "Özel Kod"};
        for (int c = 0; c < 6; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), heads[c], nullptr);
        // Written as a text, so the zeros belong to the code; as a number it would come back as
        // 123.
        worksheet_write_string(sheet, 1, 0, "00123", nullptr);
        worksheet_write_string(sheet, 1, 1, "Ğ harfli ürün", nullptr);
        worksheet_write_number(sheet, 1, 2, 18, nullptr);
        worksheet_write_number(sheet, 1, 3, 1234.56, nullptr);
        worksheet_write_boolean(sheet, 1, 4, 1, nullptr);
        lxw_datetime when = {2026, 12, 21, 0, 0, 0};
        worksheet_write_datetime(sheet, 1, 5, &when, date);
        QCOMPARE(workbook_close(book), LXW_NO_ERROR);

        const SheetData data = SheetFile::readXlsx(file, u"Stok"_s);
        QCOMPARE(data.sheets, (QStringList{u"Önce"_s, u"Stok"_s}));
        // The reader gives texts for cells of every kind used here: the true value is "1", the
        // date is dd.mm.yyyy, and 1234.56 is its short form. The dump below shows the same number
        // with 17 digits.
        QCOMPARE(data.rows.value(1), (QStringList{u"00123"_s, u"Ğ harfli ürün"_s, u"18"_s,
                                                  u"1234.56"_s, u"1"_s, u"21.12.2026"_s}));
        const CardImport::Result r =
            CardImport::run(f.dir(), Kind::Stock, data,
                            CardImport::autoMapping(Kind::Stock, data.rows.first()), {});
        QVERIFY2(r.stored, qPrintable(problems(r)));
        QCOMPARE(dump(f.dir(), u"StokKart.DB"_s, u"StokKart"_s,
                      u"Kod, Aciklama, Kdv, Fiyat1, Onay, OzelKod"_s),
                 QStringList{u"\"00123\"|\"Ğ harfli ürün\"|18|1234.5599999999999|\"1\"|"
                             u"\"21.12.2026\""_s});
        // The first sheet when none is named.
        QVERIFY(SheetFile::read(file).rows.isEmpty());
    }

    void xlsxAsOtherProgramsWriteIt()
    {
        // A namespace prefix, rich text with a phonetic run, entities, character references,
        // CDATA, a comment, cells without a reference and an empty self-closing cell.
        AppFixture f(false);
        const QString file = f.path(u"elle.xlsx"_s);
        // Row 2 is left out of the sheet, as programs do with blank rows. The texts of row 1 come
        // from the shared-strings part, those of row 3 stand in the cells, and rows 4 and 5 hold
        // formulas with and without a saved result.
        writeZip(
            file,
            {{"xl/workbook.xml",
              "<?xml version=\"1.0\"?><x:workbook xmlns:x=\"s\" xmlns:r=\"r\"><x:sheets>"
              "<x:sheet name=\"Liste\" sheetId=\"1\" r:id=\"rId1\"/></x:sheets></x:workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/s1.xml\"/>"
              "</Relationships>"},
             {"xl/sharedStrings.xml",
              "<sst><si><t>Kod</t></si><si><r><t>Açık</t></r><r><t>lama</t></r>"
              "<rPh><t>x</t></rPh></si></sst>"},
             {"xl/worksheets/s1.xml",
              "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"s\"><x:sheetData>"
              "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>"
              "<x:c r=\"B1\" t=\"s\"><x:v>1</x:v></x:c></x:row>"
              "<!-- a comment --><x:row r=\"3\"><x:c t=\"inlineStr\"><x:is><x:t>A&amp;B</x:t>"
              "</x:is></x:c><x:c t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">"
              "&#x130;zmir &lt;1&gt; </x:t></x:is></x:c><x:c r=\"C3\"/></x:row>"
              "<x:row r=\"4\"><x:c r=\"A4\" t=\"str\"><x:f>1+1</x:f><x:v><![CDATA[K<2>]]></x:v>"
              "</x:c><x:c r=\"B4\"><x:v>2.50</x:v></x:c><x:c r=\"XFD4\" s=\"1\"/></x:row>"
              "<x:row r=\"5\"><x:c r=\"A5\" t=\"str\"><x:v>F1</x:v></x:c>"
              "<x:c r=\"B5\"><x:f>B4*2</x:f></x:c><x:c r=\"C5\" t=\"str\"><x:f>\"\"</x:f>"
              "<x:v></x:v></x:c></x:row></x:sheetData></x:worksheet>"}});
        const SheetData data = SheetFile::readXlsx(file);
        QCOMPARE(data.sheets, QStringList{u"Liste"_s});
        QCOMPARE(data.rows.size(), 4);
        // The two runs "Açık" and "lama" join into one heading, while the phonetic "x" is left
        // out; with it the heading would match no field.
        QCOMPARE(data.rows.at(0), (QStringList{u"Kod"_s, u"Açıklama"_s}));
        // The cells of row 3 have no reference and take the next free columns, A and B. The blank
        // at the end is kept by the reader, since taking it off is the import's part. The empty C3
        // adds no cell.
        QCOMPARE(data.rows.at(1), (QStringList{u"A&B"_s, u"İzmir <1> "_s}));
        // A cell that is only formatted does not widen its row to the last column.
        QCOMPARE(data.rows.at(2), (QStringList{u"K<2>"_s, u"2.5"_s}));
        // The lines are the file's own, so row 2, which the sheet does not have, leaves a gap. A
        // problem can then name the row the user sees.
        QCOMPARE(data.lineNumbers, (QList<int>{1, 3, 4, 5}));
        // A formula saved without its result is a bad row, not an empty cell; an empty text
        // result is a result.
        QCOMPARE(data.rows.at(3), (QStringList{u"F1"_s, QString(), QString()}));
        // The first argument is the file's line and the second a column counted from 0, so (5, 1)
        // is B5, the formula without a result, and (5, 2) is C5, whose result is an empty text.
        QCOMPARE(data.cellProblem(5, 1), u"formül sonucu yok, dosyayı kaydedip tekrar deneyin"_s);
        QCOMPARE(data.cellProblem(5, 2), QString());
        const CardImport::Result r =
            CardImport::run(f.dir(), Kind::Stock, data, {u"Kod"_s, u"Aciklama"_s}, {});
        // The mapping is given by hand and covers the first two columns. B5 is mapped, so its
        // missing result becomes the one problem, named by the field's heading.
        QCOMPARE(problems(r), u"5: Açıklama: formül sonucu yok, dosyayı kaydedip tekrar deneyin"_s);

        // The file is written anew under the same name; ZIP_TRUNCATE drops the members of the
        // first one. &bogus; is no entity XML defines and the sheet's closing tags are missing, so
        // the file has to be refused as a whole and not read as a cell holding 1.
        writeZip(file, {{"xl/workbook.xml",
                         "<workbook><sheets><sheet name=\"A\" r:id=\"rId1\"/></sheets></workbook>"},
                        {"xl/_rels/workbook.xml.rels",
                         "<Relationships><Relationship Id=\"rId1\" Target=\"s.xml\"/>"
                         "</Relationships>"},
                        {"xl/s.xml", "<worksheet><sheetData><row><c><v>1&bogus;</v></c></row>"}});
        QVERIFY_THROWS_EXCEPTION(VeltraError, SheetFile::readXlsx(file));
    }

    void badRows()
    {
        AppFixture f(false);
        const QString file = f.path(u"kartlar.csv"_s);
        write(file, u"Kod;Açıklama;KDV;Birim\n"
                    u"A1;Elma;18;Kg\n"
                    u"A1;Armut;8;Kg\n"
                    u";Adsız;8;Kg\n"
                    u"B2;Kiraz;101;Kg\n"
                    u"B3;Vişne;x;Kg\n"
                    u"B4;Bu açıklama otuz karakteri rahatça aşıyor;8;Kg\n"
                    u"B5;Çilek;8;Varil\n"_s.toUtf8());
        const QString expected = u"3: Kod 'A1' dosyada birden çok kez var (ilk: satır 2)\n"
                                 u"4: Kod boş\n"
                                 u"5: KDV: 0 ile 100 arasında olmalı (101)\n"
                                 u"6: KDV: 'x' sayı değil\n"
                                 u"7: Açıklama: en çok 30 karakter olabilir (41 karakter)\n"
                                 u"8: Birim 'Varil' tanımlı değil"_s;
        CardImport::Options refuse;
        // By default an unknown unit is added to the list of units, as unitsAndExisting() shows.
        // Switched off, "Varil" becomes a problem of its row.
        refuse.addUnits = false;
        CardImport::Result r = importFile(f.dir(), Kind::Stock, file, refuse);
        QCOMPARE(problems(r), expected);
        QVERIFY(!r.stored);
        QVERIFY(stock(f.dir()).isEmpty());

        // With skipBad the good rows go in and the problems are still reported. Of the seven cards
        // six are bad, so one is added, and of the two A1 rows the first wins.
        refuse.skipBad = true;
        r = importFile(f.dir(), Kind::Stock, file, refuse);
        QVERIFY(r.stored);
        QCOMPARE(r.added, 1);
        QCOMPARE(r.problems.size(), 6);
        QCOMPARE(stock(f.dir()), QStringList{u"\"A1\"|\"Elma\"|\"Kg\"|18|∅"_s});
        QVERIFY(QFileInfo::exists(r.backup + u"/StokKart.DB"_s));
        // The list starts with a UTF-8 byte order mark and has CRLF line ends. In the literal the
        // escape \xBF ends because S is no hex digit; a heading starting with a letter from A to F
        // would be swallowed by it and need a split literal.
        QVERIFY(CardImport::problemsCsv(r.problems)
                    .startsWith("\xEF\xBB\xBFSatır;Sorun\r\n3;Kod 'A1' dosyada"));
    }

    void unitsAndExisting()
    {
        AppFixture f(false);
        const QString file = f.path(u"kartlar.csv"_s);
        // "Kasa" is not among the units of a new directory and "Kg" is, hence the one unit added.
        write(file, "Kod;Açıklama;Birim;Fiyat\nA1;Elma;Kasa;2,5\nA2;Armut;Kg;3\n");
        CardImport::Result r = importFile(f.dir(), Kind::Stock, file);
        QVERIFY2(r.stored, qPrintable(problems(r)));
        QCOMPARE(r.unitsAdded, 1);
        QVERIFY(dump(f.dir(), u"Birimler.db"_s, u"Birimler"_s, u"Birim"_s).contains(u"\"Kasa\""_s));

        // This file has no unit column, A1 is already stored and A3 is new. With the default
        // options A1 is left as it is and counted as skipped.
        write(file, "Kod;Açıklama;Fiyat\nA1;Yeşil Elma;4\nA3;Ayva;5\n");
        r = importFile(f.dir(), Kind::Stock, file);
        QCOMPARE(r.added, 1);
        QCOMPARE(r.skipped, 1);
        CardImport::Options update;
        update.updateExisting = true;
        // The same file again, this time updating: A3 was added a moment ago, so both of its cards
        // exist now and two are updated.
        r = importFile(f.dir(), Kind::Stock, file, update);
        QCOMPARE(r.updated, 2);
        // Updated cards keep their search keys in step.
        QVERIFY(StoreKeys::checkFile(f.path(u"StokKart.DB"_s), Schemas::StokKart()).isEmpty());
        // A1 takes its new title and price and keeps the unit "Kasa", because a column the file
        // does not have leaves the stored field alone. A2 is not in the second file and stays as
        // it was.
        QCOMPARE(stock(f.dir()),
                 (QStringList{u"\"A1\"|\"Yeşil Elma\"|\"Kasa\"|∅|4"_s,
                              u"\"A2\"|\"Armut\"|\"Kg\"|∅|3"_s, u"\"A3\"|\"Ayva\"|∅|∅|5"_s}));
    }

    void cancelledChangesNothing()
    {
        AppFixture f(false);
        const QString file = f.path(u"kartlar.csv"_s);
        QByteArray bytes = "Kod;Açıklama\n";
        for (int i = 0; i < 2000; ++i)
            bytes += "K" + QByteArray::number(i) + ";Kart\n";
        write(file, bytes);
        const SheetData sheet = SheetFile::read(file);
        // The callback gets the number of cards done and stops the import by returning false, here
        // from the 1000th of 2000. The table must be empty afterwards and not hold the first half.
        const CardImport::Result r = CardImport::run(
            f.dir(), Kind::Stock, sheet, CardImport::autoMapping(Kind::Stock, sheet.rows.first()),
            {}, [](int done, int) { return done < 1000; });
        QVERIFY(r.cancelled);
        QVERIFY(!r.stored);
        QVERIFY(stock(f.dir()).isEmpty());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("csv") << u".csv"_s;
        QTest::newRow("xlsx") << u".xlsx"_s;
    }
    void roundTrip()
    {
        QFETCH(QString, ending);
        QTemporaryDir from;
        createDataDirectory(from.path());
        fillDemoData(from.path());
        {
            // A VKN with leading zeros goes out and comes back with them.
            Table cards;
            // This cursor lives in its own block, so it is closed before the export opens the same
            // directory. The number has seven digits, so the export must put three zeros in front.
            cards.setDatabaseName(from.path());
            cards.setTableName(u"CariKart.db"_s);
            cards.Open();
            cards.Edit();
            cards.FieldByName(u"Vno"_s)->setAsFloat(2469136);
            cards.Post();
        }
        AppFixture to(false);
        // Both kinds go through the same file name one after the other and into the same target
        // directory. importFile() takes the first row for headings, so the export has to write
        // headings there that autoMapping() knows.
        for (Kind kind : {Kind::Customers, Kind::Stock}) {
            const QString file = to.path(u"kartlar"_s + ending);
            CardImport::exportCards(from.path(), kind, file);
            if (kind == Kind::Customers && ending == u".csv"_s) {
                QFile csv(file);
                QVERIFY(csv.open(QIODevice::ReadOnly));
                // The separators on both sides make sure that the ten digits are the whole cell,
                // not part of a longer one.
                QVERIFY(csv.readAll().contains(";0002469136;"));
            }
            const CardImport::Result r = importFile(to.dir(), kind, file);
            QVERIFY2(r.stored, qPrintable(problems(r)));
        }
        // The comparison comes after both imports and covers types as well as values, since dump()
        // puts quotes around texts: a price that came back as text would fail here.
        QCOMPARE(dump(to.dir(), u"StokKart.DB"_s, u"StokKart"_s, kStockColumns),
                 dump(from.path(), u"StokKart.DB"_s, u"StokKart"_s, kStockColumns));
        QCOMPARE(dump(to.dir(), u"CariKart.db"_s, u"CariKart"_s, kCustomerColumns),
                 dump(from.path(), u"CariKart.db"_s, u"CariKart"_s, kCustomerColumns));
    }

    /// Cards as a shop's windows store them, of every text the fields take: what the exports
    /// write reads back through the import to the same cards.
    void exportsComeBackToTheSameCards_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<unsigned>("seed");
        // Fixed seeds make a failing row repeatable: the same seed gives the same cards on the
        // next run.
        for (unsigned seed : {1u, 2u, 3u}) {
            QTest::newRow(qPrintable(u"csv, seed %1"_s.arg(seed))) << u".csv"_s << seed;
            QTest::newRow(qPrintable(u"xlsx, seed %1"_s.arg(seed))) << u".xlsx"_s << seed;
        }
    }
    void exportsComeBackToTheSameCards()
    {
        QFETCH(QString, ending);
        QFETCH(unsigned, seed);
        QRandomGenerator random(seed);
        // The alphabet holds the Turkish letters and the characters with a meaning in CSV, XML or
        // formulas, such as ; , quotes, &, <, = and +, so a text may begin like a formula or look
        // like a number.
        const QString alphabet = u"abcçdefgğhıijklmnoöprsştuüvyzABCÇDEFGĞHIİJKLMNOÖPRSŞTUÜVYZ"
                                 u"0123456789 ;,.\"'-/&%()*+=<>@#!?€"_s;
        // bounded(size) gives 0 to size - 1, so a text is drawn with 1 to size characters, and
        // trimming can make it shorter. A draw of blanks alone becomes "x". Where line breaks are
        // allowed, about one character in twenty is one.
        auto text = [&](int size, bool lineBreaks) {
            const int n = 1 + int(random.bounded(quint32(size)));
            QString t;
            for (int i = 0; i < n; ++i) {
                if (lineBreaks && random.bounded(20) == 0)
                    t += u'\n';
                else
                    t += alphabet.at(int(random.bounded(quint32(alphabet.size()))));
            }
            // The import drops the blanks around a text, as a user's typing has none.
            return t.trimmed().isEmpty() ? u"x"_s : t.trimmed();
        };
        // The draw runs from 0 to 19,999,999, so an amount lies between -50,000.00 and 149,999.99
        // in steps of a hundredth, negative ones included.
        auto amount = [&] { return double(qint64(random.bounded(20000000)) - 5000000) / 100; };
        QTemporaryDir from;
        createDataDirectory(from.path());
        {
            auto tCursor = cursorOn(from.path(), u"CariKart.db"_s);
            Table& t = *tCursor;
            for (int i = 0; i < 60; ++i) {
                t.Append();
                t.FieldByName(u"Kod"_s)->setAsString(u"C"_s + QString::number(i) +
                                                     text(8, false).left(8));
                for (const char16_t* f : {u"Unvan", u"Yetkili", u"Vdairesi", u"FiyatTipi"}) {
                    // The length comes from the schema, so a text fits its field and is neither
                    // cut nor refused on the way back.
                    const FieldDef* def = Schemas::CariKart().field(QString::fromUtf16(f));
                    // About one field in four is left unset. It must come back as null and not as
                    // an empty text, which dump() shows differently.
                    if (random.bounded(4))
                        t.FieldByName(def->name)->setAsString(text(def->size, false));
                }
                // An address of any length a memo holds, line breaks and all.
                t.FieldByName(u"Adres"_s)->setAsString(text(i == 7 ? 3000 : 300, true));
                // This text begins with a blank, which the trimmed ones do not. Whatever the store
                // keeps of it has to come back the same.
                t.FieldByName(u"Telefon"_s)->setAsString(u" 0(212)555-%1"_s.arg(1000 + i));
                // The number has nine digits at most, so an export that pads to ten places puts at
                // least one zero in front of each.
                t.FieldByName(u"Vno"_s)->setAsFloat(double(random.bounded(999999999)));
                t.FieldByName(u"Risk"_s)->setAsFloat(amount());
                t.Post();
            }
            auto stCursor = cursorOn(from.path(), u"StokKart.DB"_s);
            Table& st = *stCursor;
            for (int i = 0; i < 60; ++i) {
                st.Append();
                st.FieldByName(u"Kod"_s)->setAsString(u"S"_s + QString::number(i));
                st.FieldByName(u"Aciklama"_s)->setAsString(text(30, false));
                // bounded(101) gives 0 to 100 with both ends, exactly the range the import takes;
                // badRows() shows 101 refused.
                st.FieldByName(u"Kdv"_s)->setAsFloat(double(random.bounded(101)));
                st.FieldByName(u"OzelKod"_s)->setAsString(text(10, false));
                for (const char16_t* f : {u"Fiyat1", u"Fiyat2", u"Fiyat3", u"Min", u"Max"})
                    st.FieldByName(QString::fromUtf16(f))->setAsFloat(amount());
                st.Post();
            }
        }
        AppFixture to(false);
        for (Kind kind : {Kind::Customers, Kind::Stock}) {
            const QString file = to.path(u"kartlar"_s + ending);
            CardImport::exportCards(from.path(), kind, file);
            const CardImport::Result r = importFile(to.dir(), kind, file);
            // Having stored the cards is not enough: a single reported problem means that the
            // export wrote something its own import objects to.
            QVERIFY2(r.stored && r.problems.isEmpty(), qPrintable(problems(r)));
        }
        QCOMPARE(dump(to.dir(), u"CariKart.db"_s, u"CariKart"_s, kCustomerColumns),
                 dump(from.path(), u"CariKart.db"_s, u"CariKart"_s, kCustomerColumns));
        QCOMPARE(dump(to.dir(), u"StokKart.DB"_s, u"StokKart"_s, kStockColumns),
                 dump(from.path(), u"StokKart.DB"_s, u"StokKart"_s, kStockColumns));
    }

    void aTextOverACellsLimitIsSaidNotCut()
    {
        QTemporaryDir from;
        createDataDirectory(from.path());
        {
            auto tCursor = cursorOn(from.path(), u"CariKart.db"_s);
            Table& t = *tCursor;
            t.Append();
            t.FieldByName(u"Kod"_s)->setAsString(u"UZUN"_s);
            // An xlsx cell takes 32,767 characters at most, so this address is about six times too
            // long for one.
            t.FieldByName(u"Adres"_s)->setAsString(QString(200000, u'a'));
            t.Post();
        }
        AppFixture to(false);
        const QString xlsx = to.path(u"kartlar.xlsx"_s);
        // The exception is caught by hand because its text matters: it must name the card by its
        // code and give the limit in Turkish form, 32.767.
        try {
            CardImport::exportCards(from.path(), Kind::Customers, xlsx);
            QFAIL("a 200,000-character cell was written");
        } catch (const VeltraError& e) {
            QVERIFY2(e.message().contains(u"'UZUN'"_s) && e.message().contains(u"32.767"_s),
                     qPrintable(e.message()));
        }
        // A refused export leaves no workbook behind, not even one with the cards before the long
        // one.
        QVERIFY(!QFile::exists(xlsx));
        // A CSV file holds it, and brings it back whole.
        const QString csv = to.path(u"kartlar.csv"_s);
        CardImport::exportCards(from.path(), Kind::Customers, csv);
        QVERIFY(importFile(to.dir(), Kind::Customers, csv).stored);
        // dump() puts its column list into the statement, so SQLite counts the characters here and
        // the comparison does not carry the text itself.
        QCOMPARE(dump(to.dir(), u"CariKart.db"_s, u"CariKart"_s, u"length(Adres)"_s),
                 QStringList{u"200000"_s});
    }

    void unreadableCellsAreBadRows_data()
    {
        QTest::addColumn<QByteArray>("cell"); ///< the sheet's XML of the cell B2
        QTest::addColumn<QString>("problem");
        // s="1" picks the second cell format of the test's styles part, whose format id 14 is the
        // built-in date. That is what makes 1e300 a date out of range and not just a large number.
        QTest::newRow("a date of 1e300") << QByteArray("<c r=\"B2\" s=\"1\"><v>1e300</v></c>")
                                         << u"2: Özel Kod: '1e+300' geçerli bir tarih değil"_s;
        QTest::newRow("a date before 1900") << QByteArray("<c r=\"B2\" s=\"1\"><v>-5</v></c>")
                                            << u"2: Özel Kod: '-5' geçerli bir tarih değil"_s;
        // The NUL is added as a single char, because a QByteArray made from a literal ends at the
        // first NUL and the rest of the cell would be lost.
        QTest::newRow("a NUL in a text") << QByteArray("<c r=\"B2\" t=\"inlineStr\"><is><t>A") +
                                                '\0' + QByteArray("B</t></is></c>")
                                         << u"2: Özel Kod: yazdırılamayan karakter var (U+0000)"_s;
        QTest::newRow("a control character")
            << QByteArray("<c r=\"B2\" t=\"inlineStr\"><is><t>A&#x1B;B</t></is></c>")
            << u"2: Özel Kod: yazdırılamayan karakter var (U+001B)"_s;
    }
    void unreadableCellsAreBadRows()
    {
        QFETCH(QByteArray, cell);
        QFETCH(QString, problem);
        AppFixture f(false);
        const QString file = f.path(u"hucre.xlsx"_s);
        // The sheet is the same for each row of the test, with the headings Kod and Özel Kod and
        // the code K1 in A2. The cell under test goes in as B2, so its problem is expected on row
        // 2 under "Özel Kod".
        writeZip(file,
                 {{"xl/workbook.xml",
                   "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" r:id=\"rId1\"/></sheets>"
                   "</workbook>"},
                  {"xl/_rels/workbook.xml.rels",
                   "<Relationships><Relationship Id=\"rId1\" Target=\"s.xml\"/></Relationships>"},
                  {"xl/styles.xml",
                   "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>"
                   "</styleSheet>"},
                  {"xl/s.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                               "<is><t>Kod</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Özel "
                               "Kod</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\">"
                               "<is><t>K1</t></is></c>" +
                                   cell + "</row></sheetData></worksheet>"}});
        CardImport::Result r;
        // One unreadable cell makes its row bad and not the file, so an exception from the reader
        // or the import is a failure here, reported with its message.
        try {
            r = importFile(f.dir(), Kind::Stock, file);
        } catch (const VeltraError& e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(problems(r), problem);
        QVERIFY(!r.stored);
        // A NUL in a CSV file is refused the same way, never stored and read back cut.
        if (problem.contains(u"U+0000"_s)) {
            // The CSV file has the same headings and the same bad cell on row 2, so the very same
            // message is expected.
            write(f.path(u"nul.csv"_s), QByteArray("Kod;Özel Kod\nK1;A") + '\0' + "B\n");
            QCOMPARE(problems(importFile(f.dir(), Kind::Stock, f.path(u"nul.csv"_s))), problem);
        }
    }

    /// Workbooks of a few kilobytes that would unpack to gigabytes: refused with the limit
    /// named, before memory is taken for them, in a process that may not take much.
    void bombsAreRefusedBeforeTheyAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("limit");
        // Filled up to column XFD, the 16,384th, 40,000 rows would make 655,360,000 cells out of
        // 40,000 real ones. The word in the second column is looked for in the refusal, to show
        // that it was this limit that stopped the file.
        QTest::newRow("40,000 rows of one cell in column XFD") << u"wide"_s << u"hücre"_s;
        QTest::newRow("a shared-strings part of 1 GB") << u"strings"_s << u"MB"_s;
    }
    void bombsAreRefusedBeforeTheyAreRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, limit);
        AppFixture f(false);
        const QString file = f.path(u"bomba.xlsx"_s);
        QByteArray sheet = "<worksheet><sheetData>";
        if (kind == u"wide"_s) {
            for (int r = 1; r <= 40000; ++r)
                sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" +
                         QByteArray::number(r) + "\"><v>1</v></c></row>";
        }
        sheet += "</sheetData></worksheet>";
        const QByteArray strings = "<sst><si><t>Kod</t></si></sst>";
        writeZip(file, {{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A\" "
                                            "r:id=\"rId1\"/></sheets></workbook>"},
                        {"xl/_rels/workbook.xml.rels",
                         "<Relationships><Relationship Id=\"rId1\" Target=\"s.xml\"/>"
                         "</Relationships>"},
                        {"xl/sharedStrings.xml", strings},
                        {"xl/s.xml", sheet}});
        // Compression makes the repeated rows small. The check keeps the case honest: a file that
        // is large itself would not show that the unpacked size is what gets refused.
        QVERIFY(QFileInfo(file).size() < 200000);
        if (kind == u"strings"_s) {
            // The part claims 1.06 GB unpacked, as a real bomb's directory does.
            QFile z(file);
            QVERIFY(z.open(QIODevice::ReadWrite));
            QByteArray bytes = z.readAll();
            const quint32 claimed = 1060000000u;
            // ZIP stores its numbers with the low byte first: 1,060,000,000 is 3F2E5100 in hex and
            // goes in as 00 51 2E 3F. The archive keeps its length, so no offset in it moves.
            auto patch = [&](qsizetype at) {
                for (int i = 0; i < 4; ++i)
                    bytes[at + i] = char((claimed >> (8 * i)) & 0xFF);
            };
            const QByteArray name = "xl/sharedStrings.xml";
            // The size stands in two places. In a central directory entry the fixed part has 46
            // bytes, followed by the name, and the unpacked size is at offset 24.
            for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0;
                 at = bytes.indexOf("PK\x01\x02", at + 4)) {
                if (bytes.mid(at + 46, name.size()) == name)
                    patch(at + 24);
            }
            // A local header has the same size at offset 22 and its name after 30 bytes. Both are
            // changed so that the two agree about the part.
            for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0;
                 at = bytes.indexOf("PK\x03\x04", at + 4)) {
                if (bytes.mid(at + 30, name.size()) == name)
                    patch(at + 22);
            }
            // readAll() left the position at the end, so without the seek the changed archive
            // would be appended to the old one.
            z.seek(0);
            z.write(bytes);
        }
        // The test program starts itself again as the reader, because the limit on memory holds
        // for a whole process and would otherwise bind the tests that follow. main() handles the
        // option.
        QProcess reader;
        reader.start(QCoreApplication::applicationFilePath(), {u"--read-within"_s, file});
        QVERIFY(reader.waitForFinished(120000));
        const QString said = QString::fromUtf8(reader.readAllStandardOutput());
        // A crash shows in the exit status, and running out of memory gives exit code 3. A file
        // that was read after all also ends with 0, so the check of the text below is what proves
        // the refusal.
        QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
                 qPrintable(said + QString::fromUtf8(reader.readAllStandardError())));
        QVERIFY2(said.startsWith(u"refused: bomba.xlsx: dosya okunamayacak kadar büyük"_s),
                 qPrintable(said));
        QVERIFY2(said.contains(limit), qPrintable(said));
    }

    void commandSaysWhatFailed()
    {
        AppFixture f(false);
        // Runs the command-line program and returns its exit code, or -1 when it did not start,
        // hung or crashed, which none of the checks below accepts. The two texts are set only when
        // it ended normally.
        const auto veltraDb = [](const QStringList& args, QString* out, QString* err) {
            QProcess p;
            p.start(QStringLiteral(VELTRA_DB), args);
            if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
                return -1;
            *out = QString::fromUtf8(p.readAllStandardOutput());
            *err = QString::fromUtf8(p.readAllStandardError());
            return p.exitCode();
        };
        QString out, err;

        // The list of problems asked for cannot be written: the good rows are stored, and the
        // exit code and a message say that the list is missing.
        const QString bad = f.path(u"kartlar.csv"_s);
        // B1 is good, and B2 has a VAT of 180, above the 100 allowed, so there is one card to
        // store and one problem to list. The folder "yok" is not created, so the list cannot be
        // written there.
        write(bad, "Stok Kodu;Açıklama;KDV\nB1;Bal;8\nB2;Biber;180\n");
        const QString nowhere = f.path(u"yok/sorunlar.csv"_s);
        QCOMPARE(veltraDb({u"import"_s, f.dir(), u"stock"_s, bad, u"--skip-bad"_s, u"--problems"_s,
                           nowhere},
                          &out, &err),
                 1);
        QVERIFY2(err.contains(QDir::toNativeSeparators(nowhere) + u": yazılamadı"_s),
                 qPrintable(err));
        QVERIFY(out.contains(u"1 kart eklendi"_s));
        QVERIFY(!QFile::exists(nowhere));

        // A directory the program holds: refused before anything is copied or read.
        {
            QProcess holder;
            holder.start(QCoreApplication::applicationFilePath(), {u"--hold-lock"_s, f.dir()});
            // The holder prints "held" once it has the lock. Starting the import before that would
            // be a race that it could win.
            QVERIFY(holder.waitForReadyRead(10000));
            QVERIFY(holder.readAllStandardOutput().startsWith("held"));
            const QString good = f.path(u"iyi.csv"_s);
            write(good, "Stok Kodu;Açıklama\nC1;Cam\n");
            QCOMPARE(veltraDb({u"import"_s, f.dir(), u"stock"_s, good}, &out, &err), 1);
            QVERIFY2(err.contains(u"Veltra'da açık"_s), qPrintable(err));
            QVERIFY(!stock(f.dir()).contains(u"\"C1\"|\"Cam\"|∅|∅|∅"_s));
            // Closing its input ends the holder's reading and with it the process. The wait
            // matters: the next import uses the same directory and could still find it locked.
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(10000));
        }
        // Options are taken as "--name=value" too.
        write(f.path(u"iyi.csv"_s), "Stok Kodu;Açıklama\nC1;Cam\n");
        QCOMPARE(veltraDb({u"import"_s, f.dir(), u"stock"_s, f.path(u"iyi.csv"_s),
                           u"--existing=update"_s, u"--units=refuse"_s},
                          &out, &err),
                 0);
        QVERIFY2(out.contains(u"1 kart eklendi"_s), qPrintable(out + err));

        // A file that is no card list names a few of its columns, not thousands.
        QByteArray line = "Kod";
        // Together with Kod there are 3001 columns, of which 3000 are unknown. Ten of them are
        // named and the message counts the other 2990.
        for (int c = 0; c < 3000; ++c)
            line += ";x" + QByteArray::number(c);
        const QString wide = f.path(u"genis.csv"_s);
        write(wide, line + "\nK1\n");
        QVERIFY(veltraDb({u"import"_s, f.dir(), u"customers"_s, wide}, &out, &err) >= 0);
        QVERIFY2(out.count(u'\n') < 20, qPrintable(out.left(400)));
        QVERIFY(out.contains(u"ve 2990 sütun daha alınmıyor"_s));
    }

    void wizard()
    {
        AppFixture f;
        const QString file = f.path(u"kartlar.csv"_s);
        write(file, "Stok Kodu;Açıklama;Ne;Fiyat\nZ1;Zeytin;x;10,5\nZ2;Zil;y;3\n");
        f.forms().StokKart1->Table1->First();
        const int before = f.forms().StokKart1->Table1->RecordCount();
        f.dialogs.files << file;
        QStringList mapping;
        // The callback has to be in place before the click further down, which opens the wizard.
        // Inside it the order is the user's: choosing a file fills the mapping, and importing uses
        // it. The mapping is copied out here, where the window is sure to exist.
        f.dialogs.onModal = [&](QWidget* w) {
            auto* wizard = qobject_cast<ImportWizard*>(w);
            QVERIFY(wizard);
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ChooseButton"_s), Qt::LeftButton);
            mapping = wizard->mapping();
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ImportButton"_s), Qt::LeftButton);
            QCOMPARE(wizard->result().added, 2);
        };
        QTest::mouseClick(f.forms().StokKart1->ImportButton, Qt::LeftButton);
        // The heading "Ne" matches no field, so its column has an empty entry and is not imported.
        QCOMPARE(mapping, (QStringList{u"Kod"_s, u"Aciklama"_s, QString(), u"Fiyat1"_s}));
        // The stock card window shows the new cards at once.
        QCOMPARE(f.forms().StokKart1->Table1->RecordCount(), before + 2);
        QVERIFY(f.forms().StokKart1->Table1->Locate(u"Kod"_s, u"Z2"_s));
        // The card search finds them through the store's search keys.
        Table* cards = f.forms().StokKart1->Table1;
        cards->setFilterOptions(Table::foCaseInsensitive);
        // The pattern differs from "Zeytin" in letter case and ends in a wildcard, so it has to
        // find Z1 and leave out "Zil".
        cards->setFilter(u"[Aciklama]='zEYT*'"_s);
        cards->setFiltered(true);
        QCOMPARE(cards->RecordCount(), 1);
        QCOMPARE(cards->FieldByName(u"Kod"_s)->AsString(), u"Z1"_s);
        QVERIFY(StoreKeys::checkFile(f.path(u"StokKart.DB"_s), Schemas::StokKart()).isEmpty());
    }

    void wizardStartsAfreshWithAnotherFile()
    {
        AppFixture f;
        const QString bad = f.path(u"hatali.csv"_s);
        write(bad, "Kod;Açıklama\nK1;Bu açıklama otuz karakteri rahatça aşıyor\n");
        const QString good = f.path(u"iyi.csv"_s);
        write(good, "Kod;Açıklama\nK2;Kısa\n");
        // The chooser's answers are taken in this order: the first click gets the bad file and the
        // second the good one. The third choice needs a further entry, added inside the callback.
        f.dialogs.files << bad << good;
        f.dialogs.onModal = [&](QWidget* w) {
            auto* wizard = qobject_cast<ImportWizard*>(w);
            auto* summary = wizard->findChild<QLabel*>(u"Summary"_s);
            auto* list = wizard->findChild<QPlainTextEdit*>(u"Problems"_s);
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ChooseButton"_s), Qt::LeftButton);
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ImportButton"_s), Qt::LeftButton);
            QVERIFY(summary->text().contains(u"hiçbir kart kaydedilmedi"_s));
            QVERIFY(!list->toPlainText().isEmpty());
            // Another file: nothing of the first one's result is left on the window.
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ChooseButton"_s), Qt::LeftButton);
            QCOMPARE(summary->text(), QString());
            QCOMPARE(list->toPlainText(), QString());
            QCOMPARE(wizard->findChild<QProgressBar*>(u"Progress"_s)->value(), 0);
            QVERIFY(!wizard->findChild<QWidget*>(u"SaveProblemsButton"_s)->isEnabled());
            // The long text shortened on request, and said.
            f.dialogs.files << bad;
            // Choosing the bad file again and ticking the box before the import turns the earlier
            // refusal into a shortened text.
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ChooseButton"_s), Qt::LeftButton);
            wizard->findChild<QCheckBox*>(u"CutLongBox"_s)->setChecked(true);
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ImportButton"_s), Qt::LeftButton);
            QCOMPARE(wizard->result().added, 1);
            // The text has 41 characters and the field takes 30. The 30th falls inside "rahatça",
            // so the cut goes back to the end of "karakteri", at 26.
            QVERIFY2(
                list->toPlainText().startsWith(
                    u"Satır 2: Açıklama: 41 karakterden 26 karaktere kısaltıldı: 'Bu açıklama otuz karakteri'"_s),
                qPrintable(list->toPlainText()));
        };
        // The wizard is opened directly here, without the stock card window, and the callback
        // above runs while it is open. The calls looked at below are therefore those this wizard
        // made.
        ImportWizard::open(Kind::Stock, f.forms(), nullptr);
        // The chooser opens among the user's documents, never in the data directory.
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const auto chooser = std::find_if(f.dialogs.calls.begin(), f.dialogs.calls.end(),
                                          [](const auto& c) { return c.kind == u"openFile"_s; });
        QVERIFY(chooser != f.dialogs.calls.end());
        // The home directory is accepted as well, for a system that has no documents folder.
        QVERIFY(chooser->text == documents || chooser->text == QDir::homePath());
    }
};

// The program has three uses: a holder of the directory lock, a reader under a memory limit, and
// the tests themselves. The first two are started by the tests with an option and a path, and they
// return before a QApplication is made.
int main(int argc, char** argv)
{
    // The second process of the lock case: holds the data directory as a running program does,
    // until its input closes.
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        DirectoryLock lock(QString::fromLocal8Bit(argv[2]));
        // A lock that is already taken ends the process with 1 and without "held", so the waiting
        // test fails at its first check.
        if (!lock.tryLock())
            return 1;
        std::printf("held\n");
        // Output to a pipe is buffered, so without the flush the word would stay here until the
        // end while the test waits for it.
        std::fflush(stdout);
        QFile in;
        // Reading blocks until the test closes the other end, and this keeps the lock alive as
        // long as the test wants it.
        if (in.open(stdin, QIODevice::ReadOnly))
            in.readAll();
        return 0;
    }
    // The reader of the bombs' case: reads a file within a small address space (not under the
    // address sanitizer, whose shadow memory needs a large one) and says what came of it.
    if (argc == 3 && qstrcmp(argv[1], "--read-within") == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
        // The limit is 1.5 GiB, 1,610,612,736 bytes, for the soft and the hard value alike. The
        // strings part claims 1.06 GB, which would take twice that as UTF-16, so reading it in
        // full could not succeed here. It is set before the application object and the reader take
        // any memory.
        rlimit limit{1536ull << 20, 1536ull << 20};
        setrlimit(RLIMIT_AS, &limit);
#endif
        QCoreApplication app(argc, argv);
        try {
            const SheetData data = SheetFile::read(QString::fromLocal8Bit(argv[2]));
            std::printf("read %d rows\n", int(data.rows.size()));
        } catch (const VeltraError& e) {
            // A refusal is the expected end, so it goes to standard output with exit code 0, and
            // the test reads the message from there.
            std::printf("refused: %s\n", e.message().toUtf8().constData());
        } catch (const std::bad_alloc&) {
            std::printf("out of memory\n");
            return 3;
        }
        return 0;
    }
    // The wizard cases need widgets, so the tests run under a QApplication, where the two helper
    // modes make do with a QCoreApplication.
    QApplication app(argc, argv);
    TestImport t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "test_import.moc"
