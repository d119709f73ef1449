/*
 * Fills a data directory with pseudo-random customers, stock cards, invoices and lines for tests
 * of size. generateData creates and attaches the tables, then writes them through bulk writers
 * inside one transaction, with BulkLoad holding the store in its loading mode throughout.
 * Customers come first because invoices draw their names from them, and an invoice's lines come
 * before its own record because the totals are computed from the lines. One generator seeded from
 * the options supplies the draws, so adding or moving a draw changes the values that follow.
 */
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

using namespace Qt::StringLiterals;

namespace {

// The draws below pass the lengths of these lists as plain numbers: 20 names, 10 trades, 14 goods
// and 6 units. A list that is shortened needs its pick() changed too, or the index runs past the
// end.
const char* const kNames[] = {"Yılmaz", "Kaya",  "Demir",   "Şahin",  "Çelik", "Yıldız", "Yıldırım",
                              "Öztürk", "Aydın", "Özdemir", "Arslan", "Doğan", "Kılıç",  "Aslan",
                              "Çetin",  "Kara",  "Koç",     "Kurt",   "Özkan", "Şimşek"};
const char* const kTrades[] = {"Ticaret", "Gıda",     "İnşaat",    "Tekstil",     "Elektrik",
                               "Mobilya", "Otomotiv", "Kırtasiye", "Yapı Market", "Hırdavat"};
const char* const kGoods[] = {"Vida", "Somun", "Cıvata", "Kablo", "Boya",    "Fırça",      "Çivi",
                              "Priz", "Ampul", "Şerit",  "Bant",  "Eldiven", "Matkap Ucu", "Kilit"};
const char* const kUnits[] = {"Adet", "Kg", "Mt", "Lt", "Paket", "Kutu"};

/// The directory's store in bulk-load mode while it lives (see Store::setBulkLoad).
class BulkLoad
{
public:
    explicit BulkLoad(Store& store)
        : m_store(store)
    {
        m_store.setBulkLoad(true);
    }
    // An exception leaving a destructor would end the program, above all while another one is
    // already unwinding the stack, so an EngineError is dropped here.
    ~BulkLoad()
    {
        try {
            m_store.setBulkLoad(false);
        } catch (const EngineError&) {
            // The settings fall back with the connection.
        }
    }
    BulkLoad(const BulkLoad&) = delete;
    BulkLoad& operator=(const BulkLoad&) = delete;

private:
    Store& m_store;
};

// Gives the first column of the first row, or 0 when the query has no row.
qint64 scalar(DataStore& store, const QString& sql)
{
    Query q = store.query(sql, u"generate"_s);
    return q->next() ? q->int64(0) : 0;
}

} // namespace

