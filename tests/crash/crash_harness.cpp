// Kills a program that posts, edits and deletes invoices through the windows at random moments,
// and checks after every kill what a crash may not do to the data directory.
//
//   crash_harness [--kills N] [--seed S] [--dir DIR] [--strict | --no-strict]
//
// The child works on one data directory and appends to a journal what it believed committed
// (fsync'd after every commit). After each SIGKILL the parent checks, in this order:
//   integrity   every table passes the program's own validation and SQLite's integrity check
//   journal     every journalled commit is there: a saved invoice with its lines and total,
//               a deleted one gone with its lines
// Then it starts the program once as a user would after the crash (its start-up repair answers
// the question about left-over lines with Yes or No, by turns) and checks:
//   orphans     no lines under a number no invoice has
//   totals      every invoice's stored Indirim, AraToplam, Kdv and Toplam equal computeTotals of
//               its stored lines under its stored KdvModu (blank or missing = Hariç)
// The first two always fail the run; the last two only when strict (the default; the
// environment variable VELTRA_CRASH_STRICT=0 or --no-strict makes them reports only).

#include "app/startup.h"
#include "controls/dialogs.h"
#include "controls/forms.h"
#include "controls/keys.h"
#include "data/money.h"
#include "data/schema.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "invoices/recovery.h"
#include "books/totals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// --- the child: works through the windows until it is killed ------------------------------

/// Appends lines to the journal, each one on disk before the child goes on.
class Journal
{
public:
    explicit Journal(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT, 0644))
    {
        if (m_fd < 0)
            qFatal("cannot open the journal %s", qPrintable(path));
    }
    void write(const QString& line)
    {
        const QByteArray bytes = line.toUtf8() + '\n';
        if (::write(m_fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
            ::fsync(m_fd) != 0)
            qFatal("cannot write the journal");
    }

private:
    int m_fd;
};

QString amountText(double v)
{
    return QString::number(v, 'g', 17);
}

int runChild(const QString& dir, const QString& journalPath, quint32 seed)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "crash_harness";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Settings the windows keep go to a test location, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    setUpApplication();
    RecordingDialogs dialogs; // every question answered Yes
    Dialogs::install(&dialogs);
    QDir::setCurrent(dir);
    Journal journal(journalPath);
    QRandomGenerator rng(seed);
    Forms forms(dir);
    TCariHareket1* reg = forms.CariHareket1;
    TFaturaIslem1* entry = forms.FaturaIslem1;
    Table* invoices = reg->Table1;
    Table* lines = reg->Table2;
    showForm(entry);
    journal.write(u"ready"_s);

    const auto addLine = [&] {
        lines->Append();
        lines->FieldByName(u"BToplam"_s)->setAsFloat(double(rng.bounded(1, 100000)) / 100);
        lines->FieldByName(u"Bkdv"_s)->setAsFloat(double(rng.bounded(0, 4) * 6));
        lines->FieldByName(u"Bisk"_s)->setAsFloat(double(rng.bounded(0, 3) * 5));
        lines->Post();
    };
    // Saves the invoice shown (F2) and journals what was stored.
    const auto begin = [&](const QString& what) {
        journal.write(u"begin %1 %2"_s.arg(what, invoices->FieldByName(u"FisNo"_s)->AsString()));
    };
    const auto save = [&] {
        const QString number = invoices->FieldByName(u"FisNo"_s)->AsString();
        entry->ToplamlariHesapla();
        entry->ToolButton2Click();
        int count = 0;
        for (lines->First(); !lines->Eof(); lines->Next())
            ++count;
        journal.write(u"saved %1 %2 %3"_s.arg(number).arg(count).arg(
            amountText(invoices->FieldByName(u"Toplam"_s)->AsFloat())));
    };

    for (;;) {
        dialogs.clear();
        try {
            const quint32 action = invoices->RecordCount() < 3 ? 0 : rng.bounded(10);
            if (action < 4) {
                // A new invoice with a few lines.
                entry->ToolButton1Click();
                begin(u"new"_s);
                const int n = rng.bounded(1, 5);
                for (int i = 0; i < n; ++i)
                    addLine();
                save();
            } else if (action < 8) {
                // Another invoice: a changed line, a new line or a line deleted, then saved.
                invoices->setRecNo(rng.bounded(1, invoices->RecordCount() + 1));
                begin(u"edit"_s);
                invoices->Edit();
                lines->First();
                const quint32 change = rng.bounded(3);
                if (change == 0 || lines->IsEmpty()) {
                    addLine();
                } else if (change == 1) {
                    lines->Edit();
                    lines->FieldByName(u"BToplam"_s)
                        ->setAsFloat(double(rng.bounded(1, 100000)) / 100);
                    lines->Post();
                } else {
                    entry->SatrSil1Click();
                }
                save();
            } else {
                invoices->setRecNo(rng.bounded(1, invoices->RecordCount() + 1));
                const QString number = invoices->FieldByName(u"FisNo"_s)->AsString();
                begin(u"delete"_s);
                entry->ToolButton4Click();
                journal.write(u"deleted %1"_s.arg(number));
            }
        } catch (const std::exception& e) {
            // A refused step is no commit: whatever it had begun is left to the checks.
            journal.write(u"failed %1"_s.arg(QString::fromUtf8(e.what()).simplified()));
            invoices->Cancel();
        }
        QCoreApplication::processEvents();
    }
}

