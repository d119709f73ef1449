// The server commands of veltra-db against a real database server: init, push, pull and check,
// run as the user runs them. The server is named by VELTRA_TEST_PG_URI (a database the tests
// may make further databases from); without it the tests are skipped.

#include "data/errors.h"
#include "data/pgconnection.h"
#include "data/pgschema.h"
#include "data/schema.h"
#include "data/serverstore.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"
#include "data/textfold.h"
#include "tests/pg/pgfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs veltra-db as a separate process against a fresh database per test and judges it by its exit
// code, its messages and what it left behind. Run carries those results from veltraDb() to the
// tests. The state behind them is read directly: PgConnection and PgSchema look into the server,
// while fileRows and fileExec read and damage table files through SQLite, past the program's own
// checks. startOn connects as the program does, which is what sets off an upgrade.
struct Run
{
    // Stays -1 when the program did not finish or crashed, so that neither a test expecting
    // success (0) nor one expecting a refusal (1) takes it for its result.
    int code = -1;
    QString out;
    QString err;
};

// Waits up to two minutes for the end of the program, then gives back its code and both outputs.
Run veltraDb(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(VELTRA_DB), args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        r.err = u"veltra-db did not finish"_s;
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

/// Every record of a table file in rowid order, each value with its storage class.
QStringList fileRows(const QString& dir, const TableSchema& s)
{
    QStringList rows;
    sqlite3* db = nullptr;
    // Found without regard to letter case, since a directory may spell a table's file name
    // otherwise than the schema does.
    const QString path = findFileNoCase(dir, s.fileName);
    if (sqlite3_open_v2(fileUri(path, "ro").constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails, and it has to be closed all the same.
        sqlite3_close(db);
        // The failure comes back as a row, so it shows up in the comparison instead of passing for
        // an empty table.
        return {u"cannot open "_s + path};
    }
    // The row id is compared along with the fields, so a copy that numbers its records anew is
    // found out.
    QStringList cols{u"rowid"_s};
    for (const FieldDef& f : s.storedFields())
        cols.append(sqlQuoted(f.name));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       (u"SELECT "_s + cols.join(u", "_s) + u" FROM "_s + sqlQuoted(s.sqlName) +
                        u" ORDER BY rowid"_s)
                           .toUtf8()
                           .constData(),
                       -1, &st, nullptr);
    // When the statement could not be prepared, st stays null and the result is empty. The caller
    // therefore checks that the rows it starts from are not empty.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            // The prefix keeps values of different storage classes apart: the integer 1 gives
            // "i:1", the number 1.0 "f:1" and the text "1" gives "t:1".
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_NULL:
                values.append(u"NULL"_s);
                break;
            case SQLITE_INTEGER:
                values.append(u"i:"_s + QString::number(sqlite3_column_int64(st, i)));
                break;
            case SQLITE_FLOAT:
                // 17 significant digits are enough to tell any two different doubles apart, so a
                // change in the last bit shows.
                values.append(u"f:"_s + QString::number(sqlite3_column_double(st, i), 'g', 17));
                break;
            case SQLITE_TEXT:
                values.append(u"t:"_s + QString::fromUtf8(reinterpret_cast<const char*>(
                                                              sqlite3_column_text(st, i)),
                                                          sqlite3_column_bytes(st, i)));
                break;
            default:
                // In hexadecimal, so that bytes which are no text, zero among them, can stand in a
                // string and be compared.
                values.append(u"b:"_s +
                              QString::fromLatin1(
                                  QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                             sqlite3_column_bytes(st, i))
                                      .toHex()));
            }
        }
        rows.append(values.join(u" | "_s));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

/// What a program of this version says when it starts on the server at `uri`: empty when it
/// starts (upgrading the server's tables first where they are of an older version).
QString startOn(const QString& uri)
{
    try {
        ServerStore::forAddress(uri);
        return {};
    } catch (const VeltraError& e) {
        return e.message();
    }
}

