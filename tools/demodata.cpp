/*
 * Fills an empty data directory with a made-up shop: its own details, customers, stock cards and
 * invoices with payments. The cards come from two constant arrays and are written field by field;
 * the invoices go through InvoiceDocument, which works on the same invoice and line tables. Cards
 * must come before invoices, because each invoice looks up its customer and its items in the
 * tables just filled. Everything varies by arithmetic on the loop counters, not by chance, so the
 * same choices are made on each run. One transaction spans all the writing and is committed at the
 * very end.
 */
#include "tools/demodata.h"

#include "books/invoicedocument.h"
#include "books/taxnumber.h"
#include "books/totals.h"
#include "data/errors.h"
#include "data/money.h"
#include "data/table.h"

#include <QDate>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

/// The sample's tax number with its last digit made the VKN check digit of the nine before it.
double withVknCheckDigit(double vno)
{
    // Zero padding to ten places keeps leading zeros, which a double cannot hold, so that the
    // first nine digits are the right ones.
    const QString digits = QString::number(vno, 'f', 0).rightJustified(10, u'0').left(9);
    // Tries each final digit in turn: 2345678901 keeps 234567890 and is tested as 2345678900,
    // 2345678901 and so on up to 2345678909. Ten digits fit a double exactly, so the conversion
    // back loses nothing.
    for (int last = 0; last <= 9; ++last) {
        const QString candidate = digits + QString::number(last);
        if (TaxNumber::validVkn(candidate))
            return candidate.toDouble();
    }
    // Reached only if no digit passes; the number then goes back unchanged.
    return vno;
}

// One sample customer. The texts point at string literals, which live as long as the program, so
// nothing has to be freed.
struct Customer
{
    const char16_t* kod;
    const char16_t* unvan;
    const char16_t* yetkili;
    const char16_t* adres;
    const char16_t* telefon;
    const char16_t* vdairesi;
    // Held as a number because it is stored with setAsFloat; the last digit written in the array
    // is replaced on the way.
    double vno;
};

