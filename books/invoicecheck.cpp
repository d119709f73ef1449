#include "books/invoicecheck.h"

#include "data/errors.h"
#include "data/store.h"
#include "data/table.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

/// A connection of its own on Fatura.db with Kalems.db attached as "k".
class Files
{
public:
    Files(const QString& dir, bool writable)
    {
        m_fatura = findFileNoCase(dir, u"Fatura.db"_s);
        const QString kalems = findFileNoCase(dir, u"Kalems.db"_s);
        if (m_fatura.isEmpty())
            throw EngineError(u"Table does not exist: Fatura.db"_s);
        if (kalems.isEmpty())
            throw EngineError(u"Table does not exist: Kalems.db"_s);
        const char* mode = writable ? "rw" : "ro";
        const int flags =
            (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI;
        if (sqlite3_open_v2(fileUri(m_fatura, mode).constData(), &m_db, flags, nullptr) !=
            SQLITE_OK)
            fail(u"Fatura.db"_s);
        sqlite3_busy_timeout(m_db, 5000);
        exec("ATTACH '" + fileUri(kalems, mode).replace('\'', "''") + "' AS k", u"Kalems.db"_s);
    }
    ~Files() { sqlite3_close_v2(m_db); }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    sqlite3* db() const { return m_db; }
    QString faturaPath() const { return m_fatura; }

    [[noreturn]] void fail(const QString& label) const
    {
        throw EngineError(label + u": "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    void exec(const QByteArray& sql, const QString& label) const
    {
        if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(label);
    }
    sqlite3_stmt* prepare(const QByteArray& sql, const QString& label) const
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
            fail(label);
        return s;
    }
    bool hasColumn(const char* table, const char* column) const
    {
        sqlite3_stmt* s = prepare(QByteArray("PRAGMA table_info(") + table + ')', u"Fatura.db"_s);
        bool found = false;
        while (sqlite3_step(s) == SQLITE_ROW) {
            if (qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), column) == 0)
                found = true;
        }
        sqlite3_finalize(s);
        return found;
    }

private:
    sqlite3* m_db = nullptr;
    QString m_fatura;
};

struct StmtGuard
{
    sqlite3_stmt* s;
    ~StmtGuard() { sqlite3_finalize(s); }
};

QString textAt(sqlite3_stmt* s, int column)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, column)) : QString();
}

} // namespace

QString invoiceNumberText(double fisNo)
{
    return QString::number(qint64(fisNo)).rightJustified(6, u'0');
}

