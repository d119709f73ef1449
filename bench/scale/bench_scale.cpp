// One figure of the program at a given size, in this fresh process: the first time (nothing
// of the data read yet by this process), the warm time beside it (median of repeats), and the
// best plain SQLite way to the same answer. bench/run-all runs every figure at 100k and 1M
// invoices, each in a process of its own, and prints them as one table.
//
//   bench_scale --figure open|keystroke|keystroke-repaint|activation|step|memory
//               [--rows N] [--dir DIR] [--plain] [--repeat R] [--server URI]
//
// The data set for N rows (N invoices, 5N lines, N stock cards, N/10 customers) is made with
// the generator in DIR (default: a directory per size under the temporary directory) when
// missing. With --server the tables are read on the database server URI names, which must
// hold the same set (bench/run-all pushes it); --plain is then the plain query on the server.
// Output: one line "RESULT figure first warm" (ms, or MB for memory).

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "bench/common/benchutil.h"
#include "cards/bulform.h"
#include "cards/stokkart.h"
#include "controls/dbgrid.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "data/datastore.h"
#include "data/pgconnection.h"
#include "data/serverconfig.h"
#include "data/store.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "tools/generate.h"

using namespace Qt::StringLiterals;

namespace {

/// The searches typed, as a user types and deletes them.
const QStringList kTyping{u"A"_s, u"AB"_s, u"ABC"_s, u"AB"_s, u"A"_s, u"AX"_s};

struct Result
{
    double first = 0;
    std::vector<double> warm;
};

/// Times `body` once first, then `repeat` times more.
Result timed(int repeat, const std::function<void(int)>& body)
{
    Result r;
    for (int i = 0; i <= repeat; ++i) {
        QElapsedTimer t;
        t.start();
        body(i);
        const double ms = msSince(t);
        if (i == 0)
            r.first = ms;
        else
            r.warm.push_back(ms);
    }
    return r;
}

double peakMegabytes()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// --- plain SQLite: one connection, the files attached, the indexed query -------------------

class Plain
{
public:
    explicit Plain(const QString& dir)
    {
        sqlite3_open_v2(fileUri(findFileNoCase(dir, u"Fatura.db"_s)).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
        for (const auto& [file, name] :
             {std::pair{u"Kalems.db"_s, "k"}, std::pair{u"StokKart.DB"_s, "s"},
              std::pair{u"CariKart.db"_s, "c"}, std::pair{u"Birimler.db"_s, "b"},
              std::pair{u"Ayar.db"_s, "a"}}) {
            const QByteArray sql = "ATTACH '" + fileUri(findFileNoCase(dir, file)) + "' AS " + name;
            sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
        }
    }
    ~Plain() { sqlite3_close(m_db); }
    /// Steps a query to its end; the number of rows.
    int rows(const char* sql, const QByteArray& text = {}) const
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(m_db));
            return -1;
        }
        if (!text.isNull()) {
            sqlite3_bind_text(st, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            const QByteArray end = text + char(0x7F);
            sqlite3_bind_text(st, 2, end.constData(), int(end.size()), SQLITE_TRANSIENT);
        }
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++n;
        sqlite3_finalize(st);
        return n;
    }

private:
    sqlite3* m_db = nullptr;
};

/// The plain way on the server: one connection, the indexed query.
Result plainServerFigure(const QString& figure, const QString& uri, int repeat)
{
    const QString s = u"\"veltra\"."_s;
    if (figure == u"open"_s) {
        return timed(repeat, [&](int) {
            PgConnection c(uri);
            c.exec(u"SELECT * FROM "_s + s + u"\"Fatura\" ORDER BY \"FisNo\" LIMIT 40"_s);
            c.exec(u"SELECT * FROM "_s + s +
                   u"\"Kalems\" WHERE \"FisNo\" = (SELECT min(\"FisNo\") "
                   u"FROM "_s +
                   s + u"\"Fatura\") ORDER BY \"FisNo\", \"Kalem_id\" LIMIT 40"_s);
            for (const char16_t* t : {u"StokKart", u"CariKart", u"Birimler", u"Ayar"})
                c.exec(u"SELECT * FROM "_s + s + u'"' + QString::fromUtf16(t) + u"\" LIMIT 40"_s);
        });
    }
    if (figure == u"keystroke"_s || figure == u"keystroke-repaint"_s) {
        PgConnection c(uri);
        return timed(repeat, [&](int i) {
            const QString text = kTyping.at(i % kTyping.size());
            const QString end = text + QChar(0x7F);
            c.exec(u"SELECT COUNT(*) FROM "_s + s +
                       u"\"StokKart\" WHERE \"Kod\" >= $1 AND "
                       u"\"Kod\" < $2"_s,
                   {text, end});
            c.exec(u"SELECT * FROM "_s + s +
                       u"\"StokKart\" WHERE \"Kod\" >= $1 AND \"Kod\" < $2 "
                       u"ORDER BY \"Id\" LIMIT 40"_s,
                   {text, end});
        });
    }
    std::fprintf(stderr, "no plain server figure %s\n", qPrintable(figure));
    return {};
}

