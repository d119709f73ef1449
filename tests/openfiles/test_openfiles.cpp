#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "cards/bulform.h"
#include "cards/carikart.h"
#include "cards/stokkart.h"
#include "controls/dbcontrols.h"
#include "data/datadir.h"
#include "data/datastore.h"
#include "data/table.h"
#include "data/upgrade.h"
#include "invoices/faturaislem.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

/// Statements run by the sqlite3 shell on a table file, as a user or a script would run them.
void shell(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(u"sqlite3"_s, {u"-bail"_s, file, sql});
    QVERIFY2(p.waitForFinished(30000), "the sqlite3 shell did not finish");
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
             qPrintable(QString::fromUtf8(p.readAllStandardError())));
}

void typeText(QWidget* w, const QString& s)
{
    for (const QChar ch : s)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
}

/// The codes of the records a cursor shows.
QStringList codesInView(Table* t)
{
    QStringList out;
    for (t->First(); !t->Eof(); t->Next())
        out.append(t->FieldByName(u"Kod"_s)->AsString());
    return out;
}

/// A search typed into a window's search edit, in the mode picked in its combo.
QStringList searched(QLineEdit* edit, QComboBox* mode, int modeIndex, const QString& text, Table* t)
{
    mode->setCurrentIndex(modeIndex);
    edit->clear();
    typeText(edit, text);
    return codesInView(t);
}

} // namespace

class TestOpenFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void recordsTheShellWritesAreFoundByTheWindows_data()
    {
        QTest::addColumn<bool>("upgraded");
        QTest::newRow("new files") << false;
        QTest::newRow("files of the version before, upgraded") << true;
    }
    void recordsTheShellWritesAreFoundByTheWindows()
    {
        FILES_ONLY();
        QFETCH(bool, upgraded);
        AppFixture app(false);
        const QString cari = findFileNoCase(app.dir(), u"CariKart.db"_s);
        const QString stok = findFileNoCase(app.dir(), u"StokKart.DB"_s);
        if (upgraded) {
            // The version before kept no triggers for the search keys.
            for (const QString& t : {u"CariKart"_s, u"StokKart"_s})
                shell(findFileNoCase(app.dir(),
                                     t == u"CariKart"_s ? u"CariKart.db"_s : u"StokKart.DB"_s),
                      u"DROP TRIGGER %1_veltra_fold_insert; DROP TRIGGER %1_veltra_fold_update; "
                      u"PRAGMA user_version = 2;"_s.arg(t));
        }
        shell(cari, u"INSERT INTO CariKart (Kod, Unvan) VALUES ('ab1', 'Işık Ltd'), "
                    u"('AB''2', 'Çağrı O''Neil'), ('x3', 'Zeytin');"
                    u"UPDATE CariKart SET Unvan = 'İpek Şirketi' WHERE Kod = 'x3';"_s);
        shell(stok, u"INSERT INTO StokKart (Kod, Aciklama) VALUES ('S1', 'IŞIK LAMBA'), "
                    u"('s2', 'ışıldak'), ('S3', 'Şeker');"
                    u"UPDATE StokKart SET Aciklama = 'Işın' WHERE Kod = 'S3';"_s);
        if (upgraded)
            QCOMPARE(upgradeDataDirectory(app.dir()).files,
                     (QStringList{u"CariKart.db"_s, u"StokKart.DB"_s}));
        Forms& f = app.make();

        TCariKart1* customers = f.CariKart1;
        Table* c = customers->Table1;
        QCOMPARE(searched(customers->Edit1, customers->ComboBox1, 0, u"ab"_s, c),
                 (QStringList{u"ab1"_s, u"AB'2"_s}));
        QCOMPARE(searched(customers->Edit1, customers->ComboBox1, 1, u"işı"_s, c), QStringList());
        QCOMPARE(searched(customers->Edit1, customers->ComboBox1, 1, u"ıŞı"_s, c),
                 QStringList{u"ab1"_s});
        QCOMPARE(searched(customers->Edit1, customers->ComboBox1, 1, u"ipek ş"_s, c),
                 QStringList{u"x3"_s});
        QCOMPARE(searched(customers->Edit1, customers->ComboBox1, 1, u"çağrı o'"_s, c),
                 QStringList{u"AB'2"_s});

        TBulForm1* finder = f.BulForm1;
        Table* s = f.StokKart1->Table1;
        QCOMPARE(searched(finder->Edit1, finder->ComboBox1, 1, u"ışı"_s, s),
                 (QStringList{u"S1"_s, u"s2"_s, u"S3"_s}));
        QCOMPARE(searched(finder->Edit1, finder->ComboBox1, 0, u"S"_s, s),
                 (QStringList{u"S1"_s, u"s2"_s, u"S3"_s}));

        // The entry window's customer list holds them too.
        searched(customers->Edit1, customers->ComboBox1, 0, QString(), c);
        const QStringList listed = f.FaturaIslem1->DBLookupComboBox1->listItems();
        for (const QString& title : {u"Işık Ltd"_s, u"Çağrı O'Neil"_s, u"İpek Şirketi"_s})
            QVERIFY2(listed.contains(title), qPrintable(listed.join(u", "_s)));

        // The files the program worked on stay open to the shell: an insert, an update and a
        // delete on every table with triggers, and the directory still passes the check. (The
        // cursors first let go of the records they stand on, which keeps writers out.)
        DataStore::of(c)->parkAll();
        shell(cari, u"INSERT INTO CariKart (Kod, Unvan) VALUES ('y1', 'Ölçü');"
                    u"UPDATE CariKart SET Unvan = 'Ünal' WHERE Kod = 'y1';"
                    u"DELETE FROM CariKart WHERE Kod = 'ab1';"_s);
        shell(stok, u"INSERT INTO StokKart (Kod) VALUES ('S9'); "
                    u"UPDATE StokKart SET Kod = 'S10' WHERE Kod = 'S9';"
                    u"DELETE FROM StokKart WHERE Kod = 'S1';"_s);
        shell(findFileNoCase(app.dir(), u"Fatura.db"_s),
              u"INSERT INTO Fatura (FisNo, Toplam, Alinan) VALUES (7, 1.005, 0);"
              u"UPDATE Fatura SET Alinan = 0.5 WHERE FisNo = 7;"
              u"DELETE FROM Fatura WHERE FisNo = 7;"_s);
        QCOMPARE(checkDataDirectory(app.dir()), QStringList());
    }
};

QTEST_MAIN(TestOpenFiles)
#include "test_openfiles.moc"