/// The next start after a crash: the windows are made and the start-up repair runs, the
/// question about left-over lines answered `yes` or not; then the program ends normally.
int runStart(const QString& dir, bool yes)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "crash_harness";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    setUpApplication();
    RecordingDialogs dialogs;
    for (int i = 0; i < 100; ++i)
        dialogs.answers << (yes ? Dialogs::Answer::Yes : Dialogs::Answer::No);
    Dialogs::install(&dialogs);
    QDir::setCurrent(dir);
    {
        Forms forms(dir);
        recoverInvoices(forms);
    }
    Dialogs::install(nullptr);
    return 0;
}

// --- the parent: kills, restarts and checks ---------------------------------------------

struct Line
{
    qint64 fisNo = 0;
    TotalsLine values;
};

struct Invoice
{
    qint64 fisNo = 0;
    double Indirim = 0, AraToplam = 0, Kdv = 0, Toplam = 0;
    QString KdvModu;
};

/// Reads a table of the data directory straight from its file, read-only.
QList<QHash<QString, QVariant>> readRows(const QString& dir, const TableSchema& schema)
{
    QList<QHash<QString, QVariant>> rows;
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(dir + u'/' + schema.fileName);
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = "SELECT * FROM \"" + schema.sqlName.toUtf8() + '"';
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QHash<QString, QVariant> row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const QString name = QString::fromUtf8(sqlite3_column_name(st, c)).toLower();
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    row.insert(name, sqlite3_column_double(st, c));
                    break;
                case SQLITE_TEXT:
                    row.insert(name, QString::fromUtf8(reinterpret_cast<const char*>(
                                         sqlite3_column_text(st, c))));
                    break;
                default:
                    row.insert(name, QVariant());
                }
            }
            rows.append(row);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

struct Report
{
    QStringList integrity, journal, orphans, totals;
};

/// The journal's last finished word on each number, and the number still in flight (if any).
struct JournalState
{
    QMap<qint64, QString> last; ///< "saved LINES TOTAL" or "deleted"
    std::optional<qint64> inFlight;
    /// Numbers whose last step never finished.
    QSet<qint64> uncertain;
};

JournalState readJournal(const QString& path)
{
    JournalState s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QList<QByteArray> all = f.readAll().split('\n');
    for (const QByteArray& raw : all) {
        const QStringList w = QString::fromUtf8(raw).split(u' ', Qt::SkipEmptyParts);
        // A step begun and never finished (killed, or refused part way) may have stored part
        // of its work: its number stays uncertain until a later step on it finishes.
        if (s.inFlight && !w.isEmpty() && (w[0] == u"begin"_s || w[0] == u"ready"_s)) {
            s.uncertain.insert(*s.inFlight);
            s.inFlight.reset();
        }
        if (w.size() >= 3 && w[0] == u"begin"_s) {
            s.inFlight = w[2].toLongLong();
        } else if (w.size() == 4 && w[0] == u"saved"_s) {
            s.last[w[1].toLongLong()] = w[2] + u' ' + w[3];
            s.uncertain.remove(w[1].toLongLong());
            s.inFlight.reset();
        } else if (w.size() == 2 && w[0] == u"deleted"_s) {
            s.last[w[1].toLongLong()] = u"deleted"_s;
            s.uncertain.remove(w[1].toLongLong());
            s.inFlight.reset();
        } else if (!w.isEmpty() && w[0] == u"failed"_s && s.inFlight) {
            s.uncertain.insert(*s.inFlight);
            s.inFlight.reset();
        }
    }
    return s;
}