InvoiceCheck checkInvoiceTotals(const QString& dir)
{
    Files files(dir, false);
    const bool hasMode = files.hasColumn("Fatura", "KdvModu");
    InvoiceCheck out;

    // Both walks run in number order: a merge of invoices and their lines.
    StmtGuard inv{
        files.prepare(QByteArray("SELECT FisNo, Indirim, AraToplam, Kdv, Toplam, Yazi_ile, ") +
                          (hasMode ? "KdvModu" : "NULL") + " FROM Fatura ORDER BY FisNo",
                      u"Fatura.db"_s)};
    StmtGuard lin{files.prepare("SELECT FisNo, BToplam, Bkdv, Bisk FROM k.Kalems ORDER BY FisNo",
                                u"Kalems.db"_s)};

    bool lineRow = sqlite3_step(lin.s) == SQLITE_ROW;
    std::vector<TotalsLine> lines;
    // Lines below the next invoice's number that belong to no invoice.
    auto takeLinesBelow = [&](double limit, bool all) {
        while (lineRow && (all || sqlite3_column_double(lin.s, 0) < limit)) {
            const double no = sqlite3_column_double(lin.s, 0);
            int count = 0;
            while (lineRow && sqlite3_column_double(lin.s, 0) == no) {
                ++count;
                ++out.lines;
                lineRow = sqlite3_step(lin.s) == SQLITE_ROW;
            }
            out.leftOver.push_back({no, count});
        }
    };

    while (sqlite3_step(inv.s) == SQLITE_ROW) {
        ++out.invoices;
        const double no = sqlite3_column_double(inv.s, 0);
        takeLinesBelow(no, false);
        lines.clear();
        while (lineRow && sqlite3_column_double(lin.s, 0) == no) {
            lines.push_back({sqlite3_column_double(lin.s, 1), sqlite3_column_double(lin.s, 2),
                             sqlite3_column_double(lin.s, 3)});
            ++out.lines;
            lineRow = sqlite3_step(lin.s) == SQLITE_ROW;
        }
        InvoiceCheck::Disagreement d;
        d.fisNo = no;
        d.mode = vatModeFromText(textAt(inv.s, 6));
        d.stored.Indirim = sqlite3_column_double(inv.s, 1);
        d.stored.AraToplam = sqlite3_column_double(inv.s, 2);
        d.stored.Kdv = sqlite3_column_double(inv.s, 3);
        d.stored.Toplam = sqlite3_column_double(inv.s, 4);
        d.stored.Yazi_ile = textAt(inv.s, 5);
        try {
            d.computed = computeTotals(lines, d.mode);
        } catch (const VeltraError& e) {
            d.error = e.message();
            out.disagreements.push_back(std::move(d));
            continue;
        }
        if (!StoredTotals::agree(d.stored, d.computed))
            out.disagreements.push_back(std::move(d));
    }
    takeLinesBelow(0, true);
    return out;
}

QString repairInvoiceTotals(const QString& dir, const InvoiceCheck& check)
{
    Files files(dir, true);
    const bool hasMode = files.hasColumn("Fatura", "KdvModu");
    // The write lock first: nobody changes the file between the copy and the repair.
    files.exec("BEGIN IMMEDIATE", u"Fatura.db"_s);
    try {
        const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
        QString copy = files.faturaPath() + u".onarim-"_s + stamp;
        for (int n = 2; QFileInfo::exists(copy); ++n)
            copy = files.faturaPath() + u".onarim-"_s + stamp + u'-' + QString::number(n);
        if (!QFile::copy(files.faturaPath(), copy))
            throw EngineError(u"Fatura.db: cannot write the copy "_s + copy);

        StmtGuard up{files.prepare(
            QByteArray("UPDATE Fatura SET Indirim = ?1, AraToplam = ?2, Kdv = ?3, Toplam = ?4, "
                       "Yazi_ile = ?5") +
                (hasMode ? ", KdvModu = ?6" : "") + " WHERE FisNo = ?7",
            u"Fatura.db"_s)};
        for (const InvoiceCheck::Disagreement& d : check.disagreements) {
            if (!d.error.isEmpty())
                continue;
            const InvoiceTotals& t = d.computed;
            sqlite3_bind_double(up.s, 1, Money::toDouble(t.Indirim));
            sqlite3_bind_double(up.s, 2, Money::toDouble(t.AraToplam));
            sqlite3_bind_double(up.s, 3, Money::toDouble(t.Kdv));
            sqlite3_bind_double(up.s, 4, Money::toDouble(t.Toplam));
            const QByteArray words = t.words().left(255).toUtf8();
            sqlite3_bind_text(up.s, 5, words.constData(), int(words.size()), SQLITE_TRANSIENT);
            if (hasMode) {
                const QByteArray mode = vatModeText(d.mode).toUtf8();
                sqlite3_bind_text(up.s, 6, mode.constData(), int(mode.size()), SQLITE_TRANSIENT);
            }
            sqlite3_bind_double(up.s, 7, d.fisNo);
            if (sqlite3_step(up.s) != SQLITE_DONE)
                files.fail(u"Fatura.db"_s);
            sqlite3_reset(up.s);
        }
        files.exec("COMMIT", u"Fatura.db"_s);
        return copy;
    } catch (...) {
        sqlite3_exec(files.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}