// A row's position matters as well as its content: it decides the customer's e-Fatura flag, price
// tier and risk limit, and which invoices it gets. The invoice loop takes its index modulo 25, so
// the array must not have fewer rows than that.
const Customer kCustomers[] = {
    {u"C001", u"Anadolu Gıda Ltd. Şti.", u"Mehmet Yılmaz", u"Atatürk Cad. No:12 Kadıköy İstanbul",
     u" 0(216)555-0101", u"Kadıköy", 1234567890},
    {u"C002", u"Boğaziçi Tekstil A.Ş.", u"Ayşe Kaya", u"Büyükdere Cad. No:45 Şişli İstanbul",
     u" 0(212)555-0102", u"Şişli", 2345678901},
    {u"C003", u"Çukurova Tarım Ürünleri", u"Hasan Demir", u"İnönü Bulvarı No:8 Seyhan Adana",
     u" 0(322)555-0103", u"Seyhan", 3456789012},
    {u"C004", u"Doğu Yapı Malzemeleri", u"Fatma Şahin", u"Cumhuriyet Mah. 23. Sok. No:4 Erzurum",
     u" 0(442)555-0104", u"Aziziye", 4567890123},
    {u"C005", u"Ege Elektrik Ticaret", u"Ali Çelik", u"Kordon Boyu No:77 Alsancak İzmir",
     u" 0(232)555-0105", u"Konak", 5678901234},
    {u"C006", u"Fırat Otomotiv San. Tic.", u"Zeynep Yıldız", u"Sanayi Sitesi 3. Blok Elazığ",
     u" 0(424)555-0106", u"Harput", 6789012345},
    {u"C007", u"Güneş Kırtasiye", u"Mustafa Yıldırım", u"Kızılay Meydanı No:5 Çankaya Ankara",
     u" 0(312)555-0107", u"Çankaya", 7890123456},
    {u"C008", u"Halıcılar Mobilya", u"Emine Öztürk", u"Mobilyacılar Çarşısı No:19 İnegöl Bursa",
     u" 0(224)555-0108", u"İnegöl", 8901234567},
    {u"C009", u"Işık Aydınlatma", u"İbrahim Aydın", u"Perpa Ticaret Merkezi B Blok Okmeydanı",
     u" 0(212)555-0109", u"Okmeydanı", 9012345678},
    {u"C010", u"İpek Yolu Lojistik", u"Hatice Özdemir", u"Organize Sanayi Böl. 2. Cad. Konya",
     u" 0(332)555-0110", u"Selçuklu", 1122334455},
    {u"C011", u"Karadeniz Balıkçılık", u"Osman Arslan", u"Liman Yolu No:3 Ortahisar Trabzon",
     u" 0(462)555-0111", u"Karadeniz", 2233445566},
    {u"C012", u"Lale Çiçekçilik", u"Elif Doğan", u"Bağdat Cad. No:210 Suadiye İstanbul",
     u" 0(216)555-0112", u"Erenköy", 3344556677},
    {u"C013", u"Marmara Hırdavat", u"Yusuf Kılıç", u"Demirciler Sok. No:7 Gebze Kocaeli",
     u" 0(262)555-0113", u"Gebze", 4455667788},
    {u"C014", u"Nur Eczanesi", u"Meryem Aslan", u"Hastane Cad. No:1 Merkez Sivas",
     u" 0(346)555-0114", u"Kale", 5566778899},
    {u"C015", u"Orman Ürünleri Koop.", u"Hüseyin Çetin", u"Köy İçi Mevkii Bolu", u" 0(374)555-0115",
     u"Bolu", 6677889900},
    {u"C016", u"Öz Pınar Su Dağıtım", u"Sultan Kara", u"Pınarbaşı Mah. No:33 Isparta",
     u" 0(246)555-0116", u"Davraz", 7788990011},
    {u"C017", u"Pamukkale Turizm", u"Murat Koç", u"Cumhuriyet Cad. No:50 Denizli",
     u" 0(258)555-0117", u"Pamukkale", 8899001122},
    {u"C018", u"Rüzgar Enerji Sistemleri", u"Özlem Kurt", u"Teknopark No:9 Çanakkale",
     u" 0(286)555-0118", u"Çanakkale", 9900112233},
    {u"C019", u"Sakarya Un Fabrikası", u"Kemal Özkan", u"Değirmen Yolu No:2 Adapazarı",
     u" 0(264)555-0119", u"Ali Fuat Paşa", 1029384756},
    {u"C020", u"Şimşek Nakliyat", u"Derya Şimşek", u"Otogar Karşısı No:15 Eskişehir",
     u" 0(222)555-0120", u"Odunpazarı", 5647382910},
    {u"C021", u"Toros Çimento Bayii", u"Cengiz Aksoy", u"Mezitli Yolu No:88 Mersin",
     u" 0(324)555-0121", u"Mersin", 1928374650},
    {u"C022", u"Uludağ İçecek Dağıtım", u"Gül Erdem", u"Nilüfer Sanayi No:4 Bursa",
     u" 0(224)555-0122", u"Nilüfer", 1357924680},
    {u"C023", u"Üçler Kuyumculuk", u"Serkan Tekin", u"Kapalıçarşı Kalpakçılar No:101 İstanbul",
     u" 0(212)555-0123", u"Beyazıt", 2468013579},
    {u"C024", u"Van Gölü Süt Ürünleri", u"Aysel Polat", u"İskele Cad. No:6 Tuşba Van",
     u" 0(432)555-0124", u"Van", 3692581470},
    {u"C025", u"Yeşil Vadi Fidancılık", u"Kadir Güneş", u"Fidanlık Yolu No:1 Sapanca",
     u" 0(264)555-0125", u"Sapanca", 7418529630},
};

// One sample stock card. Only one price is kept here; the second and third are worked out from it
// when the card is written.
struct Stock
{
    const char16_t* kod;
    const char16_t* aciklama;
    const char16_t* birim;
    int kdv;
    double fiyat;
};