Report check(const QString& dir, const QString& journalPath)
{
    Report r;
    r.integrity = checkDataDirectory(dir);
    if (!r.integrity.isEmpty())
        return r;

    QMap<qint64, Invoice> invoices;
    for (const auto& row : readRows(dir, Schemas::Fatura())) {
        Invoice inv;
        inv.fisNo = qint64(row.value(u"fisno"_s).toDouble());
        inv.Indirim = row.value(u"indirim"_s).toDouble();
        inv.AraToplam = row.value(u"aratoplam"_s).toDouble();
        inv.Kdv = row.value(u"kdv"_s).toDouble();
        inv.Toplam = row.value(u"toplam"_s).toDouble();
        inv.KdvModu = row.value(u"kdvmodu"_s).toString();
        invoices.insert(inv.fisNo, inv);
    }
    QMap<qint64, std::vector<TotalsLine>> lines;
    for (const auto& row : readRows(dir, Schemas::Kalems())) {
        TotalsLine l;
        l.BToplam = row.value(u"btoplam"_s).toDouble();
        l.Bkdv = row.value(u"bkdv"_s).toDouble();
        l.Bisk = row.value(u"bisk"_s).toDouble();
        lines[qint64(row.value(u"fisno"_s).toDouble())].push_back(l);
    }

    const JournalState journal = readJournal(journalPath);
    for (auto it = journal.last.constBegin(); it != journal.last.constEnd(); ++it) {
        const qint64 n = it.key();
        if (journal.inFlight == n || journal.uncertain.contains(n))
            continue; // killed while working on it, or refused part way: no commit to hold
        const QString no = QString::number(n);
        if (it.value() == u"deleted"_s) {
            if (invoices.contains(n))
                r.journal << u"invoice %1 was deleted but is there"_s.arg(no);
            continue;
        }
        const QStringList w = it.value().split(u' ');
        const auto inv = invoices.constFind(n);
        if (inv == invoices.constEnd()) {
            r.journal << u"saved invoice %1 is missing"_s.arg(no);
            continue;
        }
        const int count = int(lines.value(n).size());
        if (count != w[0].toInt())
            r.journal
                << u"saved invoice %1 has %2 lines, %3 were committed"_s.arg(no).arg(count).arg(
                       w[0]);
        if (Money::fromDouble(inv->Toplam) != Money::fromDouble(w[1].toDouble()))
            r.journal << u"saved invoice %1 has Toplam %2, %3 was committed"_s.arg(
                no, amountText(inv->Toplam), w[1]);
    }

    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it) {
        if (!invoices.contains(it.key()))
            r.orphans << u"%1 lines under %2, which no invoice has"_s.arg(it->size()).arg(it.key());
    }
    for (const Invoice& inv : invoices) {
        InvoiceTotals t;
        try {
            t = computeTotals(lines.value(inv.fisNo), vatModeFromText(inv.KdvModu));
        } catch (const std::exception& e) {
            r.totals << u"invoice %1: %2"_s.arg(inv.fisNo).arg(QString::fromUtf8(e.what()));
            continue;
        }
        const struct
        {
            const char16_t* name;
            double stored;
            Money::Kurus computed;
        } fields[] = {{u"Indirim", inv.Indirim, t.Indirim},
                      {u"AraToplam", inv.AraToplam, t.AraToplam},
                      {u"Kdv", inv.Kdv, t.Kdv},
                      {u"Toplam", inv.Toplam, t.Toplam}};
        for (const auto& f : fields) {
            if (Money::fromDouble(f.stored) != f.computed)
                r.totals << u"invoice %1: %2 is %3, its lines give %4"_s.arg(inv.fisNo).arg(
                    QString::fromUtf16(f.name), amountText(f.stored), Money::plainText(f.computed));
        }
    }
    return r;
}

bool waitForReady(const QString& journalPath, qint64 from, pid_t child)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        QFile f(journalPath);
        if (f.open(QIODevice::ReadOnly) && f.size() > from) {
            f.seek(from);
            if (f.readAll().contains("ready\n"))
                return true;
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return false;
        QThread::msleep(10);
    }
    return false;
}

void printList(const char* title, const QStringList& list, bool fatal)
{
    if (list.isEmpty())
        return;
    std::printf("  %s check %s (%d):\n", title, fatal ? "FAILED" : "failed (not strict)",
                int(list.size()));
    for (int i = 0; i < list.size() && i < 10; ++i)
        std::printf("    %s\n", qPrintable(list[i]));
    if (list.size() > 10)
        std::printf("    ... %d more\n", int(list.size() - 10));
}