Result plainFigure(const QString& figure, const QString& dir, int repeat)
{
    if (figure == u"open"_s) {
        // The first records of the six tables in their orders, through their indexes.
        return timed(repeat, [&](int) {
            Plain p(dir);
            p.rows("SELECT * FROM Fatura ORDER BY FisNo LIMIT 40");
            p.rows("SELECT * FROM k.Kalems WHERE FisNo = (SELECT min(FisNo) FROM Fatura) "
                   "ORDER BY FisNo, rowid LIMIT 40");
            p.rows("SELECT * FROM s.StokKart ORDER BY rowid LIMIT 40");
            p.rows("SELECT * FROM c.CariKart ORDER BY rowid LIMIT 40");
            p.rows("SELECT * FROM b.Birimler ORDER BY rowid LIMIT 40");
            p.rows("SELECT * FROM a.Ayar ORDER BY rowid LIMIT 40");
        });
    }
    Plain p(dir);
    if (figure == u"keystroke"_s || figure == u"keystroke-repaint"_s) {
        // The codes are stored in capitals: the Kod index answers a search in capitals.
        return timed(repeat, [&](int i) {
            const QByteArray text = kTyping.at(i % kTyping.size()).toUtf8();
            p.rows("SELECT COUNT(*) FROM s.StokKart WHERE Kod >= ?1 AND Kod < ?2", text);
            p.rows("SELECT * FROM s.StokKart WHERE Kod >= ?1 AND Kod < ?2 ORDER BY rowid "
                   "LIMIT 40",
                   text);
        });
    }
    if (figure == u"activation"_s) {
        return timed(repeat, [&](int) {
            p.rows("SELECT SUM(CAST(ROUND(Toplam * 100) AS INTEGER)), "
                   "SUM(CAST(ROUND(Alinan * 100) AS INTEGER)), COUNT(*) FROM Fatura");
            p.rows("SELECT * FROM Fatura ORDER BY FisNo DESC LIMIT 40");
        });
    }
    if (figure == u"step"_s) {
        return timed(repeat, [&](int i) {
            const QByteArray sql = "SELECT * FROM Fatura WHERE FisNo > " + QByteArray::number(i) +
                                   " ORDER BY FisNo LIMIT 1";
            p.rows(sql.constData());
        });
    }
    return {};
}

// --- the program ---------------------------------------------------------------------------

