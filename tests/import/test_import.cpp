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

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <sqlite3.h>
#include <xlsxwriter.h>
#include <zip.h>

using namespace Qt::StringLiterals;
using CardImport::Kind;

namespace {

/// The rows of a table as text, in store order, for comparing whole tables.
QStringList dump(const QString& dir, const QString& file, const QString& table,
                 const QString& columns)
{
    sqlite3* db = nullptr;
    QStringList rows;
    if (sqlite3_open_v2(QDir(dir).filePath(file).toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK)
        return {u"cannot open"_s};
    sqlite3_stmt* s = nullptr;
    const QByteArray sql =
        (u"SELECT "_s + columns + u" FROM "_s + table + u" ORDER BY rowid"_s).toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        QStringList cells;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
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
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

const QString kStockColumns = u"Kod, Aciklama, Birim, Kdv, Onay, OzelKod, Fiyat1, Fiyat2, "
                              u"Fiyat3, Min, Max"_s;
const QString kCustomerColumns =
    u"Kod, Unvan, Yetkili, Adres, Telefon, Vdairesi, Vno, FiyatTipi, Risk"_s;

QStringList stock(const QString& dir)
{
    return dump(dir, u"StokKart.DB"_s, u"StokKart"_s, u"Kod, Aciklama, Birim, Kdv, Fiyat1"_s);
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

CardImport::Result importFile(const QString& dir, Kind kind, const QString& file,
                              const CardImport::Options& options = {})
{
    const SheetData sheet = SheetFile::read(file);
    return CardImport::run(dir, kind, sheet, CardImport::autoMapping(kind, sheet.rows.value(0)),
                           options);
}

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
        char* copy = static_cast<char*>(malloc(size_t(bytes.size())));
        memcpy(copy, bytes.constData(), size_t(bytes.size()));
        zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(bytes.size()), 1);
        QVERIFY(zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8) >= 0);
    }
    QCOMPARE(zip_close(z), 0);
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("decimalComma");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("comma") << u"12,5"_s << false << true << 12.5;
        QTest::newRow("point") << u"12.5"_s << true << true << 12.5;
        QTest::newRow("tr thousands") << u"1.234.567,89"_s << false << true << 1234567.89;
        QTest::newRow("en thousands") << u"1,234,567.89"_s << true << true << 1234567.89;
        QTest::newRow("ambiguous, tr") << u"1.234"_s << true << true << 1234.0;
        QTest::newRow("ambiguous, en") << u"1.234"_s << false << true << 1.234;
        QTest::newRow("blanks and sign") << u" -1 234,50 "_s << true << true << -1234.5;
        QTest::newRow("bad grouping") << u"1.23.4,5"_s << false << false << 0.0;
        QTest::newRow("text") << u"abc"_s << false << false << 0.0;
        QTest::newRow("two decimals") << u"1,2,3"_s << true << false << 0.0;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, decimalComma);
        QFETCH(bool, ok);
        QFETCH(double, value);
        double v = 0;
        QCOMPARE(SheetFile::parseNumber(text, decimalComma, &v), ok);
        if (ok)
            QCOMPARE(v, value);
    }

    void headings()
    {
        const QStringList m = CardImport::autoMapping(
            Kind::Customers,
            {u"ÜNVAN"_s, u"vergi  no"_s, u"Vergi_Dairesi"_s, u"KOD"_s, u"Not"_s, u"Unvan"_s});
        QCOMPARE(
            m, (QStringList{u"Unvan"_s, u"Vno"_s, u"Vdairesi"_s, u"Kod"_s, QString(), QString()}));
        QCOMPARE(CardImport::autoMapping(Kind::Stock, {u"Stok Kodu"_s, u"Açıklama"_s, u"KDV"_s,
                                                       u"Fiyat"_s, u"Birim"_s}),
                 (QStringList{u"Kod"_s, u"Aciklama"_s, u"Kdv"_s, u"Fiyat1"_s, u"Birim"_s}));
    }

    void csvFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = u"Stok Kodu;Açıklama;Birim;KDV;Fiyat\r\n"
                             u"Ş01;Çay Şekeri \"Özel\";Kg;8;1.234,50\r\n"
                             u"ı02;\"İki\r\nsatır; bir alan\";Adet;18;2,5\r\n"_s;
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
        QTest::newRow("utf-8 bom ;") << "\xEF\xBB\xBF" + text.toUtf8();
        QTest::newRow("windows-1254 ;") << cp1254;
        QString tab = text;
        tab.replace(u"satır; bir"_s, u"satır, bir"_s).replace(u';', u'\t');
        QTest::newRow("utf-8 tab") << tab.toUtf8();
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
        QCOMPARE(rows.at(0), u"\"Ş01\"|\"Çay Şekeri \"Özel\"\"|\"Kg\"|8|1234.5"_s);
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
        options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
        lxw_workbook* book = workbook_new_opt(file.toUtf8().constData(), &options);
        workbook_add_worksheet(book, "Önce");
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Stok");
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "dd.mm.yyyy");
        const char* heads[] = {"Stok Kodu", "Açıklama", "KDV", "Fiyat 1", "Onay", "Özel Kod"};
        for (int c = 0; c < 6; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), heads[c], nullptr);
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
              "</x:c><x:c r=\"B4\"><x:v>2.50</x:v></x:c></x:row></x:sheetData></x:worksheet>"}});
        const SheetData data = SheetFile::readXlsx(file);
        QCOMPARE(data.sheets, QStringList{u"Liste"_s});
        QCOMPARE(data.rows.size(), 3);
        QCOMPARE(data.rows.at(0), (QStringList{u"Kod"_s, u"Açıklama"_s}));
        QCOMPARE(data.rows.at(1), (QStringList{u"A&B"_s, u"İzmir <1> "_s, QString()}));
        QCOMPARE(data.rows.at(2), (QStringList{u"K<2>"_s, u"2.5"_s}));
        QCOMPARE(data.lineNumbers, (QList<int>{1, 3, 4}));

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
        refuse.addUnits = false;
        CardImport::Result r = importFile(f.dir(), Kind::Stock, file, refuse);
        QCOMPARE(problems(r), expected);
        QVERIFY(!r.stored);
        QVERIFY(stock(f.dir()).isEmpty());

        refuse.skipBad = true;
        r = importFile(f.dir(), Kind::Stock, file, refuse);
        QVERIFY(r.stored);
        QCOMPARE(r.added, 1);
        QCOMPARE(r.problems.size(), 6);
        QCOMPARE(stock(f.dir()), QStringList{u"\"A1\"|\"Elma\"|\"Kg\"|18|∅"_s});
        QVERIFY(QFileInfo::exists(r.backup + u"/StokKart.DB"_s));
        QVERIFY(CardImport::problemsCsv(r.problems)
                    .startsWith("\xEF\xBB\xBFSatır;Sorun\r\n3;Kod 'A1' dosyada"));
    }

    void unitsAndExisting()
    {
        AppFixture f(false);
        const QString file = f.path(u"kartlar.csv"_s);
        write(file, "Kod;Açıklama;Birim;Fiyat\nA1;Elma;Kasa;2,5\nA2;Armut;Kg;3\n");
        CardImport::Result r = importFile(f.dir(), Kind::Stock, file);
        QVERIFY2(r.stored, qPrintable(problems(r)));
        QCOMPARE(r.unitsAdded, 1);
        QVERIFY(dump(f.dir(), u"Birimler.db"_s, u"Birimler"_s, u"Birim"_s).contains(u"\"Kasa\""_s));

        write(file, "Kod;Açıklama;Fiyat\nA1;Yeşil Elma;4\nA3;Ayva;5\n");
        r = importFile(f.dir(), Kind::Stock, file);
        QCOMPARE(r.added, 1);
        QCOMPARE(r.skipped, 1);
        CardImport::Options update;
        update.updateExisting = true;
        r = importFile(f.dir(), Kind::Stock, file, update);
        QCOMPARE(r.updated, 2);
        // Updated cards keep their search keys in step.
        QVERIFY(StoreKeys::checkFile(f.path(u"StokKart.DB"_s), Schemas::StokKart()).isEmpty());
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
            cards.setDatabaseName(from.path());
            cards.setTableName(u"CariKart.db"_s);
            cards.Open();
            cards.Edit();
            cards.FieldByName(u"Vno"_s)->setAsFloat(2469136);
            cards.Post();
        }
        AppFixture to(false);
        for (Kind kind : {Kind::Customers, Kind::Stock}) {
            const QString file = to.path(u"kartlar"_s + ending);
            CardImport::exportCards(from.path(), kind, file);
            if (kind == Kind::Customers && ending == u".csv"_s) {
                QFile csv(file);
                QVERIFY(csv.open(QIODevice::ReadOnly));
                QVERIFY(csv.readAll().contains(";0002469136;"));
            }
            const CardImport::Result r = importFile(to.dir(), kind, file);
            QVERIFY2(r.stored, qPrintable(problems(r)));
        }
        QCOMPARE(dump(to.dir(), u"StokKart.DB"_s, u"StokKart"_s, kStockColumns),
                 dump(from.path(), u"StokKart.DB"_s, u"StokKart"_s, kStockColumns));
        QCOMPARE(dump(to.dir(), u"CariKart.db"_s, u"CariKart"_s, kCustomerColumns),
                 dump(from.path(), u"CariKart.db"_s, u"CariKart"_s, kCustomerColumns));
    }

    void commandSaysWhatFailed()
    {
        AppFixture f(false);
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
        write(bad, "Stok Kodu;Açıklama;KDV\nB1;Bal;8\nB2;Biber;180\n");
        const QString nowhere = f.path(u"yok/sorunlar.csv"_s);
        QCOMPARE(veltraDb({u"import"_s, f.dir(), u"stock"_s, bad, u"--skip-bad"_s, u"--problems"_s,
                           nowhere},
                          &out, &err),
                 1);
        QVERIFY2(err.contains(QDir::toNativeSeparators(nowhere) + u": yazılamadı"_s),
                 qPrintable(err));
        QVERIFY(out.contains(u"1 added"_s));
        QVERIFY(!QFile::exists(nowhere));

        // A directory the program holds: refused before anything is copied or read.
        {
            QProcess holder;
            holder.start(QCoreApplication::applicationFilePath(), {u"--hold-lock"_s, f.dir()});
            QVERIFY(holder.waitForReadyRead(10000));
            QVERIFY(holder.readAllStandardOutput().startsWith("held"));
            const QString good = f.path(u"iyi.csv"_s);
            write(good, "Stok Kodu;Açıklama\nC1;Cam\n");
            QCOMPARE(veltraDb({u"import"_s, f.dir(), u"stock"_s, good}, &out, &err), 1);
            QVERIFY2(err.contains(u"is open in Veltra"_s), qPrintable(err));
            QVERIFY(!stock(f.dir()).contains(u"\"C1\"|\"Cam\"|∅|∅|∅"_s));
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(10000));
        }

        // A file that is no card list names a few of its columns, not thousands.
        QByteArray line = "Kod";
        for (int c = 0; c < 3000; ++c)
            line += ";x" + QByteArray::number(c);
        const QString wide = f.path(u"genis.csv"_s);
        write(wide, line + "\nK1\n");
        QVERIFY(veltraDb({u"import"_s, f.dir(), u"customers"_s, wide}, &out, &err) >= 0);
        QVERIFY2(out.count(u'\n') < 20, qPrintable(out.left(400)));
        QVERIFY(out.contains(u"and 2990 more columns are not imported"_s));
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
        f.dialogs.onModal = [&](QWidget* w) {
            auto* wizard = qobject_cast<ImportWizard*>(w);
            QVERIFY(wizard);
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ChooseButton"_s), Qt::LeftButton);
            mapping = wizard->mapping();
            QTest::mouseClick(wizard->findChild<QWidget*>(u"ImportButton"_s), Qt::LeftButton);
            QCOMPARE(wizard->result().added, 2);
        };
        QTest::mouseClick(f.forms().StokKart1->ImportButton, Qt::LeftButton);
        QCOMPARE(mapping, (QStringList{u"Kod"_s, u"Aciklama"_s, QString(), u"Fiyat1"_s}));
        // The stock card window shows the new cards at once.
        QCOMPARE(f.forms().StokKart1->Table1->RecordCount(), before + 2);
        QVERIFY(f.forms().StokKart1->Table1->Locate(u"Kod"_s, u"Z2"_s));
        // The card search finds them through the store's search keys.
        Table* cards = f.forms().StokKart1->Table1;
        cards->setFilterOptions(Table::foCaseInsensitive);
        cards->setFilter(u"[Aciklama]='zEYT*'"_s);
        cards->setFiltered(true);
        QCOMPARE(cards->RecordCount(), 1);
        QCOMPARE(cards->FieldByName(u"Kod"_s)->AsString(), u"Z1"_s);
        QVERIFY(StoreKeys::checkFile(f.path(u"StokKart.DB"_s), Schemas::StokKart()).isEmpty());
    }
};

int main(int argc, char** argv)
{
    // The second process of the lock case: holds the data directory as a running program does,
    // until its input closes.
    if (argc == 3 && qstrcmp(argv[1], "--hold-lock") == 0) {
        QCoreApplication app(argc, argv);
        DirectoryLock lock(QString::fromLocal8Bit(argv[2]));
        if (!lock.tryLock())
            return 1;
        std::printf("held\n");
        std::fflush(stdout);
        QFile in;
        if (in.open(stdin, QIODevice::ReadOnly))
            in.readAll();
        return 0;
    }
    QApplication app(argc, argv);
    TestImport t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "test_import.moc"
