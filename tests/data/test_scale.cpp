// The cursor on large tables: the window of keys against the plain ordered query, filters
// answered from the folded search keys against a plain scan of the same records, and the keys
// and kept sums the store maintains, also after another program wrote the file.
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <sqlite3.h>

#include "data/errors.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "data/textfold.h"
#include "data/upgrade.h"
#include "tests/data/cursors.h"

using namespace Qt::StringLiterals;

namespace {

/// A statement run on a file outside the program's connection, as another program would.
void outside(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString msg = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(msg));
}

/// The rowids of a query on a file, in its order.
QList<qint64> rowids(const QString& file, const QString& sql)
{
    QList<qint64> out;
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            out.append(sqlite3_column_int64(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

/// The first column of a query on a new connection without any of the program's functions,
/// the text given bound as ?1 (as bytes, so that invalid UTF-8 reaches SQLite as it is).
QByteArray plainQuery(const QString& sql, const QByteArray& bound)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* st = nullptr;
    QByteArray out;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            out = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                             sqlite3_column_bytes(st, 0));
    } else {
        out = "ERROR " + QByteArray(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

/// Restores the indexed filters whatever a test does.
struct FoldedSearch
{
    explicit FoldedSearch(bool on) { StoreKeys::setFoldedSearch(on); }
    ~FoldedSearch() { StoreKeys::setFoldedSearch(true); }
};

} // namespace

class TestScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        createDataDirectory(m_dir.path());
        // Names with Turkish letters in both cases, quotes, blanks and look-alikes.
        const QStringList names{u"Işık Ltd"_s,   u"ışık gıda"_s, u"İnci Ticaret"_s,
                                u"inci yapı"_s,  u"ISIK"_s,      u"Şahin"_s,
                                u"şahin oğlu"_s, u"SAHİN"_s,     u"Öz Ticaret"_s,
                                u"öz"_s,         u"O'Brien"_s,   u"o'brien co"_s,
                                u"Ab*"_s,        u"ab"_s,        u"AB ltd"_s,
                                u"abc"_s,        u"Çelik"_s,     u"çelik"_s,
                                u"Ü"_s,          u"ü ltd"_s,     u"Ab"_s,
                                u"aB"_s,         u"i"_s,         u"I"_s,
                                u"ı"_s};
        auto t = openTable(m_dir.path(), u"CariKart.db"_s);
        int n = 0;
        for (const QString& name : names) {
            t->Append();
            t->FieldByName(u"Kod"_s)->setAsString(u"K%1"_s.arg(++n, 3, 10, QChar(u'0')));
            t->FieldByName(u"Unvan"_s)->setAsString(name);
            t->Post();
        }
        t->Append(); // a customer without a name
        t->FieldByName(u"Kod"_s)->setAsString(u"K999"_s);
        t->Post();
    }

    void fileFoldsAsTheProgram_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("folded");
        QTest::newRow("ASCII") << QByteArray("ABC xyz 09'\"*") << QByteArray("abc xyz 09'\"*");
        QTest::newRow("dotted and dotless") << QByteArray("Iİıi") << QByteArray("ıiıi");
        QTest::newRow("Turkish capitals") << QByteArray("ÇĞÖŞÜ çğöşü") << QByteArray("çğöşü çğöşü");
        QTest::newRow("other letters as written")
            << QByteArray("ÂÎÛ ÉÄ ß Ω") << QByteArray("ÂÎÛ ÉÄ ß Ω");
        QTest::newRow("outside the basic plane")
            << QByteArray("A\xF0\x9F\x98\x80I") << QByteArray("a\xF0\x9F\x98\x80ı");
        QTest::newRow("invalid bytes stay")
            << QByteArray("\xC4I\xC3\xFF\x96Ç\xC5") << QByteArray("\xC4ı\xC3\xFF\x96ç\xC5");
    }
    void fileFoldsAsTheProgram()
    {
        // The key a file's trigger writes, the key the cursor writes and the folding of a
        // filter's text are one.
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, folded);
        QCOMPARE(TextFold::foldUtf8(text.constData(), int(text.size())), folded);
        QCOMPARE(plainQuery(u"SELECT "_s + StoreKeys::foldSql(u"?1"_s), text), folded);
        QVERIFY(TextFold::matches(text.constData(), int(text.size()), folded.constData(),
                                  int(folded.size()), false, true));
        const QString unicode = QString::fromUtf8(text);
        if (unicode.toUtf8() == text)
            QCOMPARE(TextFold::fold(unicode).toUtf8(), folded);
    }

    void filterIndexedAsScanned_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("ignoreCase");
        struct Case
        {
            const char* name;
            const char16_t* filter;
        };
        const Case cases[] = {
            {"lower prefix", u"[Unvan]='ab*'"},  {"upper prefix", u"[Unvan]='AB*'"},
            {"dotless i", u"[Unvan]='ı*'"},      {"capital I", u"[Unvan]='I*'"},
            {"dotted capital", u"[Unvan]='İ*'"}, {"dotted i", u"[Unvan]='i*'"},
            {"s cedilla", u"[Unvan]='ŞAH*'"},    {"o umlaut", u"[Unvan]='öz*'"},
            {"c cedilla", u"[Unvan]='Ç*'"},      {"quote", u"[Unvan]='o''b*'"},
            {"star inside", u"[Unvan]='ab**'"},  {"exact", u"[Unvan]='ab'"},
            {"exact upper", u"[Unvan]='ÖZ'"},    {"empty prefix", u"[Unvan]='*'"},
            {"empty exact", u"[Unvan]=''"},      {"no match", u"[Unvan]='zz*'"},
            {"code", u"[Kod]='k01*'"},           {"blank inside", u"[Unvan]='ab l*'"},
        };
        for (const Case& c : cases) {
            for (bool ignoreCase : {true, false}) {
                QTest::addRow("%s, %s", c.name, ignoreCase ? "case ignored" : "case kept")
                    << QString::fromUtf16(c.filter) << ignoreCase;
            }
        }
    }

    void filterIndexedAsScanned()
    {
        QFETCH(QString, filter);
        QFETCH(bool, ignoreCase);
        auto found = [&](bool indexed) {
            FoldedSearch mode(indexed);
            auto t = openTable(m_dir.path(), u"CariKart.db"_s);
            t->setFilterOptions(ignoreCase ? Table::foCaseInsensitive : 0);
            t->setFilter(filter);
            t->setFiltered(true);
            QStringList out = walk(*t, u"Kod"_s);
            out.append(QString::number(t->RecordCount()));
            return out;
        };
        const QStringList scanned = found(false);
        const QStringList indexed = found(true);
        QCOMPARE(indexed, scanned);
    }

    void filterReadInOrderAsThroughTheIndex()
    {
        // Enough records that a filter most of them pass is read in record order, and one
        // that few pass through its index: both must find what a plain scan finds, in order,
        // walked either way and jumped into.
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        const QString file = findFileNoCase(dir.path(), u"CariKart.db"_s);
        outside(file, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                      u"WHERE i < 6000) INSERT INTO CariKart (Kod, Unvan) "
                      u"SELECT printf('K%05d', i), CASE WHEN i % 5 = 0 THEN 'Zeytin ' || i "
                      u"WHEN i % 7 = 0 THEN 'ışık ' || i ELSE 'Işık ' || i END FROM n"_s);
        // The file's triggers keyed them as they came in.
        QCOMPARE(StoreKeys::checkFile(file, Schemas::CariKart()), QStringList());
        for (const QString& filter :
             {u"[Unvan]='ışık*'"_s, u"[Unvan]='IŞIK 1*'"_s, u"[Unvan]='zey*'"_s}) {
            for (bool ignoreCase : {true, false}) {
                auto found = [&](bool indexed) {
                    FoldedSearch mode(indexed);
                    auto t = openTable(dir.path(), u"CariKart.db"_s);
                    t->setFilterOptions(ignoreCase ? Table::foCaseInsensitive : 0);
                    t->setFilter(filter);
                    t->setFiltered(true);
                    QStringList out = walk(*t, u"Kod"_s);
                    for (t->Last(); !t->Bof(); t->Prior())
                        out.append(t->FieldByName(u"Kod"_s)->AsString());
                    for (int place : {t->RecordCount(), t->RecordCount() / 2, 1}) {
                        t->setRecNo(place);
                        out.append(t->FieldByName(u"Kod"_s)->AsString());
                    }
                    return out;
                };
                const QStringList scanned = found(false);
                QVERIFY(!scanned.isEmpty());
                QCOMPARE(found(true), scanned);
            }
        }
    }

    void foldedKeyFollowsEveryWrite()
    {
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        const QString file = findFileNoCase(dir.path(), u"StokKart.DB"_s);
        auto t = openTable(dir.path(), u"StokKart.DB"_s);
        t->setFilterOptions(Table::foCaseInsensitive);
        t->setFiltered(true);
        auto codes = [&](const QString& text) {
            t->setFilter(u"[Aciklama]='"_s + text + u"*'"_s);
            return walk(*t, u"Kod"_s);
        };
        t->setFiltered(false);
        t->Append();
        t->FieldByName(u"Kod"_s)->setAsString(u"S1"_s);
        t->FieldByName(u"Aciklama"_s)->setAsString(u"IŞIK Lamba"_s);
        t->Post();
        t->setFiltered(true);
        QCOMPARE(codes(u"ışık"_s), QStringList{u"S1"_s});
        // An edit of the field moves its key along.
        t->setFiltered(false);
        t->First();
        t->Edit();
        t->FieldByName(u"Aciklama"_s)->setAsString(u"Çivi"_s);
        t->Post();
        t->setFiltered(true);
        QCOMPARE(codes(u"ışık"_s), QStringList());
        QCOMPARE(codes(u"ÇİV"_s), QStringList{u"S1"_s});
        // An edit of another field leaves it as it is.
        t->setFiltered(false);
        t->First();
        t->Edit();
        t->FieldByName(u"Birim"_s)->setAsString(u"Kg"_s);
        t->Post();
        t->setFiltered(true);
        QCOMPARE(codes(u"çiv"_s), QStringList{u"S1"_s});
        t->Delete();
        QCOMPARE(codes(u"çiv"_s), QStringList());
        QVERIFY(StoreKeys::checkFile(file, Schemas::StokKart()).isEmpty());
        t->Close();

        // Another program writes the field alone, or the key itself: the file's triggers key
        // the record right as it is written.
        outside(file, u"INSERT INTO StokKart (Kod, Aciklama) VALUES ('S2', 'Şeker')"_s);
        outside(file, u"UPDATE StokKart SET Aciklama = 'Tuz' WHERE Kod = 'S2'"_s);
        outside(file, u"UPDATE StokKart SET veltra_fold_Kod = 'x' WHERE Kod = 'S2'"_s);
        QCOMPARE(StoreKeys::checkFile(file, Schemas::StokKart()), QStringList());
        t->Open();
        t->setFiltered(true);
        QCOMPARE(codes(u"TUZ"_s), QStringList{u"S2"_s});
        t->Close();

        // Without its triggers (a program that dropped them) the check finds the wrong keys and
        // the missing triggers; the repair mends both.
        outside(file, u"DROP TRIGGER StokKart_veltra_fold_insert; "
                      u"DROP TRIGGER StokKart_veltra_fold_update; "
                      u"INSERT INTO StokKart (Kod, Aciklama) VALUES ('S3', 'Şeker')"_s);
        const QStringList problems = StoreKeys::checkFile(file, Schemas::StokKart());
        QCOMPARE(problems.size(), 3); // the code, the description and the triggers
        QVERIFY2(problems.join(u' ').contains(u"'Aciklama'"_s), qPrintable(problems.join(u' ')));
        QVERIFY(!checkDataDirectory(dir.path()).isEmpty());
        QCOMPARE(StoreKeys::repairDirectory(dir.path()).size(), 3);
        QVERIFY(StoreKeys::checkFile(file, Schemas::StokKart()).isEmpty());
        t->Open();
        t->setFiltered(true);
        QCOMPARE(codes(u"şEK"_s), QStringList{u"S3"_s});
    }

    void keysMissingAreSearchedByScanUntilTheUpgradeBuildsThem()
    {
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        const QString file = findFileNoCase(dir.path(), u"CariKart.db"_s);
        // A file from before the keys: the column and its index are not there.
        outside(file, u"DROP TRIGGER CariKart_veltra_fold_insert; "
                      u"DROP TRIGGER CariKart_veltra_fold_update; "
                      u"DROP INDEX CariKart_veltra_fold_Unvan; "
                      u"ALTER TABLE CariKart DROP COLUMN veltra_fold_Unvan; "
                      u"INSERT INTO CariKart (Kod, Unvan) VALUES ('C1', 'Işık')"_s);
        QVERIFY(!StoreKeys::checkFile(file, Schemas::CariKart()).isEmpty());
        {
            // Opening writes nothing; the filter reads the field itself.
            auto t = openTable(dir.path(), u"CariKart.db"_s);
            QVERIFY(!StoreKeys::checkFile(file, Schemas::CariKart()).isEmpty());
            t->setFilterOptions(Table::foCaseInsensitive);
            t->setFilter(u"[Unvan]='ışı*'"_s);
            t->setFiltered(true);
            QCOMPARE(walk(*t, u"Kod"_s), QStringList{u"C1"_s});
        }
        // The upgrade of a file of an older version builds them in its transaction.
        outside(file, u"PRAGMA user_version = 0"_s);
        QVERIFY(!upgradeTableFile(file, Schemas::CariKart()).isEmpty());
        QVERIFY(StoreKeys::checkFile(file, Schemas::CariKart()).isEmpty());
        auto t = openTable(dir.path(), u"CariKart.db"_s);
        t->setFilterOptions(Table::foCaseInsensitive);
        t->setFilter(u"[Unvan]='ışı*'"_s);
        t->setFiltered(true);
        QCOMPARE(walk(*t, u"Kod"_s), QStringList{u"C1"_s});
    }

    void keptSumsFollowEveryWrite()
    {
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        const QString file = findFileNoCase(dir.path(), u"Fatura.db"_s);
        auto t = openTable(dir.path(), u"Fatura.db"_s);
        auto sums = [&] {
            const std::vector<Money::Kurus> s = t->sumAtKurus({u"Toplam"_s, u"Alinan"_s});
            return QList<qint64>{s.at(0), s.at(1), t->owedAtKurus(u"Toplam"_s, u"Alinan"_s),
                                 t->RecordCount()};
        };
        QCOMPARE(sums(), (QList<qint64>{0, 0, 0, 0}));
        const double amounts[][2] = {{100, 40}, {50, 50}, {0.1, 0}, {0.2, 0.3}, {1e9, 0.01}};
        int no = 0;
        for (const auto& a : amounts) {
            t->Append();
            t->FieldByName(u"FisNo"_s)->setAsFloat(++no);
            t->FieldByName(u"Toplam"_s)->setAsFloat(a[0]);
            t->FieldByName(u"Alinan"_s)->setAsFloat(a[1]);
            t->Post();
        }
        // 100 + 50 + 0.10 + 0.20 + 1e9; owed: 60 + 0.10 + (1e9 - 0.01).
        QCOMPARE(sums(), (QList<qint64>{100000015030, 9031, 100000006009, 5}));
        t->First();
        t->Edit();
        t->FieldByName(u"Alinan"_s)->setAsFloat(100);
        t->Post();
        QCOMPARE(sums(), (QList<qint64>{100000015030, 15031, 100000000009, 5}));
        t->Last();
        t->Delete();
        QCOMPARE(sums(), (QList<qint64>{15030, 15030, 10, 4}));
        // A blank amount counts 0; the pass over the records gives the same as the kept row.
        t->First();
        t->Edit();
        t->FieldByName(u"Toplam"_s)->Clear();
        t->Post();
        QCOMPARE(sums(), (QList<qint64>{5030, 15030, 10, 4}));
        t->setFilter(u"[Unvan]=''"_s); // every name is blank: a pass over the records
        t->setFiltered(true);
        QCOMPARE(sums(), (QList<qint64>{5030, 15030, 10, 4}));
        t->Close();

        // Another program: the triggers keep the row right; a row changed by hand is found.
        outside(file, u"INSERT INTO Fatura (FisNo, Toplam, Alinan) VALUES (9, 2.5, 1)"_s);
        QVERIFY(StoreKeys::checkFile(file, Schemas::Fatura()).isEmpty());
        outside(file, u"UPDATE Fatura_veltra_sums SET records = 7"_s);
        QCOMPARE(StoreKeys::checkFile(file, Schemas::Fatura()).size(), 1);
        StoreKeys::repairDirectory(dir.path());
        QVERIFY(StoreKeys::checkFile(file, Schemas::Fatura()).isEmpty());
        t->Open();
        QCOMPARE(sums(), (QList<qint64>{5280, 15130, 160, 5}));
    }

    void cardCountKeptOrCounted()
    {
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        const QString file = findFileNoCase(dir.path(), u"StokKart.DB"_s);
        auto t = openTable(dir.path(), u"StokKart.DB"_s);
        for (const char16_t* code : {u"S1", u"S2", u"S3"}) {
            t->Append();
            t->FieldByName(u"Kod"_s)->setAsString(QString::fromUtf16(code));
            t->Post();
        }
        t->First();
        t->Delete();
        QCOMPARE(t->RecordCount(), 2);
        t->Close();
        // Another program's records are counted by the triggers (their search keys it leaves
        // wrong, as found above).
        outside(file, u"INSERT INTO StokKart (Kod) VALUES ('S4'), ('S5')"_s);
        QVERIFY(!StoreKeys::checkFile(file, Schemas::StokKart()).join(u' ').contains(u"kept"_s));
        StoreKeys::repairDirectory(dir.path());
        t->Open();
        QCOMPARE(t->RecordCount(), 4);
        t->Close();
        // A file from before the kept count is counted record by record, until the repair.
        outside(file, u"DROP TRIGGER StokKart_veltra_sums_insert; "
                      u"DROP TRIGGER StokKart_veltra_sums_delete; DROP TABLE StokKart_veltra_sums; "
                      u"DELETE FROM StokKart WHERE Kod = 'S5'"_s);
        t->Open();
        QCOMPARE(t->RecordCount(), 3);
        t->Close();
        QCOMPARE(StoreKeys::checkFile(file, Schemas::StokKart()).size(), 1);
        QCOMPARE(StoreKeys::repairDirectory(dir.path()).size(), 1);
        QVERIFY(StoreKeys::checkFile(file, Schemas::StokKart()).isEmpty());
        t->Open();
        QCOMPARE(t->RecordCount(), 3);
    }

    void windowWalksAsThePlainQuery()
    {
        // More records than a window holds, in an order the rowids do not follow.
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        const QString file = findFileNoCase(dir.path(), u"Fatura.db"_s);
        outside(file, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                      u"WHERE i < 40000) INSERT INTO Fatura (FisNo, Toplam) "
                      u"SELECT (i * 7919) % 40009, i FROM n"_s);
        const QList<qint64> expected = rowids(file, u"SELECT rowid FROM Fatura ORDER BY FisNo"_s);
        auto t = openTable(dir.path(), u"Fatura.db"_s);
        QCOMPARE(t->RecordCount(), int(expected.size()));
        Field* total = t->FieldByName(u"Toplam"_s);
        // Forward to the end, backward to the start.
        QList<qint64> forward;
        for (t->First(); !t->Eof(); t->Next()) {
            QCOMPARE(t->RecNo(), int(forward.size()) + 1);
            forward.append(t->FieldByName(u"FisNo"_s)->AsInteger());
        }
        QCOMPARE(forward.size(), expected.size());
        QVERIFY(std::is_sorted(forward.begin(), forward.end()));
        int back = 0;
        for (t->Last(); !t->Bof(); t->Prior())
            ++back;
        QCOMPARE(back, int(expected.size()));
        // Jumps, from either end, and the grid's view of rows.
        for (int place : {1, 20000, 39999, 40000, 123, 30001}) {
            t->setRecNo(place);
            QCOMPARE(t->RecNo(), place);
            QCOMPARE(qint64(total->AsInteger()), expected.at(place - 1));
            QCOMPARE(t->valueAt(place - 1, total->index()).toLongLong(), expected.at(place - 1));
        }
        // A find far from the window counts its place when asked.
        t->First();
        QVERIFY(t->FindKey(double(forward.at(35000))));
        QVERIFY(t->hasRowBefore());
        QVERIFY(t->hasRowAfter());
        QCOMPARE(t->RecNo(), 35001);
        QVERIFY(t->FindKey(double(forward.last())));
        QVERIFY(!t->hasRowAfter());
        // A delete stands on the following record; an insert is found in its place.
        t->setRecNo(25000);
        const qint64 next = expected.at(25000);
        t->Delete();
        QCOMPARE(t->RecNo(), 25000);
        QCOMPARE(qint64(total->AsInteger()), next);
        QCOMPARE(t->RecordCount(), 39999);
        t->Append();
        t->FieldByName(u"FisNo"_s)->setAsFloat(20000.5);
        t->Post();
        QCOMPARE(t->FieldByName(u"FisNo"_s)->AsFloat(), 20000.5);
        QCOMPARE(t->RecNo(),
                 1 + int(rowids(file, u"SELECT rowid FROM Fatura WHERE FisNo < 20000.5"_s).size()));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestScale)
#include "test_scale.moc"