void sendKey(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

Result engineFigure(const QString& figure, const QString& dir, int repeat)
{
    if (figure == u"open"_s) {
        // The six cursors as the windows open them: the register with its lines following.
        return timed(repeat, [&](int) {
            Table fatura, kalems, stok, cari, birim, ayar;
            fatura.setTableName(u"Fatura.db"_s);
            kalems.setTableName(u"Kalems.db"_s);
            kalems.setIndexFieldNames(u"FisNo"_s);
            kalems.setMasterSource(&fatura);
            kalems.setMasterFields(u"FisNo"_s);
            stok.setTableName(u"StokKart.DB"_s);
            cari.setTableName(u"CariKart.db"_s);
            birim.setTableName(u"Birimler.db"_s);
            ayar.setTableName(u"Ayar.db"_s);
            for (Table* t : {&fatura, &kalems, &stok, &cari, &birim, &ayar}) {
                t->setDatabaseName(dir);
                t->Open();
                t->FieldByName(t->schema().fields.at(0).name)->AsString();
            }
        });
    }
    Forms forms(dir);
    if (figure == u"keystroke"_s) {
        Table* t = forms.StokKart1->Table1;
        t->setFilterOptions(Table::foCaseInsensitive);
        t->setFiltered(true);
        return timed(repeat, [&](int i) {
            t->setFilter(u"[Kod]='"_s + kTyping.at(i % kTyping.size()).toLower() + u"*'"_s);
            t->RecordCount();
        });
    }
    if (figure == u"keystroke-repaint"_s) {
        showForm(forms.StokKart1);
        showForm(forms.BulForm1);
        QCoreApplication::processEvents();
        return timed(repeat, [&](int i) {
            forms.BulForm1->Edit1->setText(kTyping.at(i % kTyping.size()).toLower());
            QCoreApplication::processEvents();
        });
    }
    TCariHareket1* reg = forms.CariHareket1;
    if (figure == u"activation"_s) {
        showForm(reg);
        QCoreApplication::processEvents();
        return timed(repeat, [&](int) {
            reg->FormActivate();
            QCoreApplication::processEvents();
        });
    }
    if (figure == u"step"_s || figure == u"memory"_s) {
        showForm(reg);
        reg->FormActivate();
        QCoreApplication::processEvents();
        DBGrid* grid = reg->DBGrid1;
        grid->setFocus();
        reg->Table1->First();
        QCoreApplication::processEvents();
        // Down and up again within the rows in sight, as a user looks through a page; a step
        // past the last row in sight scrolls the whole grid and is a figure of its own.
        const int inSight = std::max(2, grid->viewport()->height() / grid->rowHeight(0) - 1);
        Result r = timed(repeat, [&](int i) {
            sendKey(grid, (i / (inSight - 1)) % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
            QCoreApplication::processEvents();
        });
        if (figure == u"memory"_s) {
            // Up and down the whole register as a user scrolls through it, then the peak.
            reg->Table1->Last();
            QCoreApplication::processEvents();
            reg->Table1->First();
            QCoreApplication::processEvents();
            r.first = r.warm.empty() ? 0 : peakMegabytes();
            r.warm = {r.first};
        }
        return r;
    }
    std::fprintf(stderr, "unknown figure %s\n", qPrintable(figure));
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    offscreenUnlessSet();
    QApplication app(argc, argv);
    QString figure = u"open"_s;
    qint64 rows = 100000;
    QString dir;
    bool plain = false;
    int repeat = 20;
    QString server;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == u"--figure"_s && more)
            figure = args[++i];
        else if (args[i] == u"--rows"_s && more)
            rows = args[++i].toLongLong();
        else if (args[i] == u"--dir"_s && more)
            dir = args[++i];
        else if (args[i] == u"--repeat"_s && more)
            repeat = std::max(1, args[++i].toInt());
        else if (args[i] == u"--plain"_s)
            plain = true;
        else if (args[i] == u"--server"_s && more)
            server = args[++i];
    }
    if (dir.isEmpty())
        dir = QDir::temp().filePath(u"veltra-bench-"_s + QString::number(rows));
    try {
        if (findFileNoCase(dir, u"Fatura.db"_s).isEmpty())
            generateData(dir, dataSet(rows));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scale: %s\n", e.what());
        return 1;
    }
    RecordingDialogs dialogs;
    Dialogs::install(&dialogs);
    Result r;
    // On a server: a directory whose veltra.conf names it, as a workstation has.
    QTemporaryDir workstation;
    if (!server.isEmpty()) {
        QFile conf(QDir(workstation.path()).filePath(serverConfigFileName()));
        if (!conf.open(QIODevice::WriteOnly))
            return 1;
        conf.write("server=" + server.toUtf8() + "\n");
        conf.close();
        QFile::copy(QDir(dir).filePath(u"Rapor.frf"_s), workstation.filePath(u"Rapor.frf"_s));
        QFile::copy(QDir(dir).filePath(u"Finans.frf"_s), workstation.filePath(u"Finans.frf"_s));
        DataStore::setConfiguredServers(true);
        dir = workstation.path();
    }
    try {
        if (plain && !server.isEmpty())
            r = plainServerFigure(figure, server, repeat);
        else
            r = plain ? plainFigure(figure, dir, repeat) : engineFigure(figure, dir, repeat);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scale: %s\n", e.what());
        return 1;
    }
    Dialogs::install(nullptr);
    if (!dialogs.calls.isEmpty())
        std::fprintf(stderr, "message shown: %s\n", qPrintable(dialogs.calls.first().text));
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) {
        for (double ms : r.warm)
            std::printf("  %.3f\n", ms);
    }
    std::printf("RESULT %s %.3f %.3f\n", qPrintable(figure), r.first, median(r.warm));
    return 0;
}