// The invoice loop picks items by position, so inserting or reordering rows changes what the
// sample invoices contain. The first two letters of a code are also stored as a field of their
// own.
const Stock kStock[] = {
    {u"AB001", u"Vida 4x40 (100'lü)", u"Paket", 18, 45.50},
    {u"AB002", u"Vida 5x60 (100'lü)", u"Paket", 18, 62.00},
    {u"AB003", u"Dübel 8 mm (50'li)", u"Paket", 18, 28.75},
    {u"AC010", u"Cıvata M10x50", u"Adet", 18, 3.40},
    {u"AC011", u"Somun M10", u"Adet", 18, 0.90},
    {u"AC012", u"Pul M10", u"Adet", 18, 0.35},
    {u"BK100", u"Kablo NYA 1.5 mm", u"Mt", 18, 7.20},
    {u"BK101", u"Kablo NYA 2.5 mm", u"Mt", 18, 11.60},
    {u"BK102", u"Kablo TTR 3x2.5", u"Mt", 18, 32.90},
    {u"BP200", u"Priz Topraklı Beyaz", u"Adet", 18, 38.00},
    {u"BP201", u"Anahtar Tekli Beyaz", u"Adet", 18, 29.50},
    {u"BL300", u"Led Ampul 9W E27", u"Adet", 18, 42.00},
    {u"BL301", u"Led Ampul 12W E27", u"Adet", 18, 55.00},
    {u"CB400", u"İç Cephe Boyası 15 Lt", u"Kutu", 18, 890.00},
    {u"CB401", u"Dış Cephe Boyası 15 Lt", u"Kutu", 18, 1240.00},
    {u"CB402", u"Astar Boya 2.5 Lt", u"Kutu", 18, 310.00},
    {u"CF410", u"Fırça 2.5\"", u"Adet", 18, 24.00},
    {u"CF411", u"Rulo Fırça 25 cm", u"Adet", 18, 68.00},
    {u"DC500", u"Çivi 5 cm", u"Kg", 18, 54.00},
    {u"DC501", u"Çivi 7 cm", u"Kg", 18, 56.00},
    {u"DS510", u"Şerit Metre 5 m", u"Adet", 18, 85.00},
    {u"DB520", u"İzole Bant Siyah", u"Adet", 18, 12.50},
    {u"DE530", u"İş Eldiveni", u"Adet", 18, 18.00},
    {u"EM600", u"Matkap Ucu Seti 10'lu", u"Takım", 18, 245.00},
    {u"EK610", u"Kilit Barel 68 mm", u"Adet", 18, 160.00},
    {u"EM620", u"Menteşe 10 cm", u"Adet", 18, 22.00},
    {u"FG700", u"Un 50 Kg", u"Adet", 1, 780.00},
    {u"FG701", u"Şeker 50 Kg", u"Adet", 1, 1450.00},
    {u"FG702", u"Pirinç Baldo 5 Kg", u"Paket", 1, 240.00},
    {u"FG703", u"Mercimek Kırmızı 5 Kg", u"Paket", 1, 190.00},
    {u"FG704", u"Nohut 5 Kg", u"Paket", 1, 210.00},
    {u"FG705", u"Ayçiçek Yağı 5 Lt", u"Adet", 1, 320.00},
    {u"FG706", u"Zeytinyağı 5 Lt", u"Adet", 1, 1150.00},
    {u"FG707", u"Çay 1 Kg", u"Paket", 1, 265.00},
    {u"FG708", u"Makarna 500 gr", u"Paket", 1, 18.50},
    {u"FG709", u"Salça 830 gr", u"Adet", 1, 62.00},
    {u"GT800", u"Pamuklu Kumaş", u"Mt", 8, 95.00},
    {u"GT801", u"Keten Kumaş", u"Mt", 8, 140.00},
    {u"GT802", u"İplik Bobin", u"Adet", 8, 35.00},
    {u"GT803", u"Düğme (100'lü)", u"Paket", 8, 40.00},
    {u"GT804", u"Fermuar 20 cm", u"Adet", 8, 6.50},
    {u"HK900", u"A4 Fotokopi Kağıdı", u"Koli", 18, 650.00},
    {u"HK901", u"Tükenmez Kalem Mavi", u"Kutu", 18, 120.00},
    {u"HK902", u"Dosya Klasör Geniş", u"Adet", 18, 45.00},
    {u"HK903", u"Zımba Makinesi", u"Adet", 18, 95.00},
    {u"HK904", u"Not Defteri Spiralli", u"Adet", 18, 32.00},
    {u"IM950", u"Sandalye Ahşap", u"Adet", 18, 1350.00},
    {u"IM951", u"Masa Çalışma 120 cm", u"Adet", 18, 3900.00},
    {u"IM952", u"Kitaplık 5 Raflı", u"Adet", 18, 2750.00},
    {u"JO960", u"Motor Yağı 4 Lt", u"Adet", 18, 780.00},
    {u"JO961", u"Antifriz 3 Lt", u"Adet", 18, 290.00},
    {u"JO962", u"Silecek Süpürgesi", u"Takım", 18, 340.00},
    {u"KS970", u"Süt 1 Lt", u"Adet", 1, 28.00},
    {u"KS971", u"Beyaz Peynir 1 Kg", u"Kg", 1, 210.00},
    {u"KS972", u"Yoğurt 2 Kg", u"Adet", 1, 85.00},
    {u"KS973", u"Tereyağı 500 gr", u"Paket", 1, 230.00},
    {u"LF980", u"Fidan Zeytin", u"Adet", 8, 150.00},
    {u"LF981", u"Çiçek Saksı Büyük", u"Adet", 18, 75.00},
    {u"LF982", u"Gübre 25 Kg", u"Adet", 8, 540.00},
    {u"LF983", u"Toprak Harcı 50 Lt", u"Adet", 8, 120.00},
};

QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

} // namespace

// Throws EngineError when the directory already holds invoices, customers or stock cards, so
// existing data is never mixed with the sample.
void fillDemoData(const QString& dir)
{
    createDataDirectory(dir);
    Table cari, stok, fatura, kalem, ayar;
    // The list holds pointers because its elements are copies: through them the loop sets up the
    // five tables themselves. Directory and name have to be set before the tables are opened
    // below.
    for (auto [t, name] : {std::pair{&cari, u"CariKart.db"_s}, std::pair{&stok, u"StokKart.DB"_s},
                           std::pair{&fatura, u"Fatura.db"_s}, std::pair{&kalem, u"Kalems.db"_s},
                           std::pair{&ayar, u"Ayar.db"_s}}) {
        t->setDatabaseName(dir);
        t->setTableName(name);
    }
    // Ties the line table to the invoice table through FisNo, so that the lines in view are those
    // of the current invoice. The link is in place before either table is opened.
    kalem.setIndexFieldNames(u"FisNo"_s);
    kalem.setMasterSource(&fatura);
    kalem.setMasterFields(u"FisNo"_s);
    cari.Open();
    stok.Open();
    fatura.Open();
    kalem.Open();
    ayar.Open();
    // Checked before the transaction starts and before any record is edited here, so a refusal
    // leaves the cards and invoices already there untouched.
    if (!fatura.IsEmpty() || !cari.IsEmpty() || !stok.IsEmpty())
        throw EngineError(u"The directory already holds data: "_s + dir);

    // The commit is the last statement of the function, so an exception on the way leaves before
    // it is reached.
    Transaction all(fatura);
    // The shop's own details, so that a printed invoice shows its seller.
    ayar.First();
    // The shop's details go into the record First() moved to, by Edit rather than Append, so no
    // second record is added.
    ayar.Edit();
    const std::pair<const char16_t*, const char16_t*> company[] = {
        {u"Unvan", u"Örnek Ticaret Ltd. Şti."},
        {u"Yetkili", u"Kemal Öztürk"},
        {u"Adres1", u"Cumhuriyet Mah. Atatürk Bulvarı No:125"},
        {u"Adres2", u"Çankaya"},
        {u"Sehir", u"Ankara"},
        {u"Telefon", u"0(312)444-1122"},
        {u"Vdairesi", u"Çankaya"},
        {u"Ilce", u"Çankaya"},
        {u"Il", u"Ankara"},
        {u"Eposta", u"bilgi@ornek.example"},
        {u"EFaturaOnek", u"ORN"},
        {u"EArsivOnek", u"ORA"}};
    for (const auto& [field, value] : company)
        ayar.FieldByName(QString::fromUtf16(field))->setAsString(QString::fromUtf16(value));
    // Set apart from the pairs above because it is a number and they carry only text.
    ayar.FieldByName(u"Vno"_s)->setAsFloat(withVknCheckDigit(6543210987));
    ayar.Post();
    static const char16_t* const tiers[] = {u"1. Fiyat", u"2. Fiyat", u"3. Fiyat"};
    // Counts customers from 0 and drives the values that differ from one card to the next.
    int n = 0;
    for (const Customer& c : kCustomers) {
        cari.Append();
        cari.FieldByName(u"Kod"_s)->setAsString(s(c.kod));
        cari.FieldByName(u"Unvan"_s)->setAsString(s(c.unvan));
        cari.FieldByName(u"Yetkili"_s)->setAsString(s(c.yetkili));
        cari.FieldByName(u"Adres"_s)->setAsString(s(c.adres));
        cari.FieldByName(u"Telefon"_s)->setAsString(s(c.telefon));
        cari.FieldByName(u"Vdairesi"_s)->setAsString(s(c.vdairesi));
        cari.FieldByName(u"Vno"_s)->setAsFloat(withVknCheckDigit(c.vno));
        // The address ends in its district and city ("... Kadıköy İstanbul"); every other
        // customer takes e-Fatura.
        const QStringList words = s(c.adres).split(u' ', Qt::SkipEmptyParts);
        // Taken from the end of the word list: "... No:12 Kadıköy İstanbul" gives İstanbul here
        // and Kadıköy for Ilce. An address of a single word would fill both fields with it.
        cari.FieldByName(u"Il"_s)->setAsString(words.value(words.size() - 1));
        cari.FieldByName(u"Ilce"_s)->setAsString(words.size() > 1 ? words.value(words.size() - 2)
                                                                  : words.value(0));
        cari.FieldByName(u"EFatura"_s)->setAsFloat(n % 2 == 0 ? 1 : 0);
        // The three tiers repeat in order: C001 gets the first, C002 the second, C003 the third
        // and C004 the first again.
        cari.FieldByName(u"FiyatTipi"_s)->setAsString(s(tiers[n % 3]));
        // The limit climbs in steps of 5000 and starts over after five customers: C001 has 5000,
        // C005 has 25000 and C006 has 5000 again.
        cari.FieldByName(u"Risk"_s)->setAsFloat(5000.0 * (1 + n % 5));
        cari.Post();
        ++n;
    }
    for (const Stock& st : kStock) {
        stok.Append();
        stok.FieldByName(u"Kod"_s)->setAsString(s(st.kod));
        stok.FieldByName(u"Aciklama"_s)->setAsString(s(st.aciklama));
        stok.FieldByName(u"Birim"_s)->setAsString(s(st.birim));
        stok.FieldByName(u"Kdv"_s)->setAsFloat(st.kdv);
        stok.FieldByName(u"Onay"_s)->setAsString(u"E"_s);
        // AB001 gives AB, so cards with the same opening letters share this code.
        stok.FieldByName(u"OzelKod"_s)->setAsString(s(st.kod).left(2));
        stok.FieldByName(u"Fiyat1"_s)->setAsFloat(st.fiyat);
        // The second price is 5 percent below the first and the third 10 percent below, rounded to
        // two decimals because the product can have more: 28.75 gives 27.3125, stored as 27.31.
        stok.FieldByName(u"Fiyat2"_s)->setAsFloat(Money::roundTo(st.fiyat * 0.95, 2));
        stok.FieldByName(u"Fiyat3"_s)->setAsFloat(Money::roundTo(st.fiyat * 0.90, 2));
        stok.FieldByName(u"Min"_s)->setAsFloat(5);
        stok.FieldByName(u"Max"_s)->setAsFloat(500);
        stok.Post();
    }

    // The invoices as a user enters them: the document's own operations, the lines filled
    // from the stock cards, a few of them with prices that include VAT.
    InvoiceDocument invoice(fatura, kalem);
    // Taken from the array itself, so the item index below stays in range when rows are added or
    // removed. The cast keeps the arithmetic in int, like the loop counters.
    const int stockCount = int(std::size(kStock));
    const QDate first(2024, 3, 1);
    for (int i = 0; i < 15; ++i) {
        // 7 and 25 share no factor, so the 15 invoices go to 15 different customers: C001, C008,
        // C015, C022, C004 and so on.
        const Customer& c = kCustomers[(i * 7) % 25];
        // Nine days apart, the invoices run from 2024-03-01 to 2024-07-05.
        const QDate date = first.addDays(i * 9);
        invoice.newInvoice();
        // Invoices 3, 8 and 13 are the ones whose prices include VAT; the mode is set before any
        // line is entered.
        invoice.setVatMode(i % 5 == 3 ? VatMode::Dahil : VatMode::Haric);
        invoice.setValue(u"Tarih"_s, date);
        // Moves the customer table to the right card, because fromCard reads whichever record is
        // current.
        cari.Locate(u"Kod"_s, s(c.kod));
        invoice.chooseCustomer(CustomerDetails::fromCard(cari));
        invoice.setField(u"BelgeNo"_s, u"A-%1"_s.arg(1000 + i));
        // Gives two to five lines: invoice 0 has two, invoice 3 has five and invoice 4 has two
        // again.
        const int lines = 2 + i % 4;
        for (int j = 0; j < lines; ++j) {
            // Steps of 17 through 60 items cannot meet the same one twice within five lines.
            // Invoice 0 gets positions 0 and 17, which are AB001 and CF411.
            const Stock& st = kStock[(i * 11 + j * 17) % stockCount];
            // The first item goes into the line that is expected to be there after newInvoice();
            // only the later ones need a new line.
            if (j > 0)
                invoice.addLine();
            invoice.setStockCode(s(st.kod), stok);
            // Quantities stay between 1 and 12: the second line of invoice 0 gets 1 + 3 = 4.
            invoice.setLineValue(u"Miktar"_s, double(1 + (i + j * 3) % 12));
            // Bisk is 5 on lines where i + j is a multiple of 5, such as the first line of invoice
            // 0, and 0 on the others.
            invoice.setLineValue(u"Bisk"_s, (i + j) % 5 == 0 ? 5.0 : 0.0);
            // Called last for each line, once the item, the quantity and Bisk are in place.
            invoice.quantityOrPriceEntered();
        }
        invoice.save();
        // Of every three invoices the first is paid in full after 15 days, the second by half
        // after 30 days and the third not at all. Invoice 1, dated 2024-03-10, receives its half
        // on 2024-04-09.
        if (i % 3 != 2) {
            const Money::Kurus total = invoice.totals().Toplam;
            // The half is worked out on the Kurus amount with mulDiv, and the result becomes a
            // double only when it is handed to receive().
            const Money::Kurus paid = i % 3 == 0 ? total : Money::mulDiv(total, 1, 2);
            invoice.receive(Money::toDouble(paid), date.addDays(i % 3 == 0 ? 15 : 30));
            // The invoice was already saved before the payment, so it is saved a second time to
            // keep what receive() changed.
            invoice.save();
        }
    }
    all.commit();
}
