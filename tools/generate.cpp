#include "tools/generate.h"

#include "books/totals.h"
#include "data/datadir.h"
#include "data/errors.h"
#include "data/money.h"
#include "data/store.h"
#include "data/storekeys.h"
#include "data/table.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <random>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

/// The generator's view of the directory's store: the four tables it fills, attached under
/// the names the store gives them, and the store in bulk-load mode while it lives.
class Db
{
public:
    explicit Db(const QString& dir)
        : m_store(Store::forDirectory(QFileInfo(dir).canonicalFilePath()))
    {
        refuseWhenReadOnly(*m_store);
        // Invoices first: the first file attached is the main database.
        invoices = attach(dir, Schemas::Fatura(), u"main"_s);
        lines = attach(dir, Schemas::Kalems(), u"k"_s);
        stock = attach(dir, Schemas::StokKart(), u"s"_s);
        customers = attach(dir, Schemas::CariKart(), u"c"_s);
        // The folded search keys are written with each card, as the store writes them.
        keptRows(true);
        m_store->setBulkLoad(true);
    }
    ~Db()
    {
        try {
            m_store->setBulkLoad(false);
        } catch (const EngineError&) {
            // The settings fall back with the connection.
        }
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    Store& store() const { return *m_store; }
    /// The store's kept counts and sums: dropped for the load, made from the records after it.
    void keptRows(bool on) const
    {
        for (const auto& [schema, table] : tables()) {
            if (on)
                StoreKeys::resume(m_store->db(), schema, *table, table->fileName);
            else
                StoreKeys::suspend(m_store->db(), schema, *table, table->fileName);
        }
    }
    /// The statement with each {table} replaced by the table under its attached name; it
    /// lives as long as the generator.
    sqlite3_stmt* prepare(QString sql)
    {
        m_stmts.push_back(m_store->prepare(named(std::move(sql)), kLabel));
        return m_stmts.back().get();
    }
    void run(sqlite3_stmt* s) const
    {
        if (sqlite3_step(s) != SQLITE_DONE)
            m_store->fail(kLabel);
        sqlite3_reset(s);
    }
    qint64 scalar(QString sql) const
    {
        const Stmt s = m_store->prepare(named(std::move(sql)), kLabel);
        return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
    }

    QString invoices, lines, stock, customers;

private:
    static inline const QString kLabel = u"generate"_s;
    std::vector<std::pair<QString, const TableSchema*>> tables() const
    {
        return {{customers, &Schemas::CariKart()},
                {stock, &Schemas::StokKart()},
                {invoices, &Schemas::Fatura()}};
    }
    QString attach(const QString& dir, const TableSchema& schema, const QString& preferred) const
    {
        const QString path = findFileNoCase(dir, schema.fileName);
        if (path.isEmpty())
            throw EngineError(u"Table does not exist: "_s + schema.fileName);
        return m_store->attach(QFileInfo(path).canonicalFilePath(), schema.fileName, preferred);
    }
    QString named(QString sql) const
    {
        return sql.replace(u"{Fatura}"_s, sqlQuoted(invoices) + u".Fatura"_s)
            .replace(u"{Kalems}"_s, sqlQuoted(lines) + u".Kalems"_s)
            .replace(u"{StokKart}"_s, sqlQuoted(stock) + u".StokKart"_s)
            .replace(u"{CariKart}"_s, sqlQuoted(customers) + u".CariKart"_s);
    }
    std::shared_ptr<Store> m_store;
    std::vector<Stmt> m_stmts;
};

void text(sqlite3_stmt* s, int i, const QByteArray& v)
{
    sqlite3_bind_text(s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
}

const char* const kNames[] = {"Yılmaz", "Kaya",  "Demir",   "Şahin",  "Çelik", "Yıldız", "Yıldırım",
                              "Öztürk", "Aydın", "Özdemir", "Arslan", "Doğan", "Kılıç",  "Aslan",
                              "Çetin",  "Kara",  "Koç",     "Kurt",   "Özkan", "Şimşek"};
const char* const kTrades[] = {"Ticaret", "Gıda",     "İnşaat",    "Tekstil",     "Elektrik",
                               "Mobilya", "Otomotiv", "Kırtasiye", "Yapı Market", "Hırdavat"};
const char* const kGoods[] = {"Vida", "Somun", "Cıvata", "Kablo", "Boya",    "Fırça",      "Çivi",
                              "Priz", "Ampul", "Şerit",  "Bant",  "Eldiven", "Matkap Ucu", "Kilit"};
const char* const kUnits[] = {"Adet", "Kg", "Mt", "Lt", "Paket", "Kutu"};

} // namespace

void generateData(const QString& dir, const GenerateOptions& o)
{
    createDataDirectory(dir);
    Db db(dir);
    std::mt19937 rng(o.seed);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto money = [](double v) { return std::round(v * 100) / 100; };

    db.store().begin();
    try {
        db.keptRows(false);
        sqlite3_stmt* cust = db.prepare(
            u"INSERT INTO {CariKart} (Kod, Unvan, Yetkili, Adres, Telefon, Vdairesi, Vno, "
            "FiyatTipi, Risk, veltra_fold_Kod, veltra_fold_Unvan) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
            "?7, '1. Fiyat', ?8, veltra_fold(?1), veltra_fold(?2))"_s);
        std::vector<QByteArray> customers;
        const qint64 firstCustomer = db.scalar(u"SELECT count(*) FROM {CariKart}"_s);
        for (qint64 i = 0; i < o.customers; ++i) {
            const qint64 n = firstCustomer + i + 1;
            // Cut on characters, as the store cuts a long name.
            const QString name =
                (QString::fromUtf8(kNames[pick(20)]) + u' ' + QString::fromUtf8(kTrades[pick(10)]) +
                 u' ' + QString::number(n) + u" Ltd."_s)
                    .left(35);
            customers.push_back(name.toUtf8());
            text(cust, 1, "C" + QByteArray::number(n).rightJustified(6, '0'));
            text(cust, 2, customers.back());
            text(cust, 3, QByteArray(kNames[pick(20)]));
            text(cust, 4, "Atatürk Cad. No:" + QByteArray::number(pick(200) + 1) + " İstanbul");
            text(cust, 5,
                 " 0(212)" + QByteArray::number(200 + pick(800)) + '-' +
                     QByteArray::number(1000 + pick(9000)));
            text(cust, 6, "Kadıköy");
            sqlite3_bind_double(cust, 7, double(1000000000 + pick(900000000)));
            sqlite3_bind_double(cust, 8, 10000);
            db.run(cust);
        }
        if (customers.empty())
            customers.push_back("Peşin Müşteri");

        sqlite3_stmt* stock = db.prepare(
            u"INSERT INTO {StokKart} (Kod, Aciklama, Birim, Kdv, Onay, OzelKod, Fiyat1, Fiyat2, "
            "Fiyat3, Min, Max, veltra_fold_Kod, veltra_fold_Aciklama) VALUES (?1, ?2, ?3, ?4, "
            "'E', ?5, ?6, ?7, ?8, 1, 100, veltra_fold(?1), veltra_fold(?2))"_s);
        static const int kVat[] = {1, 8, 18};
        for (qint64 i = 0; i < o.stock; ++i) {
            QByteArray code;
            code += char('A' + pick(26));
            code += char('A' + pick(26));
            code += QByteArray::number(i + 1).rightJustified(6, '0');
            const double price = money(1 + pick(100000) / 100.0);
            text(stock, 1, code.left(10));
            text(stock, 2,
                 (QByteArray(kGoods[pick(14)]) + ' ' + QByteArray::number(pick(100))).left(30));
            text(stock, 3, kUnits[pick(6)]);
            sqlite3_bind_double(stock, 4, kVat[pick(3)]);
            text(stock, 5, "G" + QByteArray::number(pick(50)));
            sqlite3_bind_double(stock, 6, price);
            sqlite3_bind_double(stock, 7, money(price * 0.95));
            sqlite3_bind_double(stock, 8, money(price * 0.9));
            db.run(stock);
        }

        sqlite3_stmt* inv = db.prepare(
            u"INSERT INTO {Fatura} (FisNo, Unvan, Tarih, Adres, Telefon, Vdairesi, Vno, BelgeNo, "
            "Indirim, AraToplam, Kdv, Toplam, Alinan, OdemeTarihi, Yazi_ile, KdvModu) VALUES (?1, "
            "?2, ?3, 'Atatürk Cad. İstanbul', ' 0(212)555-0101', 'Kadıköy', 1234567890, ?4, ?5, "
            "?6, ?7, ?8, ?9, ?10, ?11, 'Hariç')"_s);
        sqlite3_stmt* line = db.prepare(
            u"INSERT INTO {Kalems} (FisNo, Skodu, Aciklama, Birim, Miktar, Bkdv, Bisk, BFiyat, "
            "BToplam) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"_s);
        const qint64 firstNo = db.scalar(u"SELECT coalesce(max(FisNo), 0) FROM {Fatura}"_s);
        const QDate start(2024, 1, 1);
        qint64 linesLeft = o.lines;
        for (qint64 i = 0; i < o.invoices; ++i) {
            const qint64 no = firstNo + i + 1;
            const qint64 count = o.invoices - i > 0 ? linesLeft / (o.invoices - i) : 0;
            linesLeft -= count;
            std::vector<TotalsLine> totalsLines;
            totalsLines.reserve(size_t(count));
            for (qint64 j = 0; j < count; ++j) {
                const double qty = 1 + pick(20);
                const double price = money(1 + pick(50000) / 100.0);
                const int rate = kVat[pick(3)];
                const int disc = pick(4) == 0 ? 5 : 0;
                // As the entry window makes a line: quantity × price; the rate gives the
                // discount in the totals.
                const double total = Money::toDouble(Money::multiply(qty, price));
                totalsLines.push_back({total, double(rate), double(disc)});
                sqlite3_bind_double(line, 1, double(no));
                text(line, 2, "AB" + QByteArray::number(pick(100000)).rightJustified(6, '0'));
                text(line, 3, kGoods[pick(14)]);
                text(line, 4, kUnits[pick(6)]);
                sqlite3_bind_double(line, 5, qty);
                sqlite3_bind_double(line, 6, rate);
                sqlite3_bind_double(line, 7, disc);
                sqlite3_bind_double(line, 8, price);
                sqlite3_bind_double(line, 9, total);
                db.run(line);
            }
            const InvoiceTotals totals = computeTotals(totalsLines, VatMode::Haric);
            const double total = Money::toDouble(totals.Toplam);
            const double paid =
                pick(3) == 0
                    ? total
                    : (pick(2) == 0 ? 0 : Money::toDouble(Money::mulDiv(totals.Toplam, 1, 2)));
            const QDate date = start.addDays(i % 700);
            sqlite3_bind_double(inv, 1, double(no));
            text(inv, 2, customers[size_t(pick(int(customers.size())))]);
            text(inv, 3, date.toString(Qt::ISODate).toLatin1());
            text(inv, 4, "B" + QByteArray::number(no));
            sqlite3_bind_double(inv, 5, Money::toDouble(totals.Indirim));
            sqlite3_bind_double(inv, 6, Money::toDouble(totals.AraToplam));
            sqlite3_bind_double(inv, 7, Money::toDouble(totals.Kdv));
            sqlite3_bind_double(inv, 8, total);
            sqlite3_bind_double(inv, 9, paid);
            if (paid > 0)
                text(inv, 10, date.addDays(10).toString(Qt::ISODate).toLatin1());
            else
                sqlite3_bind_null(inv, 10);
            text(inv, 11, totals.words().toUtf8());
            db.run(inv);
        }
        db.keptRows(true);
        db.store().commit();
    } catch (...) {
        db.store().rollback();
        throw;
    }
}