void generateData(const QString& dir, const GenerateOptions& o)
{
    createDataDirectory(dir);
    // The canonical path exists only for a directory that is there, so this has to follow its
    // creation.
    const std::shared_ptr<Store> store = Store::forDirectory(QFileInfo(dir).canonicalFilePath());
    refuseWhenReadOnly(*store);
    const TableSchema& cariKart = Schemas::CariKart();
    const TableSchema& stokKart = Schemas::StokKart();
    const TableSchema& fatura = Schemas::Fatura();
    const TableSchema& kalems = Schemas::Kalems();
    // Invoices first: the first file attached is the main database.
    store->attachTables({&fatura, &kalems, &stokKart, &cariKart});
    // Made before the transaction begins and destroyed when the function is left, so the mode
    // covers the commit or rollback and refreshAll as well.
    BulkLoad bulk(*store);
    std::mt19937 rng(o.seed);
    // Gives 0 to n - 1. n must be above 0, since the remainder by zero is undefined.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto money = [](double v) { return std::round(v * 100) / 100; };
    auto text = [](const char* utf8) { return QString::fromUtf8(utf8); };

    store->begin();
    try {
        std::unique_ptr<BulkWriter> cust = store->bulkWriter(
            cariKart, {u"Kod"_s, u"Unvan"_s, u"Yetkili"_s, u"Adres"_s, u"Telefon"_s, u"Vdairesi"_s,
                       u"Vno"_s, u"FiyatTipi"_s, u"Risk"_s});
        std::vector<QString> customers;
        // Numbering goes on from the count of cards already there: with 40 cards the first new one
        // is C000041. The number is part of the name as well, which keeps the names of one run
        // apart.
        const qint64 firstCustomer = store->count(cariKart);
        for (qint64 i = 0; i < o.customers; ++i) {
            const qint64 n = firstCustomer + i + 1;
            // Cut on characters, as the store cuts a long name.
            const QString name = (text(kNames[pick(20)]) + u' ' + text(kTrades[pick(10)]) + u' ' +
                                  QString::number(n) + u" Ltd."_s)
                                     .left(35);
            customers.push_back(name);
            const QString yetkili = text(kNames[pick(20)]);
            const QString adres =
                u"Atatürk Cad. No:"_s + QString::number(pick(200) + 1) + u" İstanbul"_s;
            const QString telefon = u" 0(212)"_s + QString::number(200 + pick(800)) + u'-' +
                                    QString::number(1000 + pick(9000));
            // The tax number lies between 1000000000 and 1899999999, so it has ten digits and the
            // sum still fits an int.
            cust->insert({u"C"_s + QString::number(n).rightJustified(6, u'0'), name, yetkili, adres,
                          telefon, u"Kadıköy"_s, double(1000000000 + pick(900000000)),
                          u"1. Fiyat"_s, 10000.0});
        }
        cust->finish();
        // This name gets no card; it is there so that the invoices have a customer to draw when
        // none were asked for, as pick(0) must not happen.
        if (customers.empty())
            customers.push_back(u"Peşin Müşteri"_s);

        std::unique_ptr<BulkWriter> stock = store->bulkWriter(
            stokKart, {u"Kod"_s, u"Aciklama"_s, u"Birim"_s, u"Kdv"_s, u"Onay"_s, u"OzelKod"_s,
                       u"Fiyat1"_s, u"Fiyat2"_s, u"Fiyat3"_s, u"Min"_s, u"Max"_s});
        static const int kVat[] = {1, 8, 18};
        for (qint64 i = 0; i < o.stock; ++i) {
            QString code;
            // Two letters and six digits, such as QK000012. The number is padded but not cut, so
            // left(10) below shortens a code only from nine digits on.
            code += QChar(u'A' + pick(26));
            code += QChar(u'A' + pick(26));
            code += QString::number(i + 1).rightJustified(6, u'0');
            // Prices run from 1.00 to 1000.99; the second and third price are 95 and 90 percent of
            // it, rounded to two decimals again.
            const double price = money(1 + pick(100000) / 100.0);
            const QString description =
                (text(kGoods[pick(14)]) + u' ' + QString::number(pick(100))).left(30);
            const QString unit = text(kUnits[pick(6)]);
            const double vat = kVat[pick(3)];
            const QString special = u"G"_s + QString::number(pick(50));
            stock->insert({code.left(10), description, unit, vat, u"E"_s, special, price,
                           money(price * 0.95), money(price * 0.9), 1.0, 100.0});
        }
        stock->finish();

        // Both writers stay open together, because lines and invoices are inserted in turn.
        std::unique_ptr<BulkWriter> inv = store->bulkWriter(
            fatura, {u"FisNo"_s, u"Unvan"_s, u"Tarih"_s, u"Adres"_s, u"Telefon"_s, u"Vdairesi"_s,
                     u"Vno"_s, u"BelgeNo"_s, u"Indirim"_s, u"AraToplam"_s, u"Kdv"_s, u"Toplam"_s,
                     u"Alinan"_s, u"OdemeTarihi"_s, u"Yazi_ile"_s, u"KdvModu"_s});
        std::unique_ptr<BulkWriter> line = store->bulkWriter(
            kalems, {u"FisNo"_s, u"Skodu"_s, u"Aciklama"_s, u"Birim"_s, u"Miktar"_s, u"Bkdv"_s,
                     u"Bisk"_s, u"BFiyat"_s, u"BToplam"_s});
        // An empty table gives 0 through coalesce, so the first invoice is number 1; with 120 as
        // the highest, it is 121.
        const qint64 firstNo =
            scalar(*store, u"SELECT coalesce(max(FisNo), 0) FROM "_s + store->tableName(fatura));
        const QDate start(2024, 1, 1);
        qint64 linesLeft = o.lines;
        for (qint64 i = 0; i < o.invoices; ++i) {
            const qint64 no = firstNo + i + 1;
            // Dividing what is left by the invoices left spreads the remainder without losing a
            // line: 10 lines over 3 invoices give 3, 3 and 4. With fewer lines than invoices some
            // get none, as 2 over 3 gives 0, 1 and 1.
            const qint64 count = o.invoices - i > 0 ? linesLeft / (o.invoices - i) : 0;
            linesLeft -= count;
            std::vector<TotalsLine> totalsLines;
            totalsLines.reserve(size_t(count));
            for (qint64 j = 0; j < count; ++j) {
                const double qty = 1 + pick(20);
                const double price = money(1 + pick(50000) / 100.0);
                const int rate = kVat[pick(3)];
                // About one line in four gets a discount of 5 percent.
                const int disc = pick(4) == 0 ? 5 : 0;
                // As the entry window makes a line: quantity × price; the rate gives the
                // discount in the totals.
                const double total = Money::toDouble(Money::multiply(qty, price));
                totalsLines.push_back({total, double(rate), double(disc)});
                const QString code =
                    u"AB"_s + QString::number(pick(100000)).rightJustified(6, u'0');
                const QString goods = text(kGoods[pick(14)]);
                const QString unit = text(kUnits[pick(6)]);
                line->insert(
                    {double(no), code, goods, unit, qty, double(rate), double(disc), price, total});
            }
            // The mode has to agree with the KdvModu text stored with the invoice below, or the
            // stored totals would not match a new calculation from the lines.
            const InvoiceTotals totals = computeTotals(totalsLines, VatMode::Haric);
            const double total = Money::toDouble(totals.Toplam);
            // The two draws make three cases of about a third each: paid in full, not paid, and
            // half paid.
            const double paid =
                pick(3) == 0
                    ? total
                    : (pick(2) == 0 ? 0 : Money::toDouble(Money::mulDiv(totals.Toplam, 1, 2)));
            // Dates run from 1 January 2024 to 30 November 2025, then start again with the 701st
            // invoice.
            const QDate date = start.addDays(i % 700);
            const QString customer = customers[size_t(pick(int(customers.size())))];
            // The payment date is ten days after the invoice and null when nothing was paid. That
            // includes an invoice without lines, whose total is 0 even when it counts as paid in
            // full.
            inv->insert({double(no), customer, date.toString(Qt::ISODate),
                         u"Atatürk Cad. İstanbul"_s, u" 0(212)555-0101"_s, u"Kadıköy"_s,
                         1234567890.0, u"B"_s + QString::number(no),
                         Money::toDouble(totals.Indirim), Money::toDouble(totals.AraToplam),
                         Money::toDouble(totals.Kdv), total, paid,
                         paid > 0 ? QVariant(date.addDays(10).toString(Qt::ISODate)) : QVariant(),
                         totals.words(), u"Hariç"_s});
        }
        // Both writers are finished before the commit, so that an error they raise here still
        // leads to the rollback.
        line->finish();
        inv->finish();
        store->commit();
    } catch (...) {
        // Takes back the rows of all four tables. The directory was made before the transaction,
        // so it stays.
        store->rollback();
        throw;
    }
    store->refreshAll();
}