int runParent(int kills, quint32 seed, QString dir, bool strict, const QString& self)
{
    std::unique_ptr<QTemporaryDir> temp;
    if (dir.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        dir = temp->path();
    }
    QDir().mkpath(dir);
    createDataDirectory(dir);
    const QString journalPath = dir + u"/crash-journal.txt"_s;
    QRandomGenerator rng(seed);
    std::printf("crash harness: %d kills, seed %u, data in %s, %s\n", kills, seed, qPrintable(dir),
                strict ? "strict" : "not strict");
    std::fflush(stdout);
    int firstFailure = 0;
    QStringList failedChecks, brokenInvariants;
    for (int k = 1; k <= kills; ++k) {
        const qint64 from = QFileInfo(journalPath).size();
        const quint32 childSeed = rng.generate();
        const pid_t child = ::fork();
        if (child == 0) {
            const QByteArray s = QByteArray::number(childSeed);
            ::execl(QFile::encodeName(self).constData(), "crash_harness", "--child",
                    QFile::encodeName(dir).constData(), QFile::encodeName(journalPath).constData(),
                    s.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (!waitForReady(journalPath, from, child)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            std::printf("kill %d: the program did not start working\n", k);
            return 1;
        }
        QThread::msleep(rng.bounded(20, 1500));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
            std::printf("kill %d: the program ended by itself (status %d)\n", k, status);
            return 1;
        }
        Report r = check(dir, journalPath);
        if (r.integrity.isEmpty() && r.journal.isEmpty()) {
            // What the user meets at the next start: the start-up repair has had its turn.
            const pid_t start = ::fork();
            if (start == 0) {
                ::execl(QFile::encodeName(self).constData(), "crash_harness", "--start",
                        QFile::encodeName(dir).constData(), k % 2 ? "yes" : "no",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            int startStatus = 0;
            ::waitpid(start, &startStatus, 0);
            if (!WIFEXITED(startStatus) || WEXITSTATUS(startStatus) != 0) {
                std::printf("kill %d: the start after it failed (status %d)\n", k, startStatus);
                return 1;
            }
            r = check(dir, journalPath);
        }
        const bool hard = !r.integrity.isEmpty() || !r.journal.isEmpty();
        const bool soft = !r.orphans.isEmpty() || !r.totals.isEmpty();
        std::printf("kill %d: %s\n", k, hard ? "FAILED" : soft ? "invariants broken" : "sound");
        printList("integrity", r.integrity, true);
        printList("journal", r.journal, true);
        printList("orphans", r.orphans, strict);
        printList("totals", r.totals, strict);
        std::fflush(stdout);
        if (!r.integrity.isEmpty())
            failedChecks << u"integrity"_s;
        if (!r.journal.isEmpty())
            failedChecks << u"journal"_s;
        if (!r.orphans.isEmpty())
            (strict ? failedChecks : brokenInvariants) << u"orphans"_s;
        if (!r.totals.isEmpty())
            (strict ? failedChecks : brokenInvariants) << u"totals"_s;
        if (!failedChecks.isEmpty() && !firstFailure)
            firstFailure = k;
        // Damage found stays for a look; checking further kills on it proves nothing.
        if (!r.integrity.isEmpty())
            break;
    }
    failedChecks.removeDuplicates();
    brokenInvariants.removeDuplicates();
    if (failedChecks.isEmpty()) {
        if (brokenInvariants.isEmpty())
            std::printf("crash harness: all checks held over %d kills\n", kills);
        else
            std::printf("crash harness: integrity and journal held over %d kills; broken, not "
                        "strict: %s\n",
                        kills, qPrintable(brokenInvariants.join(u", "_s)));
        return 0;
    }
    std::printf("crash harness: FAILED from kill %d on: %s\n", firstFailure,
                qPrintable(failedChecks.join(u", "_s)));
    if (temp)
        temp->setAutoRemove(false);
    std::printf("crash harness: the data directory is kept in %s\n", qPrintable(dir));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--start") == 0)
        return runStart(QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "yes") == 0);
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        quint32(QByteArray(argv[4]).toUInt()));
    int kills = 30;
    quint32 seed = quint32(QDateTime::currentMSecsSinceEpoch());
    QString dir;
    bool strict = qEnvironmentVariable("VELTRA_CRASH_STRICT", u"1"_s) != u"0"_s;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--kills" && hasValue)
            kills = QByteArray(argv[++i]).toInt();
        else if (a == "--seed" && hasValue)
            seed = QByteArray(argv[++i]).toUInt();
        else if (a == "--dir" && hasValue)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--strict")
            strict = true;
        else if (a == "--no-strict")
            strict = false;
        else {
            std::fprintf(stderr,
                         "usage: %s [--kills N] [--seed S] [--dir DIR] [--strict | --no-strict]\n",
                         argv[0]);
            return 2;
        }
    }
    if (kills < 1) {
        std::fprintf(stderr, "--kills needs a number of at least 1\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    return runParent(kills, seed, dir, strict, QCoreApplication::applicationFilePath());
}
