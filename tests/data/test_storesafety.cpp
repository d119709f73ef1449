/*
 * Checks that the data files keep what was typed into them and come through upgrades, failures and
 * read-only storage unharmed. Helpers lay down a directory with raw SQL in the shape an earlier
 * version left it; a test then upgrades it or opens a Table on it, and in many cases reads the
 * result with queryOnFile, past the table object, so that the stored value is judged and not its
 * presentation. Hashes taken beforehand show whether a file or its copy stayed the same byte for
 * byte. The tests share no directory, and tables are let go before a directory is upgraded a
 * second time.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sqlite3.h>

#include "data/datadir.h"
#include "data/dirlock.h"
#include "data/errors.h"
#include "data/programend.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "data/upgrade.h"
#include "tests/data/rawfile.h"
#include "tests/data/readonlymount.h"

using namespace Qt::StringLiterals;

namespace {

// The hash serves only to tell whether two states of a file are equal. A file that cannot be
// opened gives an empty array instead of an error, so a comparison means something only where the
// file is known to exist.
QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// Directory and table name have to be set before Open, which looks the file up by them. Open
// throws EngineError when the file does not fit its schema, and the exception passes through to
// the caller. Destroying the returned pointer closes the table.
std::unique_ptr<Table> open(const QString& dir, const QString& name)
{
    auto t = std::make_unique<Table>();
    t->setDatabaseName(dir);
    t->setTableName(name);
    t->Open();
    return t;
}

/// A data directory as the program made it before files recorded their version: memos
/// declared MEMO and dates DATE (both numeric to SQLite), user_version 0.
void makeOldDirectory(const QString& dir)
{
    // SQLite creates a missing file but not a missing directory.
    QDir().mkpath(dir);
    const QString f = dir + u"/Fatura.db"_s;
    // The NUMERIC affinity of MEMO and DATE already acts on this insert: '00123' is stored as 123,
    // '1.50' as 1.5 and '3e2' as 300, while '2024-01-05' and 'Çarşı 5' are no numbers and stay
    // text. Kalan and Eski are columns outside the program's schema; only the second record gets
    // values of its own in them, the first keeps NULL and the default 'e'.
    execOnFile(
        f, u"CREATE TABLE \"Fatura\" (\"FisNo\" REAL, \"Fatura_id\" INTEGER PRIMARY KEY, "
           u"\"CariKod\" VARCHAR(10), \"Unvan\" VARCHAR(35), \"Tarih\" DATE, \"Adres\" MEMO, "
           u"\"Telefon\" VARCHAR(20), \"Vdairesi\" VARCHAR(15), \"Vno\" REAL, \"BelgeNo\" "
           u"VARCHAR(10), \"Indirim\" REAL, \"AraToplam\" REAL, \"Kdv\" REAL, \"Toplam\" REAL, "
           u"\"Alinan\" REAL, \"OdemeTarihi\" DATE, \"Aciklama\" MEMO, \"Yazi_ile\" "
           u"VARCHAR(255), \"Not1\" VARCHAR(200), \"IrsaliyeNo\" VARCHAR(20), \"Depo\" "
           u"VARCHAR(10), \"Grup\" VARCHAR(10), \"Tipi\" VARCHAR(10), \"Kalan\" REAL, "
           u"\"Eski\" VARCHAR(5) DEFAULT 'e');"
           u"CREATE UNIQUE INDEX \"Fatura_FisNo\" ON \"Fatura\" (\"FisNo\");"
           u"INSERT INTO Fatura (FisNo, Fatura_id, Unvan, Tarih, Adres, Aciklama, Toplam) VALUES "
           u"(1, 10, 'Alfa', '2024-01-05', '00123', '1.50', 118),"
           u"(2, 20, 'Beta', '2024-02-29', 'Çarşı 5', '3e2', 7.5);"
           u"UPDATE Fatura SET Kalan = 5, Eski = 'x' WHERE FisNo = 2;"_s);
    execOnFile(
        dir + u"/Kalems.db"_s,
        u"CREATE TABLE \"Kalems\" (\"FisNo\" REAL, \"Kalem_id\" INTEGER PRIMARY KEY, "
        u"\"CariKod\" VARCHAR(10), \"Skodu\" VARCHAR(10), \"Aciklama\" VARCHAR(50), \"Birim\" "
        u"VARCHAR(10), \"Miktar\" REAL, \"Bkdv\" REAL, \"Bisk\" REAL, \"BFiyat\" REAL, "
        u"\"BToplam\" REAL);"
        u"CREATE INDEX \"Kalems_FisNo\" ON \"Kalems\" (\"FisNo\");"
        u"INSERT INTO Kalems (FisNo, Skodu, Miktar, BToplam) VALUES (1, 'S1', 2, 100);"_s);
    // The address ' 7' becomes the number 7 through the MEMO column. The picture is a blob, which
    // no affinity converts, so its bytes must come out of an upgrade unchanged.
    execOnFile(dir + u"/CariKart.db"_s,
               u"CREATE TABLE \"CariKart\" (\"Id\" INTEGER PRIMARY KEY, \"Kod\" VARCHAR(10), "
               u"\"Unvan\" VARCHAR(35), \"Yetkili\" VARCHAR(30), \"Adres\" MEMO, \"Telefon\" "
               u"VARCHAR(20), \"Vdairesi\" VARCHAR(20), \"Vno\" REAL, \"FiyatTipi\" VARCHAR(10), "
               u"\"Risk\" REAL, \"Resim\" BLOB);"
               u"CREATE INDEX \"CariKart_Unvan\" ON \"CariKart\" (\"Unvan\");"
               u"INSERT INTO CariKart (Id, Kod, Unvan, Adres, Resim) VALUES "
               u"(5, 'A', 'Alfa', ' 7', x'89504E47');"_s);
    // AUTOINCREMENT makes SQLite remember the highest Id ever given in its own sequence table.
    // Rebuilding the table has to carry that counter over as well as the record.
    execOnFile(
        dir + u"/StokKart.DB"_s,
        u"CREATE TABLE \"StokKart\" (\"Id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Kod\" "
        u"VARCHAR(10), "
        u"\"Aciklama\" VARCHAR(30), \"Birim\" VARCHAR(10), \"Kdv\" REAL, \"Onay\" VARCHAR(5), "
        u"\"OzelKod\" VARCHAR(10), \"Fiyat1\" REAL, \"Fiyat2\" REAL, \"Fiyat3\" REAL, \"Min\" "
        u"REAL, \"Max\" REAL, \"Resim\" BLOB);"
        u"CREATE INDEX \"StokKart_Kod\" ON \"StokKart\" (\"Kod\");"
        u"INSERT INTO StokKart (Kod, Aciklama) VALUES ('S1', 'Vida');"_s);
    // No counter: the row ids are the store's order, and a gap in them must stay.
    execOnFile(dir + u"/Birimler.db"_s,
               u"CREATE TABLE \"Birimler\" (\"Birim\" VARCHAR(10));"
               u"INSERT INTO Birimler (rowid, Birim) VALUES (3, 'Adet'), (7, 'Kg');"_s);
    execOnFile(
        dir + u"/Ayar.db"_s,
        u"CREATE TABLE \"Ayar\" (\"Unvan\" VARCHAR(50), \"Yetkili\" VARCHAR(50), \"Adres1\" "
        u"VARCHAR(50), \"Adres2\" VARCHAR(50), \"Sehir\" VARCHAR(50), \"Telefon\" VARCHAR(50), "
        u"\"Update\" VARCHAR(255), \"Mail\" VARCHAR(100), \"Web\" VARCHAR(100));"
        u"INSERT INTO Ayar (Unvan) VALUES ('Firma');"_s);
}

/// A data directory as the program made it before the e-invoice (version 3): today's files
/// without the fields and the table version 4 added, holding the records of makeOldDirectory's
/// that the e-invoice's upgrade reads.
void makeVersion3Directory(const QString& dir)
{
    // Starts from a directory of the current version and takes away what came later, so that the
    // remaining columns, indexes and triggers are those the program makes itself.
    QDir().mkpath(dir);
    createDataDirectory(dir);
    // The statements are collected for each file and run in one go. The version is appended for
    // every schema, so a file without fields of version 4 is still marked 3 and will be upgraded
    // like the others.
    for (const TableSchema* s : Schemas::all()) {
        QStringList sql;
        for (const FieldDef& f : s->storedFields()) {
            if (f.since == 4)
                sql.append(u"ALTER TABLE "_s + sqlQuoted(s->sqlName) + u" DROP COLUMN "_s +
                           sqlQuoted(f.name));
        }
        // Companion tables are dropped through the same file as the table they belong to; they
        // have no file of their own to delete.
        for (const TableSchema* companion : Schemas::companionsOf(*s))
            sql.append(u"DROP TABLE "_s + sqlQuoted(companion->sqlName));
        sql.append(u"PRAGMA user_version = 3"_s);
        execOnFile(findFileNoCase(dir, s->fileName), sql.join(u"; "_s));
    }
    // The numbers, ids and titles match the records of the older directory, so one set of expected
    // results fits both starting versions.
    execOnFile(dir + u"/Fatura.db"_s, u"INSERT INTO Fatura (FisNo, Fatura_id, Unvan) VALUES "
                                      u"(1, 10, 'Alfa'), (2, 20, 'Beta')"_s);
    execOnFile(dir + u"/CariKart.db"_s,
               u"INSERT INTO CariKart (Id, Kod, Unvan) VALUES (5, 'A', 'Alfa')"_s);
    // A new directory already comes with units in this table. They are deleted first so that just
    // these two are left to compare.
    execOnFile(dir + u"/Birimler.db"_s,
               u"DELETE FROM Birimler; INSERT INTO Birimler (Birim) VALUES ('Adet'), ('Kg')"_s);
}

/// The Birimler schema with one field of the second version.
TableSchema birimlerWithANewerField()
{
    // A copy of the schema is extended, so the one the program uses stays as it is. A file without
    // a recorded version counts as version 1, which makes a field with since = 2 one that it may
    // lack and that the upgrade has to add.
    TableSchema s = Schemas::Birimler();
    FieldDef kisa;
    kisa.name = u"Kisa"_s;
    kisa.kind = FieldKind::Text;
    kisa.size = 4;
    kisa.since = 2;
    s.fields.append(kisa);
    return s;
}

} // namespace

class TestStoreSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode sends the standard paths to separate test locations, so nothing here touches the
    // settings or data of the user running it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Nine texts for each of three memo fields give 27 rows. A numeric column would change most of
    // these texts: '00123' would come back as 123, '+5' as 5, ' 7' and '7 ' as 7, and the
    // twenty-digit number exceeds 64 bits and would lose digits as a REAL. '0x1F' is a control,
    // since SQLite's affinity does not convert hexadecimal text.
    void memoFieldsKeepTheTypedText_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        const QStringList texts = {
            u"00123"_s, u"1.50"_s, u"3e2"_s,  u" 7"_s, u"12345678901234567890"_s,
            u"-0"_s,    u"+5"_s,   u"0x1F"_s, u"7 "_s};
        const QList<std::pair<QString, QString>> memos = {{u"Fatura.db"_s, u"Adres"_s},
                                                          {u"Fatura.db"_s, u"Aciklama"_s},
                                                          {u"CariKart.db"_s, u"Adres"_s}};
        for (const auto& [table, field] : memos) {
            // The row name quotes the text so that the blanks of ' 7' and '7 ' stay visible in the
            // test output.
            for (const QString& text : texts)
                QTest::addRow("%s.%s \"%s\"", qPrintable(table.section(u'.', 0, 0)),
                              qPrintable(field), qPrintable(text))
                    << table << field << text;
        }
    }
    void memoFieldsKeepTheTypedText()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        {
            // The table lives in a scope of its own: it is closed before the second one opens, so
            // the comparison reads what reached the file and not an edit buffer.
            auto t = open(dir.path(), table);
            t->Append();
            // CariKart has no FisNo field, so the number is set just for invoices, where it is the
            // unique key.
            if (table == u"Fatura.db"_s)
                t->FieldByName(u"FisNo"_s)->setAsFloat(1);
            t->FieldByName(field)->setAsString(text);
            t->Post();
        }
        auto t = open(dir.path(), table);
        t->First();
        QCOMPARE(t->FieldByName(field)->AsString(), text);
        const QString path = dir.path() + u'/' + table;
        // Equal strings alone would not prove the storage, since a number is also handed out as
        // text. typeof gives the storage class SQLite really used.
        QCOMPARE(queryOnFile(path, u"SELECT typeof(\"%1\") FROM %2"_s.arg(
                                       field, table.section(u'.', 0, 0))),
                 u"text"_s);
    }

    void newFilesDeclareEveryColumnForItsKind()
    {
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        for (const TableSchema* s : Schemas::all()) {
            const QString path = dir.path() + u'/' + s->fileName;
            // A new file has to carry the current version from the start; with 0 it would be taken
            // for an old file and upgraded at the next start.
            QCOMPARE(queryOnFile(path, u"PRAGMA user_version"_s), QString::number(kSchemaVersion));
            for (const FieldDef& f : s->storedFields()) {
                // The declared type is read back from SQLite and not taken from the schema,
                // because the affinity follows from the declaration in the file.
                const QString type = queryOnFile(
                    path, u"SELECT type FROM pragma_table_info('%1') WHERE name = '%2'"_s.arg(
                              s->sqlName, f.name));
                QVERIFY2(affinityOf(type) == wantedAffinity(f.kind),
                         qPrintable(s->fileName + u' ' + f.name + u' ' + type));
            }
            // The program's own check must agree with the comparison above, or it would report new
            // files as faulty.
            QCOMPARE(declarationProblems(path, *s), QStringList());
        }
    }

    void anOldDirectoryIsUpgradedWithItsRows()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/eski"_s;
        makeOldDirectory(dir);
        // Taken before anything of the program touches the files, so that the copies can later be
        // held against the true starting state.
        QHash<QString, QByteArray> before;
        for (const TableSchema* s : Schemas::all())
            before[s->fileName] = hashOf(dir + u'/' + s->fileName);

        // The check runs before the upgrade and must only report. If it changed a file, the copy
        // made afterwards would no longer match the hash taken above.
        const QStringList problems = checkDataDirectory(dir);
        QVERIFY2(problems.contains(u"Fatura.db: field 'Adres' is declared MEMO, which gives "
                                   u"NUMERIC affinity where TEXT keeps what is stored"_s),
                 qPrintable(problems.join(u'\n')));
        QVERIFY(problems.contains(u"Fatura.db: field 'Tarih' is declared DATE, which gives "
                                  u"NUMERIC affinity where TEXT keeps what is stored"_s));
        QVERIFY(problems.contains(u"Birimler.db: schema version 0 is older than the program's %1 "
                                  u"(Veltra upgrades the file when it next starts on a writable "
                                  u"directory)"_s.arg(kSchemaVersion)));

        const DirectoryUpgrade done = upgradeDataDirectory(dir);
        QCOMPARE(done.files, (QStringList{u"Fatura.db"_s, u"Kalems.db"_s, u"CariKart.db"_s,
                                          u"StokKart.DB"_s, u"Birimler.db"_s, u"Ayar.db"_s}));
        // A file with user_version 0 counts as version 1, hence the ending .v1 and not .v0.
        QCOMPARE(done.copies,
                 (QStringList{u"Fatura.db.v1"_s, u"Kalems.db.v1"_s, u"CariKart.db.v1"_s,
                              u"StokKart.DB.v1"_s, u"Birimler.db.v1"_s, u"Ayar.db.v1"_s}));
        for (const TableSchema* s : Schemas::all()) {
            // The copy is the file as it was, byte for byte.
            QCOMPARE(hashOf(dir + u'/' + s->fileName + u".v1"_s), before[s->fileName]);
            QCOMPARE(schemaVersionOf(dir + u'/' + s->fileName), kSchemaVersion);
        }
        // The same check that named the problems before now has to find none.
        QCOMPARE(checkDataDirectory(dir), QStringList());

        // Rows, row ids and indexes kept.
        const QString fatura = dir + u"/Fatura.db"_s;
        // The upgrade turns the stored numbers into text but cannot bring back what the old
        // declaration lost: 123 for a typed '00123', 300 for '3e2'. FisNo stays REAL and therefore
        // reads 1.0. In the result columns are parted by | and records by a semicolon.
        QCOMPARE(queryOnFile(fatura,
                             u"SELECT Fatura_id, FisNo, Tarih, typeof(Adres), Adres, Aciklama "
                             u"FROM Fatura ORDER BY FisNo"_s),
                 u"10|1.0|2024-01-05|text|123|1.5;20|2.0|2024-02-29|text|Çarşı 5|300"_s);
        // Columns the program does not keep stay, with their values.
        QCOMPARE(queryOnFile(fatura, u"SELECT Kalan, Eski FROM Fatura ORDER BY FisNo"_s),
                 u"NULL|e;5.0|x"_s);
        // The rebuilt table must have its index again, under the old name and without a second one
        // beside it.
        QCOMPARE(queryOnFile(fatura, u"SELECT name FROM sqlite_master WHERE type = 'index'"_s),
                 u"Fatura_FisNo"_s);
        // Birimler has no key column, so a plain copy of its records would number them 1 and 2.
        // The ids 3 and 7 must be copied explicitly to keep the order and the gap.
        QCOMPARE(queryOnFile(dir + u"/Birimler.db"_s, u"SELECT rowid, Birim FROM Birimler"_s),
                 u"3|Adet;7|Kg"_s);
        QCOMPARE(
            queryOnFile(dir + u"/CariKart.db"_s, u"SELECT Id, Adres, hex(Resim) FROM CariKart"_s),
            u"5|7|89504E47"_s);

        // The program works on them: the unique number still refused twice, memos keep text.
        auto f = open(dir, u"Fatura.db"_s);
        QCOMPARE(f->RecordCount(), 2);
        QVERIFY(f->FindKey(2));
        QCOMPARE(f->FieldByName(u"Tarih"_s)->AsDate(), QDate(2024, 2, 29));
        f->Append();
        f->FieldByName(u"FisNo"_s)->setAsFloat(2);
        // Number 2 is taken, so the unique index refuses the record. The refused Post leaves the
        // record in its insert state, which is why the next lines can change the number to 3 and
        // post again without another Append.
        QVERIFY_THROWS_EXCEPTION(EngineError, f->Post());
        f->FieldByName(u"FisNo"_s)->setAsFloat(3);
        f->FieldByName(u"Adres"_s)->setAsString(u"00123"_s);
        f->FieldByName(u"Tarih"_s)->setAsDate(QDate(2025, 3, 1));
        f->Post();
        // The same text '00123' that the old column turned into 123 now keeps its zeros.
        QCOMPARE(queryOnFile(fatura, u"SELECT Adres, Tarih FROM Fatura WHERE FisNo = 3"_s),
                 u"00123|2025-03-01"_s);
        auto k = open(dir, u"Kalems.db"_s);
        QCOMPARE(k->RecordCount(), 1);
        // A counter that never repeats a number goes on not repeating one.
        const QString stok = dir + u"/StokKart.DB"_s;
        // The one record had Id 1. With the counter carried over, the next gets 2 although the
        // table is empty; had the rebuild lost the counter, it would get 1 again.
        execOnFile(stok, u"DELETE FROM StokKart"_s);
        execOnFile(stok, u"INSERT INTO StokKart (Kod) VALUES ('S2')"_s);
        QCOMPARE(queryOnFile(stok, u"SELECT Id FROM StokKart"_s), u"2"_s);

        // A second run finds nothing to do.
        f.reset();
        // Both tables are closed first, so the second upgrade meets no connection of this test.
        k.reset();
        // A second pass must also leave no copy: Fatura.db.v1 exists by now, so a needless one
        // would appear as .v1-2.
        QVERIFY(upgradeDataDirectory(dir).isEmpty());
        QVERIFY(!QFile::exists(dir + u"/Fatura.db.v1-2"_s));
    }

    // The ending of the copy names the version a file had before: 0 is counted as 1, while 3 is
    // kept as it is.
    void anUpgradeFillsWhatAnEInvoiceNeeds_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("copy");
        QTest::newRow("made before versions") << 0 << u".v1"_s;
        QTest::newRow("version 3") << 3 << u".v3"_s;
    }
    // Runs one set of expectations over both starting points, to show that the filling steps do
    // not depend on the table rebuild that the oldest files also need.
    void anUpgradeFillsWhatAnEInvoiceNeeds()
    {
        QFETCH(int, version);
        QFETCH(QString, copy);
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u"/efatura"_s;
        if (version == 0)
            makeOldDirectory(dir);
        else
            makeVersion3Directory(dir);
        // Two cards share the title "Beta": its invoice finds no card of its own.
        execOnFile(dir + u"/CariKart.db"_s,
                   u"INSERT INTO CariKart (Id, Kod, Unvan) VALUES (6, 'B1', 'Beta'), "
                   u"(7, 'B2', 'Beta');"_s);
        // Town and mail address are stored under the older field names; the upgrade has to carry
        // them into Il and Eposta.
        execOnFile(dir + u"/Ayar.db"_s, u"UPDATE Ayar SET Sehir = 'Bursa', Mail = 'a@b.tr'"_s);
        const DirectoryUpgrade done = upgradeDataDirectory(dir);
        QCOMPARE(done.files.size(), Schemas::all().size());
        for (const TableSchema* s : Schemas::all())
            QVERIFY2(QFile::exists(dir + u'/' + s->fileName + copy), qPrintable(s->fileName));

        // The first invoice's title 'Alfa' belongs to one card, so it receives that card's code
        // and the country. 'Beta' fits two cards, and both fields stay NULL rather than taking one
        // of them at random.
        QCOMPARE(queryOnFile(dir + u"/Fatura.db"_s,
                             u"SELECT FisNo, CariKod, Ulke FROM Fatura ORDER BY FisNo"_s),
                 u"1.0|A|Türkiye;2.0|NULL|NULL"_s);
        // DISTINCT folds the three cards into one line, so a single card left without the country
        // would show up as a second value.
        QCOMPARE(queryOnFile(dir + u"/CariKart.db"_s, u"SELECT DISTINCT Ulke FROM CariKart"_s),
                 u"Türkiye"_s);
        // C62 and KGM are the standard unit codes for a piece and a kilogram that e-invoices use.
        QCOMPARE(queryOnFile(dir + u"/Birimler.db"_s, u"SELECT Birim, Kod FROM Birimler"_s),
                 u"Adet|C62;Kg|KGM"_s);
        QCOMPARE(queryOnFile(dir + u"/Ayar.db"_s, u"SELECT Il, Eposta FROM Ayar"_s),
                 u"Bursa|a@b.tr"_s);
        // The GİB numbers' table is there, empty; the title holds a legal name in full.
        auto numbers = open(dir, u"GibNumara"_s);
        // This name comes without a file ending because the table lives inside another table's
        // file.
        QCOMPARE(numbers->RecordCount(), 0);
        auto f = open(dir, u"Fatura.db"_s);
        QVERIFY(f->FindKey(2));
        f->Edit();
        const QString title = u"Çağlar Şişe Ürünleri Sanayi ve Ticaret Limited Şirketi"_s;
        // The title has 54 characters, more than the 35 the oldest file declared. Written twice it
        // makes 108 and is cut to 100, which shows both that the wider limit applies after the
        // upgrade and where it ends.
        f->FieldByName(u"Unvan"_s)->setAsString(title + title);
        f->Post();
        QCOMPARE(f->FieldByName(u"Unvan"_s)->AsString(), (title + title).left(100));
        QCOMPARE(checkDataDirectory(dir), QStringList());
    }

    void thePreviousVersionsFilesAreUpgraded()
    {
        // Files of the version before: the search keys written by the program alone, so that
        // another program's records lack them, and amounts another program stored beyond the
        // kuruş, summed by a rounding of their own.
        QTemporaryDir tmp;
        const QString dir = tmp.path();
        createDataDirectory(dir);
        const QString stok = dir + u"/StokKart.DB"_s;
        const QString fatura = dir + u"/Fatura.db"_s;
        // The triggers have to go before the insert; otherwise they would write the search keys
        // for the new record and nothing would be missing.
        execOnFile(stok, u"DROP TRIGGER StokKart_veltra_fold_insert; "
                         u"DROP TRIGGER StokKart_veltra_fold_update; "
                         u"INSERT INTO StokKart (Kod, Aciklama) VALUES ('ab1', 'Işık'); "
                         u"PRAGMA user_version = 2"_s);
        // The sums are overwritten after the insert because the insert's own triggers update that
        // row. The doubles nearest to 1.005 and 0.285 lie just under the half, so rounding their
        // binary value gives 100 and 28, and 72 owed.
        execOnFile(fatura, u"INSERT INTO Fatura (FisNo, Toplam, Alinan, Kdv) "
                           u"VALUES (1, 1.005, 0.285, 0.18); "
                           u"UPDATE Fatura_veltra_sums SET sum_Toplam = 100, sum_Alinan = 28, "
                           u"owed = 72; PRAGMA user_version = 2"_s);
        // Taken after the changes above, since the copy has to match the file in the state in
        // which the upgrade finds it.
        const QByteArray before = hashOf(stok);
        QVERIFY(!StoreKeys::checkFile(stok, Schemas::StokKart()).isEmpty());

        const DirectoryUpgrade done = upgradeDataDirectory(dir);
        // Just these two files had their version lowered. The others are current and must be
        // neither rewritten nor copied.
        QCOMPARE(done.files, (QStringList{u"Fatura.db"_s, u"StokKart.DB"_s}));
        QCOMPARE(done.copies, (QStringList{u"Fatura.db.v2"_s, u"StokKart.DB.v2"_s}));
        QCOMPARE(hashOf(stok + u".v2"_s), before);
        QCOMPARE(checkDataDirectory(dir), QStringList());
        // The amounts at the kuruş (0.18 was), summed by the one rounding.
        QCOMPARE(queryOnFile(fatura, u"SELECT Toplam, Alinan, Kdv FROM Fatura"_s),
                 u"1.01|0.29|0.18"_s);
        // The stored amounts are now 1.01 and 0.29, so the kept row reads 101 and 29 in kuruş, 72
        // owed and one record.
        QCOMPARE(queryOnFile(fatura, u"SELECT * FROM Fatura_veltra_sums"_s), u"101|29|72|1"_s);

        // What another program writes now is found at once.
        execOnFile(stok, u"INSERT INTO StokKart (Kod, Aciklama) VALUES ('AB2', 'ışıl')"_s);
        // The record just added came in through raw SQL, so a filter can find it by its key only
        // if the upgrade put the triggers back.
        auto t = open(dir, u"StokKart.DB"_s);
        t->setFilterOptions(Table::foCaseInsensitive);
        t->setFiltered(true);
        QStringList found;
        // Each filter must find both records. Ignoring case, 'ab*' fits ab1 and AB2, and 'IŞI*'
        // folds to 'ışı', which begins both 'ışık' and 'ışıl'.
        for (const QString& filter : {u"[Kod]='ab*'"_s, u"[Aciklama]='IŞI*'"_s}) {
            t->setFilter(filter);
            for (t->First(); !t->Eof(); t->Next())
                found.append(t->FieldByName(u"Kod"_s)->AsString());
        }
        QCOMPARE(found, (QStringList{u"ab1"_s, u"AB2"_s, u"ab1"_s, u"AB2"_s}));
    }

    void anUpgradeAddsNewerFieldsAndRunsItsSteps()
    {
        QTemporaryDir tmp;
        makeOldDirectory(tmp.path());
        const QString path = tmp.path() + u"/Birimler.db"_s;
        const TableSchema schema = birimlerWithANewerField();
        QStringList seen;
        // sqlite3_get_autocommit returns 0 while a transaction is open, so the recorded word
        // proves that the step runs before the commit and is undone along with it on failure.
        const QList<UpgradeStep> steps = {[&](sqlite3* db, const TableSchema& s) {
            // Inside the transaction, on the rebuilt table.
            seen.append(s.sqlName + (sqlite3_get_autocommit(db) ? u" outside"_s : u" inside"_s));
            // A column and an index that the schema does not know, to show that what a step makes
            // is still there after the upgrade finishes.
            sqlite3_exec(db,
                         "ALTER TABLE Birimler ADD COLUMN BirimFold TEXT;"
                         "UPDATE Birimler SET BirimFold = lower(Birim);"
                         "CREATE INDEX Birimler_BirimFold ON Birimler (BirimFold)",
                         nullptr, nullptr, nullptr);
        }};
        // upgradeTableFile returns the path of the copy it made; an empty string means the file
        // was left alone.
        QCOMPARE(QFileInfo(upgradeTableFile(path, schema, steps)).fileName(), u"Birimler.db.v1"_s);
        QCOMPARE(seen, QStringList{u"Birimler inside"_s});
        // Existing records get NULL in the added field, and their row ids stay 3 and 7.
        QCOMPARE(queryOnFile(path, u"SELECT rowid, Birim, Kisa, BirimFold FROM Birimler"_s),
                 u"3|Adet|NULL|adet;7|Kg|NULL|kg"_s);
        QCOMPARE(queryOnFile(path, u"SELECT type FROM pragma_table_info('Birimler') WHERE name = "
                                   u"'Kisa'"_s),
                 u"VARCHAR(4)"_s);
        QCOMPARE(queryOnFile(path, u"SELECT name FROM sqlite_master WHERE type = 'index'"_s),
                 u"Birimler_BirimFold"_s);
        // The file takes the program's version, not the 2 at which the added field came in.
        QCOMPARE(schemaVersionOf(path), kSchemaVersion);
    }

    void aFailedUpgradeChangesNothing()
    {
        QTemporaryDir tmp;
        makeOldDirectory(tmp.path());
        const QString path = tmp.path() + u"/CariKart.db"_s;
        const QByteArray before = hashOf(path);
        const QList<UpgradeStep> steps = {
            [](sqlite3*, const TableSchema&) { throw EngineError(u"step failed"_s); }};
        // The step's exception has to reach the caller after the rollback, so that a failed
        // upgrade is not mistaken for a file with nothing to do.
        QVERIFY_THROWS_EXCEPTION(EngineError, upgradeTableFile(path, Schemas::CariKart(), steps));
        QCOMPARE(hashOf(path), before);
        QCOMPARE(schemaVersionOf(path), 0);
        // No copy may remain, neither finished nor under its temporary name, as the file it stands
        // for was never changed. A journal left behind would make SQLite try a rollback at the
        // next opening.
        QVERIFY(!QFile::exists(path + u".v1"_s));
        QVERIFY(!QFile::exists(path + u".v1.new"_s));
        QVERIFY(!QFile::exists(path + u"-journal"_s));
    }

    void aCopyIsNeverOverwritten()
    {
        QTemporaryDir tmp;
        makeOldDirectory(tmp.path());
        const QString path = tmp.path() + u"/Ayar.db"_s;
        {
            QFile earlier(path + u".v1"_s);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("an earlier copy");
        }
        // The name .v1 is taken, so the copy gets the next one, .v1-2, and the earlier content is
        // read back to show that it survived.
        QCOMPARE(QFileInfo(upgradeTableFile(path, Schemas::Ayar())).fileName(), u"Ayar.db.v1-2"_s);
        QFile earlier(path + u".v1"_s);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("an earlier copy"));
    }

    void aFileMissingAFieldOfItsOwnVersionIsLeftAlone_data()
    {
        QTest::addColumn<QString>("create");
        QTest::addColumn<QString>("error");
        QTest::newRow("field missing") << u"CREATE TABLE Birimler (Ad VARCHAR(10))"_s
                                       << u"Field 'Birim' not found in table Birimler.db"_s;
        QTest::newRow("field of another kind")
            << u"CREATE TABLE Birimler (Birim BLOB)"_s
            << u"Field 'Birim' of table Birimler.db has the wrong type"_s;
    }
    // The schema asks for Birim since the first version and for Kisa since the second. Lacking
    // Kisa is normal for an old file, but lacking Birim, or holding it as another kind, means that
    // the file is not what it claims to be.
    void aFileMissingAFieldOfItsOwnVersionIsLeftAlone()
    {
        QFETCH(QString, create);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString path = tmp.path() + u"/Birimler.db"_s;
        execOnFile(path, create);
        const QByteArray before = hashOf(path);
        // A field newer than the file is no excuse to take the rest.
        QCOMPARE(upgradeTableFile(path, birimlerWithANewerField()), QString());
        QCOMPARE(hashOf(path), before);
        QVERIFY(!QFile::exists(path + u".v1"_s));
        // Stays empty when opening throws nothing, so the comparison at the end fails in that case
        // too.
        QString said;
        try {
            open(tmp.path(), u"Birimler.db"_s);
        } catch (const EngineError& e) {
            said = e.message();
        }
        QCOMPARE(said, error);
    }

    void filesLackingNewerFieldsAreNamed()
    {
        QTemporaryDir tmp;
        makeOldDirectory(tmp.path());
        // The program's own schema: whatever fields it adds in its second version are named.
        QStringList expected;
        for (const TableSchema* s : Schemas::all()) {
            for (const FieldDef& f : s->storedFields()) {
                // One newer field is enough to name the file; the break keeps it from being listed
                // once for each such field.
                if (f.since > 1) {
                    expected.append(s->fileName);
                    break;
                }
            }
        }
        QCOMPARE(filesLackingNewerFields(tmp.path()), expected);
        upgradeDataDirectory(tmp.path());
        QCOMPARE(filesLackingNewerFields(tmp.path()), QStringList());
    }

    void textsAreCutAtWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        // The limit of 10 counts UTF-16 units, and this character takes two. Nine digits and the
        // pair make 11, and a cut at 10 would halve the pair, so it is dropped whole. Eight digits
        // and the pair fit exactly, and of six pairs five remain.
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        QTest::newRow("pair across the limit") << u"123456789"_s + smile << u"123456789"_s;
        QTest::newRow("pair ending at the limit")
            << u"12345678"_s + smile + u"x"_s << u"12345678"_s + smile;
        QTest::newRow("pairs only") << smile + smile + smile + smile + smile + smile
                                    << smile + smile + smile + smile + smile;
        QTest::newRow("Turkish letters") << u"ŞıĞüÇöİışğ-"_s << u"ŞıĞüÇöİışğ"_s;
    }
    void textsAreCutAtWholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        {
            auto t = open(dir.path(), u"Birimler.db"_s); // Birim: text 10
            t->Append();
            t->FieldByName(u"Birim"_s)->setAsString(text);
            // The text is cut as soon as it is assigned, before Post, so the user sees the same
            // value that will be stored.
            QCOMPARE(t->FieldByName(u"Birim"_s)->AsString(), stored);
            t->Post();
        }
        auto t = open(dir.path(), u"Birimler.db"_s);
        // A new directory already holds units, so the record just added is the last one and not
        // the first.
        t->Last();
        QCOMPARE(t->FieldByName(u"Birim"_s)->AsString(), stored);
        // Half a surrogate pair would make the string invalid UTF-16.
        QVERIFY(t->FieldByName(u"Birim"_s)->AsString().isValidUtf16());
    }

    void aLockTakenByARelativeNameIsLetGo()
    {
        QTemporaryDir tmp;
        const QString before = QDir::currentPath();
        QDir::setCurrent(tmp.path());
        QDir().mkdir(u"veri"_s);
        auto lock = std::make_unique<DirectoryLock>(u"veri"_s);
        QVERIFY(lock->tryLock());
        // The current directory changes while the lock is held. A lock that kept just the relative
        // name would from here on look for its file in the wrong place and leave it behind when
        // released.
        QDir::setCurrent(before);
        QString holder;
        // isHeld reports locks of other processes, so it says no here although the lock file
        // exists.
        QVERIFY(!DirectoryLock::isHeld(tmp.path() + u"/veri"_s, &holder)); // this process's own
        // Destroying the lock releases it and has to remove the file inside the directory where it
        // was taken.
        lock.reset();
        QVERIFY(!QFile::exists(tmp.path() + u"/veri/"_s + DirectoryLock::fileName()));
    }

    // SQLite writes a super-journal when one transaction spans several files, and each file's
    // journal names it. While such a journal exists the super-journal decides whether that file is
    // rolled back, so it may be deleted only when no journal names it any more.
    void staleSuperJournalsAreRemoved()
    {
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile f(dir.path() + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // A journal still naming its super-journal: that one is needed to roll back.
        const QByteArray named = QFile::encodeName(dir.path() + u"/StokKart.DB-mj11112222"_s);
        // The name stands behind 5000 bytes and before some filler, so the search must find it
        // deep inside the journal and without a clean end.
        write(u"Kalems.db-journal"_s, QByteArray(5000, '\0') + named + QByteArray(16, '\1'));
        write(u"StokKart.DB-mj11112222"_s, "Kalems.db-journal");
        // It lists a journal that is not in the directory, so nothing refers back to it. The next
        // one is empty; both count as stale.
        write(u"StokKart.DB-mj0A0B0C0D"_s, "Fatura.db-journal");
        write(u"StokKart.DB-mjFFEEDDCC"_s, "");
        QCOMPARE(removeStaleSuperJournals(dir.path()),
                 (QStringList{u"StokKart.DB-mj0A0B0C0D"_s, u"StokKart.DB-mjFFEEDDCC"_s}));
        QVERIFY(QFile::exists(dir.path() + u"/StokKart.DB-mj11112222"_s));
        QVERIFY(QFile::exists(dir.path() + u"/Kalems.db-journal"_s));
        QVERIFY(QFile::exists(dir.path() + u"/Fatura.db"_s));
    }

    void theProgramsEndStoresNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a move") << u"move"_s;
        QTest::newRow("a post") << u"post"_s;
        QTest::newRow("ending the edit") << u"check"_s;
    }
    // An edit still open when the program ends must be dropped, whichever of the three ways closes
    // it.
    void theProgramsEndStoresNothing()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        auto t = open(dir.path(), u"Birimler.db"_s);
        t->First();
        const QString first = t->FieldByName(u"Birim"_s)->AsString();
        t->Edit();
        t->FieldByName(u"Birim"_s)->setAsString(u"Yazılan"_s);
        {
            // The ending lasts as long as this object, so the inner scope limits it to the one
            // action and later tests run normally.
            const ProgramEndScope ending;
            QVERIFY(programEnding());
            if (how == u"move"_s)
                t->Next();
            else if (how == u"post"_s)
                t->Post();
            else
                t->CheckBrowseMode();
            // Dropping the edit must still bring the table back to browsing; otherwise the change
            // would stay pending.
            QCOMPARE(t->state(), Table::dsBrowse);
        }
        QVERIFY(!programEnding());
        t->First();
        // The old value is back, and Locate shows that the typed text was not stored in some other
        // record either.
        QCOMPARE(t->FieldByName(u"Birim"_s)->AsString(), first);
        QVERIFY(!t->Locate(u"Birim"_s, u"Yazılan"_s));
    }

    void aReadOnlyDirectoryIsReadAndNeverWritten()
    {
        QTemporaryDir tmp;
        createDataDirectory(tmp.path());
        // The old directory has to be made before the view, through which nothing can be written.
        makeOldDirectory(tmp.path() + u"/eski"_s);
        ReadOnlyView view(tmp.path());
        // Where the system cannot provide such a view the test is skipped with its reason and does
        // not fail.
        if (!view.isValid())
            QSKIP(qPrintable(view.reason()));
        QVERIFY(!isDataDirectoryWritable(view.path()));
        // A directory that does not exist counts as writable, so its absence is not reported as
        // write protection.
        QVERIFY(isDataDirectoryWritable(tmp.path() + u"/missing"_s));
        // Hidden files are listed too, so that a lock, a journal or a copy left by reading would
        // change the list.
        const QStringList before = QDir(view.path()).entryList(QDir::Files | QDir::Hidden);
        {
            auto units = open(view.path(), u"Birimler.db"_s);
            QVERIFY(Store::of(units.get())->readOnly());
            QVERIFY(units->RecordCount() > 3);
            units->Last();
            units->setFilterOptions(Table::foCaseInsensitive);
            units->setFilter(u"[Birim]='k*'"_s);
            units->setFiltered(true);
            QCOMPARE(units->FieldByName(u"Birim"_s)->AsString(), u"Kg"_s);
            // Each of the three changes must be refused at its start, before the table leaves
            // browsing, so that nobody can type into a record that cannot be stored.
            for (const auto& change : std::initializer_list<std::function<void()>>{
                     [&] { units->Edit(); }, [&] { units->Append(); }, [&] { units->Delete(); }}) {
                QString said;
                try {
                    change();
                } catch (const EngineError& e) {
                    said = e.message();
                }
                QCOMPARE(said, readOnlyMessage());
                QCOMPARE(units->state(), Table::dsBrowse);
            }
            // The check reads an older directory without upgrading it.
            QVERIFY(!checkDataDirectory(view.path() + u"/eski"_s).isEmpty());
            QCOMPARE(schemaVersionOf(view.path() + u"/eski/Fatura.db"_s), 0);
        }
        QCOMPARE(QDir(view.path()).entryList(QDir::Files | QDir::Hidden), before);
    }
};

QTEST_MAIN(TestStoreSafety)
#include "test_storesafety.moc"