/// Runs statements with parameters on a table file.
void fileExec(const QString& dir, const TableSchema& s, const QString& sql,
              const QList<QByteArray>& params = {})
{
    sqlite3* db = nullptr;
    QVERIFY(sqlite3_open(QFile::encodeName(findFileNoCase(dir, s.fileName)).constData(), &db) ==
            SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // sqlite3_prepare_v2 compiles the first statement of the text and no more, so a caller with
    // several has to pass them one at a time.
    QVERIFY2(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK,
             sqlite3_errmsg(db));
    for (int i = 0; i < params.size(); ++i) {
        // The five characters "blob:" mark a parameter to be bound as bytes and are cut off:
        // "blob:ab" stores the two bytes of "ab". Anything else is bound as text.
        if (params[i].startsWith("blob:"))
            sqlite3_bind_blob(st, i + 1, params[i].constData() + 5, int(params[i].size() - 5),
                              SQLITE_TRANSIENT);
        else
            sqlite3_bind_text(st, i + 1, params[i].constData(), int(params[i].size()),
                              SQLITE_TRANSIENT);
    }
    // SQLITE_DONE means the statement ran to its end. One that returns rows would stop at
    // SQLITE_ROW and fail here.
    QVERIFY2(sqlite3_step(st) == SQLITE_DONE, sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

} // namespace

class TestPgServer : public QObject
{
    Q_OBJECT

    QString m_admin;
    QString m_uri; ///< a fresh database of this test
    ServerDatabases m_databases;
    // Shared by all tests of the class, so each test uses names of its own in it, such as "demo",
    // "bad" or "conf".
    QTemporaryDir m_work;

private slots:
    void initTestCase()
    {
        SKIP_WITHOUT_SERVER();
        m_admin = ServerDatabases::admin();
        QVERIFY(m_work.isValid());
    }

    // The database is bare, without Veltra's tables. A test makes them by init, push or a script,
    // or checks that a refused command did not.
    void init() { m_uri = m_databases.make(); }

    void initMakesTheTablesOnceAndChecksThem()
    {
        const Run made = veltraDb({u"init"_s, u"--server"_s, m_uri});
        QVERIFY2(made.code == 0, qPrintable(made.err));

        PgConnection c(m_uri);
        QVERIFY(PgSchema::problems(c).isEmpty());
        QCOMPARE(PgSchema::version(c), kSchemaVersion);
        auto count = [&](const QString& table) {
            return c.exec(u"SELECT count(*) FROM "_s + PgSchema::qualified(table)).integer(0, 0);
        };
        QCOMPARE(count(u"Ayar"_s), 1);
        QCOMPARE(count(u"Birimler"_s), 12);
        QCOMPARE(count(u"Fatura"_s), 0);
        const PgResult t =
            c.exec(u"SELECT name, length(content) FROM "_s +
                   PgSchema::qualified(PgSchema::templateTable()) + u" ORDER BY name"_s);
        QCOMPARE(t.rows(), 2);
        QCOMPARE(t.text(0, 0), u"Finans.frf"_s);
        QCOMPARE(t.text(1, 0), u"Rapor.frf"_s);
        QVERIFY(t.integer(0, 1) > 0);
        QCOMPARE(c.exec(u"SELECT \"Birim\" FROM "_s + PgSchema::qualified(u"Birimler"_s) +
                        u" ORDER BY veltra_rowid LIMIT 1"_s)
                     .text(0, 0),
                 u"Adet"_s);

        // Every change of a record raises its version, whoever writes it.
        c.exec(u"UPDATE "_s + PgSchema::qualified(u"Ayar"_s) + u" SET \"Unvan\" = $1"_s,
               {u"Çağrı Ltd. Şti."_s});
        // The record starts at version 1. This UPDATE went past the program, so the 2 shows that
        // the database itself does the counting.
        QCOMPARE(
            c.exec(u"SELECT veltra_version FROM "_s + PgSchema::qualified(u"Ayar"_s)).integer(0, 0),
            2);

        const Run checked = veltraDb({u"check"_s, u"--server"_s, m_uri});
        QVERIFY2(checked.code == 0, qPrintable(checked.out + checked.err));

        const Run again = veltraDb({u"init"_s, u"--server"_s, m_uri});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(u"already holds Veltra's tables"_s), qPrintable(again.err));
        // Still 12 and not 24: the refused init did not add the units a second time.
        QCOMPARE(count(u"Birimler"_s), 12);
    }

    // Search keys are made both by the program and by the server's function, and a key matches
    // only if the two agree to the letter. The samples cover the Turkish i letters, capitals from
    // outside Turkish, and a character that takes two units in a QString but is one character to
    // PostgreSQL.
    void theServerFoldsAsTheProgram()
    {
        QCOMPARE(veltraDb({u"init"_s, u"--server"_s, m_uri}).code, 0);
        PgConnection c(m_uri);
        for (const QString& text :
             {u"ABC xyz 09'\"*"_s, u"Iİıi"_s, u"ÇĞÖŞÜ çğöşü"_s, u"ÂÎÛ ÉÄ ß Ω"_s, u"A😀I"_s}) {
            const PgResult r = c.exec(u"SELECT veltra.veltra_fold($1)"_s, {text});
            QCOMPARE(r.text(0, 0), TextFold::fold(text));
        }
    }

    // Makes a database of today and takes it back by hand to what version 2 was, then lets startOn
    // upgrade it. Afterwards the columns, the search keys and the amounts must all be as the
    // present version wants them.
    void aServerOfTheVersionBeforeIsUpgradedWhenTheProgramConnects()
    {
        QCOMPARE(veltraDb({u"init"_s, u"--server"_s, m_uri}).code, 0);
        {
            // The version before: bounded texts, a folding that left Ç, Ğ, Ö, Ş and Ü in
            // capitals, and an amount another program stored beyond the kuruş.
            PgConnection c(m_uri);
            const QString cari = PgSchema::qualified(u"CariKart"_s);
            c.exec(u"ALTER TABLE "_s + cari + u" ALTER COLUMN \"Unvan\" TYPE varchar(35)"_s);
            c.exec(u"CREATE OR REPLACE FUNCTION veltra.veltra_fold(t text) RETURNS text "
                   u"LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog AS "
                   u"$$ SELECT lower(translate(t, 'Iİ', 'ıi')) $$"_s);
            // The key is made with the old function just installed, so it agrees with the server's
            // folding but not with the program's.
            c.exec(u"INSERT INTO "_s + cari +
                       u" (\"Kod\", \"Unvan\", \"veltra_fold_Kod\", \"veltra_fold_Unvan\") VALUES "
                       u"('K1', $1, 'k1', veltra.veltra_fold($2))"_s,
                   {u"ÇAĞRI ÖZ"_s, u"ÇAĞRI ÖZ"_s});
            c.exec(u"INSERT INTO "_s + PgSchema::qualified(u"Fatura"_s) +
                   u" (\"FisNo\", \"Toplam\") VALUES (1, 1.005)"_s);
            c.exec(u"UPDATE "_s + PgSchema::qualified(PgSchema::metaTable()) +
                   u" SET value = '2' WHERE name = 'schema_version'"_s);
            // The keys are compared with the server's own function, so they pass here. The upgrade
            // has to replace the function and rebuild the keys, or the title would not be found by
            // its folded form.
            QCOMPARE(PgSchema::keyProblems(c).size(), 0); // the old folding agrees with itself
        }
        QCOMPARE(startOn(m_uri), QString());
        PgConnection c(m_uri);
        QCOMPARE(PgSchema::problems(c), QStringList());
        QCOMPARE(PgSchema::keyProblems(c), QStringList());
        QCOMPARE(
            c.exec(u"SELECT \"veltra_fold_Unvan\" FROM "_s + PgSchema::qualified(u"CariKart"_s))
                .text(0, 0),
            u"çağrı öz"_s);
        // The stored 1.005 has been rounded to the kuruş, half upwards, by the upgrade.
        QCOMPARE(
            c.exec(u"SELECT \"Toplam\" FROM "_s + PgSchema::qualified(u"Fatura"_s)).number(0, 0),
            1.01);
        // A title of any length is kept, as a file keeps it, and the check names it.
        c.exec(u"UPDATE "_s + PgSchema::qualified(u"CariKart"_s) + u" SET \"Unvan\" = $1"_s,
               {QString(101, u'Ş')});
        const Run checked = veltraDb({u"check"_s, u"--server"_s, m_uri});
        QCOMPARE(checked.code, 1);
        QVERIFY2(checked.out.contains(u"CariKart, record 1 (code K1), field Unvan: 101 characters, "
                                      u"the field holds 100"_s),
                 qPrintable(checked.out));
    }

    // The upgrade from version 3 is first made to fail and then allowed, on the same database.
    // This shows both that a failed upgrade leaves nothing half done and that it can be tried
    // again.
    void aServerMadeByTheVersionBeforeStartsAndGainsTheEInvoice()
    {
        // The demo books on a server of the version before, as that program made them.
        QProcess psql;
        // -X keeps the user's own psql settings out, and ON_ERROR_STOP makes psql stop with a
        // failing exit code at the first error, where it would otherwise go on.
        psql.start(u"psql"_s, {u"-X"_s, u"-q"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"-f"_s,
                               QStringLiteral(VELTRA_SERVER_V3), m_uri});
        QVERIFY(psql.waitForFinished(60000));
        QVERIFY2(psql.exitCode() == 0, psql.readAllStandardError().constData());
        const QString fatura = PgSchema::qualified(u"Fatura"_s);
        const QString cari = PgSchema::qualified(u"CariKart"_s);
        // Puts a whole result into one string, fields parted by | and records by ;, with a sign of
        // its own for NULL so that it differs from an empty text.
        auto rows = [&](const PgConnection& c, const QString& sql) {
            const PgResult r = c.exec(sql);
            QStringList out;
            for (int i = 0; i < r.rows(); ++i) {
                QStringList values;
                for (int j = 0; j < r.columns(); ++j)
                    values.append(r.isNull(i, j) ? u"∅"_s : r.text(i, j));
                out.append(values.join(u'|'));
            }
            return out.join(u';');
        };
        {
            PgConnection c(m_uri);
            QCOMPARE(PgSchema::version(c), 3);
            // An invoice from before invoices kept their card's code, one whose title two cards
            // share, and the company's e-mail in its old field.
            c.exec(u"INSERT INTO "_s + fatura +
                   u" (\"FisNo\", \"Unvan\") VALUES (90, 'Anadolu Gıda Ltd. Şti.'), "
                   u"(91, 'Ortak Ünvan')"_s);
            c.exec(u"INSERT INTO "_s + cari +
                   u" (\"Kod\", \"Unvan\", \"veltra_fold_Kod\", \"veltra_fold_Unvan\") VALUES "
                   u"('D1', 'Ortak Ünvan', 'd1', 'ortak ünvan'), "
                   u"('D2', 'Ortak Ünvan', 'd2', 'ortak ünvan')"_s);
            c.exec(u"UPDATE "_s + PgSchema::qualified(u"Ayar"_s) +
                   u" SET \"Mail\" = 'bilgi@ornek.example'"_s);
            // What the upgrade would make is taken: it fails, and leaves everything as it was.
            c.exec(u"CREATE TABLE veltra.\"GibNumara_Onek_Yil\" (x integer)"_s);
        }
        // The table just created has a name the upgrade needs. PostgreSQL keeps tables and indexes
        // in one set of names, so it gets in the way whichever of the two the upgrade would make.
        const QString refused = startOn(m_uri);
        QVERIFY2(refused.contains(u"yükseltilemedi"_s), qPrintable(refused));
        {
            PgConnection c(m_uri);
            // The version is still 3, and of the columns looked for just the old Kod of CariKart
            // is there. Had the first steps of the upgrade stayed, the count would be higher.
            QCOMPARE(PgSchema::version(c), 3);
            QCOMPARE(rows(c, u"SELECT count(*) FROM information_schema.columns WHERE "
                             u"table_schema = 'veltra' AND column_name IN ('Ulke', 'Kod') AND "
                             u"table_name IN ('CariKart', 'Birimler')"_s),
                     u"1"_s); // the card's code alone
            // With the name free again, the second start can do the whole upgrade.
            c.exec(u"DROP TABLE veltra.\"GibNumara_Onek_Yil\""_s);
        }

        QCOMPARE(startOn(m_uri), QString());
        PgConnection c(m_uri);
        QCOMPARE(PgSchema::problems(c), QStringList());
        QCOMPARE(PgSchema::keyProblems(c), QStringList());
        // False means there was nothing to do, so connecting again does not repeat the work.
        QVERIFY(!PgSchema::upgrade(c)); // done once
        // The invoices keep their buyer as issued: the card's code where they had none and its
        // country, from the one card of their title.
        QCOMPARE(rows(c, u"SELECT \"FisNo\", \"CariKod\", \"Ulke\" FROM "_s + fatura +
                             u" WHERE \"FisNo\" IN (1, 90, 91) ORDER BY \"FisNo\""_s),
                 u"1|C001|Türkiye;90|C001|Türkiye;91|∅|∅"_s);
        QCOMPARE(rows(c, u"SELECT DISTINCT \"Ulke\" FROM "_s + cari), u"Türkiye"_s);
        // The expected text comes from the schema's own list, in its order, so a unit added there
        // needs no change here.
        QStringList units;
        for (const auto& [unit, code] : Schemas::defaultUnits())
            units.append(unit + u'|' + code);
        QCOMPARE(rows(c, u"SELECT \"Birim\", \"Kod\" FROM "_s + PgSchema::qualified(u"Birimler"_s) +
                             u" ORDER BY veltra_rowid"_s),
                 units.join(u';'));
        // The e-mail that was put in the old field Mail is found in Eposta.
        QCOMPARE(rows(c, u"SELECT \"Il\", \"Eposta\" FROM "_s + PgSchema::qualified(u"Ayar"_s)),
                 u"Ankara|bilgi@ornek.example"_s);
        // The GİB numbers' table: one series per prefix and year.
        const QString numbers = PgSchema::qualified(u"GibNumara"_s);
        c.exec(u"INSERT INTO "_s + numbers +
               u" (\"Onek\", \"Yil\", \"Son\") VALUES ('VLT', 2027, 1)"_s);
        // The last number differs, 2 and not 1, and the record is still refused: prefix and year
        // alone make the key. Two records for one series could give out the same number twice.
        QVERIFY_THROWS_EXCEPTION(
            ServerError, c.exec(u"INSERT INTO "_s + numbers +
                                u" (\"Onek\", \"Yil\", \"Son\") VALUES ('VLT', 2027, 2)"_s));
        const Run checked = veltraDb({u"check"_s, u"--server"_s, m_uri});
        QVERIFY2(checked.code == 0, qPrintable(checked.out + checked.err));
    }

    void pushRefusesWhatTheServerWouldNotHoldAsTheFilesDo_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("named");
        QTest::newRow("title longer than its field")
            << u"UPDATE CariKart SET Unvan = '%1' WHERE Kod = 'K1'"_s.arg(QString(101, u'Ç'))
            << u"CariKart.db, record 1 (code K1), field Unvan: 101 characters, the field holds 100"_s;
        // The trigger has to go first. While it is there, it renews the key with the title, and
        // nothing would be wrong.
        QTest::newRow("search key left wrong")
            << u"DROP TRIGGER CariKart_veltra_fold_update; "
               u"UPDATE CariKart SET Unvan = 'Yeni' WHERE Kod = 'K1'"_s
            << u"--repair' mends the search keys"_s;
    }
    // Damages a card in the files, then expects the push to name the fault, say that it copied
    // nothing and leave the database bare.
    void pushRefusesWhatTheServerWouldNotHoldAsTheFilesDo()
    {
        QFETCH(QString, damage);
        QFETCH(QString, named);
        QTemporaryDir dir;
        createDataDirectory(dir.path());
        fileExec(dir.path(), Schemas::CariKart(),
                 u"INSERT INTO CariKart (Kod, Unvan) VALUES ('K1', 'Eski')"_s);
        // fileExec runs one statement at a time, so the damage is split at "; ".
        for (const QString& statement : damage.split(u"; "_s))
            fileExec(dir.path(), Schemas::CariKart(), statement);
        const Run pushed = veltraDb({u"push"_s, dir.path(), u"--server"_s, m_uri});
        QCOMPARE(pushed.code, 1);
        QVERIFY2(pushed.err.contains(named), qPrintable(pushed.err));
        QVERIFY2(pushed.err.contains(u"nothing was copied"_s), qPrintable(pushed.err));
        PgConnection c(m_uri);
        // init() gave this test a database without tables, so their absence shows that the push
        // stopped without leaving even empty ones.
        QVERIFY(!PgSchema::holdsTables(c));
    }

    // Imports the same file twice, once with the server given on the command line and once through
    // a directory that names it. The second run must find the cards of the first.
    void importRunsOnTheServer()
    {
        QCOMPARE(veltraDb({u"init"_s, u"--server"_s, m_uri}).code, 0);
        QFile csv(m_work.filePath(u"kartlar.csv"_s));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("Kod;Ünvan\r\nK1;Işık Ltd\r\nK2;Çağrı A.Ş.\r\n");
        csv.close();
        const Run imported =
            veltraDb({u"import"_s, u"--server"_s, m_uri, u"customers"_s, csv.fileName()});
        QVERIFY2(imported.code == 0, qPrintable(imported.out + imported.err));
        QVERIFY2(imported.out.contains(u"2 kart eklendi"_s), qPrintable(imported.out));
        // A workstation's directory names the server: the same import is skipped there, with
        // the server's table copied first into the directory.
        QTemporaryDir station;
        QVERIFY(nameServer(station.path(), m_uri));
        // Nothing asks for existing cards to be updated, so both are skipped: 0 added, 0 updated,
        // 2 skipped.
        const Run again = veltraDb({u"import"_s, station.path(), u"customers"_s, csv.fileName()});
        QVERIFY2(again.code == 0, qPrintable(again.out + again.err));
        QVERIFY2(again.out.contains(u"0 kart eklendi, 0 güncellendi, 2 atlandı"_s),
                 qPrintable(again.out));
        QVERIFY2(again.out.contains(u"/yedek/ice-aktarma-"_s), qPrintable(again.out));
        const Run checked = veltraDb({u"check"_s, u"--server"_s, m_uri});
        QVERIFY2(checked.code == 0, qPrintable(checked.out + checked.err));
        PgConnection c(m_uri);
        QCOMPARE(c.exec(u"SELECT string_agg(\"veltra_fold_Unvan\", ',' ORDER BY \"Kod\") FROM "_s +
                        PgSchema::qualified(u"CariKart"_s))
                     .text(0, 0),
                 u"ışık ltd,çağrı a.ş."_s);
    }

    // Sends a directory to the server and back and compares all its tables record by record, with
    // row ids and storage classes. The demo is first given the values most easily lost on such a
    // way.
    void pushThenPullGivesTheSameRecords()
    {
        const QString demo = m_work.filePath(u"demo"_s);
        QCOMPARE(veltraDb({u"demo"_s, demo}).code, 0);
        // What a plain demo lacks: a picture with every byte, awkward texts, a blank date.
        QByteArray picture("blob:");
        for (int b = 0; b < 256; ++b)
            picture.append(char(b));
        fileExec(demo, Schemas::StokKart(),
                 u"UPDATE StokKart SET Resim = ?1 WHERE Id = (SELECT min(Id) FROM StokKart)"_s,
                 {picture});
        // The address has line breaks, a tab, both kinds of quotes and a backslash. The title is
        // an empty text, which must not come back as NULL: fileRows shows the one as "t:" and the
        // other as "NULL".
        fileExec(demo, Schemas::CariKart(),
                 u"UPDATE CariKart SET Adres = ?1, Unvan = ?2 WHERE Id = (SELECT max(Id) FROM "
                 u"CariKart)"_s,
                 {"Satır 1\nsatır 2\t'tırnak' \"çift\" \\ ğüşıöç İĞÜŞÖÇ", ""});
        // The one date is NULL, the other lies a day before the year 2000 and so outside the range
        // given to efatura below.
        fileExec(demo, Schemas::Fatura(),
                 u"UPDATE Fatura SET OdemeTarihi = NULL, Tarih = '1999-12-31' WHERE FisNo = "
                 u"(SELECT min(FisNo) FROM Fatura)"_s);
        // A unit removed and another added: row ids with a gap.
        fileExec(demo, Schemas::Birimler(), u"DELETE FROM Birimler WHERE Birim = 'Gr'"_s);
        // The new unit gets a row id after the existing ones, while that of "Gr" stays free. A
        // copy that counted the records through would close the gap.
        fileExec(demo, Schemas::Birimler(), u"INSERT INTO Birimler (Birim) VALUES ('Düzine')"_s);
        // The invoices written as e-invoices: GİB numbers given, held beside the company.
        const QString written = m_work.filePath(u"efatura"_s);
        QVERIFY(QDir().mkpath(written));
        const Run eInvoices = veltraDb({u"efatura"_s, demo, u"--from"_s, u"01.01.2000"_s, u"--to"_s,
                                        u"31.12.2099"_s, written});
        QVERIFY2(eInvoices.code == 0, qPrintable(eInvoices.out + eInvoices.err));

        const Run pushed = veltraDb({u"push"_s, demo, u"--server"_s, m_uri});
        QVERIFY2(pushed.code == 0, qPrintable(pushed.out + pushed.err));
        QVERIFY(pushed.out.contains(u"Fatura: 15 records"_s));

        const Run again = veltraDb({u"push"_s, demo, u"--server"_s, m_uri});
        // The database now holds tables, and a second push must not mix its records with them.
        QCOMPARE(again.code, 1);

        const QString back = m_work.filePath(u"back"_s);
        const Run pulled = veltraDb({u"pull"_s, u"--server"_s, m_uri, back});
        QVERIFY2(pulled.code == 0, qPrintable(pulled.out + pulled.err));
        for (const TableSchema* s : Schemas::tables()) {
            const QStringList before = fileRows(demo, *s);
            const QStringList after = fileRows(back, *s);
            // An empty table would compare equal without having tested anything, so each one must
            // have records to begin with.
            QVERIFY2(!before.isEmpty(), qPrintable(s->fileName));
            QCOMPARE(after, before);
        }
        for (const QString& name : {u"Rapor.frf"_s, u"Finans.frf"_s}) {
            QFile a(QDir(demo).filePath(name));
            QFile b(QDir(back).filePath(name));
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QCOMPARE(b.readAll(), a.readAll());
        }
        // The pull's working files have names that begin with a dot, so they are listed only with
        // QDir::Hidden.
        QVERIFY(
            QDir(back).entryList({u".veltra-pull*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QCOMPARE(veltraDb({u"check"_s, back}).code, 0);
        QCOMPARE(veltraDb({u"check"_s, u"--server"_s, m_uri}).code, 0);

        // New records after the copied ones get numbers above them.
        PgConnection c(m_uri);
        // The copied records brought their own ids. If the counter had not been moved past them,
        // the insert below would get an id already in use.
        const qint64 max =
            c.exec(u"SELECT max(\"Fatura_id\") FROM "_s + PgSchema::qualified(u"Fatura"_s))
                .integer(0, 0);
        const PgResult added = c.exec(u"INSERT INTO "_s + PgSchema::qualified(u"Fatura"_s) +
                                      u" (\"FisNo\") VALUES (999) RETURNING \"Fatura_id\""_s);
        QCOMPARE(added.integer(0, 0), max + 1);

        // A directory with tables is never written over.
        const Run over = veltraDb({u"pull"_s, u"--server"_s, m_uri, demo});
        QCOMPARE(over.code, 1);
        QVERIFY2(over.err.contains(u"already holds tables"_s), qPrintable(over.err));
    }

    // The push fails after it has begun to send, and the database must look as if it had not been
    // started.
    void pushIsOneTransaction()
    {
        const QString demo = m_work.filePath(u"bad"_s);
        QCOMPARE(veltraDb({u"demo"_s, demo}).code, 0);
        // A price that is no number, in the fourth table: the first three were already sent.
        fileExec(demo, Schemas::StokKart(),
                 u"UPDATE StokKart SET Fiyat1 = 'on lira' WHERE Id = (SELECT max(Id) FROM "
                 u"StokKart)"_s);
        const Run pushed = veltraDb({u"push"_s, demo, u"--server"_s, m_uri});
        QCOMPARE(pushed.code, 1);
        QVERIFY2(pushed.err.contains(u"'on lira' is not a number"_s), qPrintable(pushed.err));
        PgConnection c(m_uri);
        // Not just the records but the tables too are gone, since they were made in the same
        // transaction.
        QVERIFY(!PgSchema::holdsTables(c));
    }

    // Neither command is given --server: both take the address from the directory's veltra.conf.
    // The line with # is there to be passed over.
    void pushTakesTheServerOfTheDirectory()
    {
        const QString demo = m_work.filePath(u"conf"_s);
        QCOMPARE(veltraDb({u"demo"_s, demo}).code, 0);
        QFile conf(QDir(demo).filePath(u"veltra.conf"_s));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("# bu klasörün verileri sunucuda\nserver=" + m_uri.toUtf8() + "\n");
        conf.close();
        const Run pushed = veltraDb({u"push"_s, demo});
        QVERIFY2(pushed.code == 0, qPrintable(pushed.out + pushed.err));
        const Run checked = veltraDb({u"check"_s, demo});
        QVERIFY2(checked.code == 0, qPrintable(checked.out + checked.err));
        QVERIFY(checked.out.contains(u"the server's tables are sound"_s));
    }

    void pullWritesOnlyIntoItsDirectory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent folder") << u"../Kacak.frf"_s;
        QTest::newRow("absolute path") << u"/tmp/Kacak.frf"_s;
        QTest::newRow("hidden file") << u".Kacak.frf"_s;
    }
    // Puts one such name beside the proper templates of init. The whole pull must fail, and not
    // merely leave that template out.
    void pullWritesOnlyIntoItsDirectory()
    {
        QFETCH(QString, name);
        QCOMPARE(veltraDb({u"init"_s, u"--server"_s, m_uri}).code, 0);
        PgConnection c(m_uri);
        c.exec(u"INSERT INTO "_s + PgSchema::qualified(PgSchema::templateTable()) +
                   u" (name, content) VALUES ($1, $2)"_s,
               {name, QByteArray("x")});
        QTemporaryDir parent;
        // A folder that does not exist yet, inside a parent of its own, so that "../Kacak.frf"
        // would land where the test can look for it.
        const QString dir = QDir(parent.path()).filePath(u"yeni"_s);
        const Run pulled = veltraDb({u"pull"_s, u"--server"_s, m_uri, dir});
        QCOMPARE(pulled.code, 1);
        QVERIFY2(pulled.err.contains(u"no template's name"_s), qPrintable(pulled.err));
        QVERIFY(!QFileInfo::exists(QDir(parent.path()).filePath(u"Kacak.frf"_s)));
        QVERIFY(!QFileInfo::exists(u"/tmp/Kacak.frf"_s));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The server's template is called Rapor.frf and the user's file rapor.frf. The two names count
    // as the same, so the pull gives up and does not write a second file beside it or over it.
    void pullLeavesTheDirectoryAsItWasOnAnyTemplateOfTheSameName()
    {
        QCOMPARE(veltraDb({u"init"_s, u"--server"_s, m_uri}).code, 0);
        QTemporaryDir dir;
        QFile own(dir.filePath(u"rapor.frf"_s));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("kendi tasarımım");
        own.close();
        const Run pulled = veltraDb({u"pull"_s, u"--server"_s, m_uri, dir.path()});
        QCOMPARE(pulled.code, 1);
        // Hidden files are listed as well, so a working file left by the failed pull would show
        // up, as would any table it had already written.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"rapor.frf"_s});
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), QByteArray("kendi tasarımım"));
    }

    // Damages a sound copy of the demo step by step and looks for the message that belongs to each
    // fault. The faults stay in place, so each later check sees the earlier ones too.
    void checkFindsWhatIsWrong()
    {
        const QString demo = m_work.filePath(u"check"_s);
        QCOMPARE(veltraDb({u"demo"_s, demo}).code, 0);
        QCOMPARE(veltraDb({u"push"_s, demo, u"--server"_s, m_uri}).code, 0);
        PgConnection c(m_uri);
        const QString fatura = PgSchema::qualified(u"Fatura"_s);
        const PgResult first =
            c.exec(u"SELECT \"FisNo\" FROM "_s + fatura + u" ORDER BY \"FisNo\" LIMIT 1"_s);
        // The check writes invoice numbers with six digits, so 1 is looked for as 000001.
        const QString number = QString::number(first.integer(0, 0)).rightJustified(6, u'0');
        // One kuruş too much on the first invoice, and a line under a number nobody has.
        c.exec(u"UPDATE "_s + fatura +
                   u" SET \"Toplam\" = \"Toplam\" + 0.01 WHERE \"FisNo\" = $1"_s,
               {first.number(0, 0)});
        c.exec(u"INSERT INTO "_s + PgSchema::qualified(u"Kalems"_s) +
               u" (\"FisNo\", \"BToplam\") VALUES (987654, 5)"_s);
        const Run money = veltraDb({u"check"_s, u"--server"_s, m_uri});
        QCOMPARE(money.code, 1);
        QVERIFY2(
            money.out.contains(u"invoice %1 (Hariç): totals disagree with its lines"_s.arg(number)),
            qPrintable(money.out));
        QVERIFY2(money.out.contains(u"1 line under number 987654, which no invoice has"_s),
                 qPrintable(money.out));
        // Exactly one: the other invoices still agree with their lines, and the line without an
        // invoice is reported in its own way.
        QCOMPARE(money.out.count(u"totals disagree"_s), 1);

        // A search key written past the program is named.
        c.exec(u"UPDATE "_s + PgSchema::qualified(u"CariKart"_s) +
               u" SET \"veltra_fold_Unvan\" = 'x' WHERE \"Id\" = (SELECT min(\"Id\") FROM "_s +
               PgSchema::qualified(u"CariKart"_s) + u')');
        const Run keys = veltraDb({u"check"_s, u"--server"_s, m_uri});
        QCOMPARE(keys.code, 1);
        QVERIFY2(keys.out.contains(u"CariKart: 1 records with a wrong search key for field "
                                   u"'Unvan'"_s),
                 qPrintable(keys.out));

        // A missing index, a counter behind its records and an older version are named.
        c.exec(u"DROP INDEX "_s + PgSchema::qualified(u"Kalems_FisNo"_s));
        // Sets the counter back to 3, so the next id would be 4 although the records go up to 60.
        // Inserts would run into ids already taken.
        c.exec(u"SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence($1, $2), 3)"_s,
               {PgSchema::qualified(u"StokKart"_s), u"Id"_s});
        c.exec(u"UPDATE "_s + PgSchema::qualified(PgSchema::metaTable()) +
               u" SET value = '1' WHERE name = 'schema_version'"_s);
        const Run schema = veltraDb({u"check"_s, u"--server"_s, m_uri});
        QCOMPARE(schema.code, 1);
        QVERIFY2(schema.out.contains(u"Kalems: no index led by 'FisNo'"_s), qPrintable(schema.out));
        QVERIFY2(schema.out.contains(u"schema version 1"_s), qPrintable(schema.out));
        QVERIFY2(schema.out.contains(u"StokKart: the next 'Id' would be 4, but 60 is taken"_s),
                 qPrintable(schema.out));
        // Nothing is pulled from tables in doubt.
        const Run pulled = veltraDb({u"pull"_s, u"--server"_s, m_uri, m_work.filePath(u"x"_s)});
        QCOMPARE(pulled.code, 1);
        // The refusal comes before the first table file is written.
        QVERIFY(!QFileInfo::exists(m_work.filePath(u"x/Fatura.db"_s)));
    }
};

QTEST_GUILESS_MAIN(TestPgServer)
#include "test_pgserver.moc"
