/*
 * Runs SQL straight on a database file through SQLite, with a connection opened and closed inside
 * each call, so a test can alter or read a table without a Table cursor.
 */
#include "tests/data/rawfile.h"

#include <QFile>
#include <QStringList>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

void execOnFile(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it, and the check waits until after the
    // close, because a failing QVERIFY2 returns from the function at once.
    const QString msg = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(msg));
}

QString queryOnFile(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QStringList rows;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cols;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // SQL NULL comes back as a null pointer and is written as the word NULL, while an
                // empty text stays empty.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                cols.append(t ? QString::fromUtf8(t) : u"NULL"_s);
            }
            rows.append(cols.join(u'|'));
        }
    } else {
        rows.append(u"ERROR "_s + QString::fromUtf8(sqlite3_errmsg(db)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows.join(u';');
}
