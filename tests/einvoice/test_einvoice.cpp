// The e-invoice on its own: invoices entered through the document, written as UBL-TR files,
// the files checked by GİB's schemas and schematron and their amounts read back.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "books/einvoice.h"
#include "books/einvoicewriter.h"
#include "books/gibnumber.h"
#include "books/invoicebooks.h"
#include "books/invoicedocument.h"
#include "books/qrcode.h"
#include "books/taxnumber.h"
#include "books/totals.h"
#include "data/table.h"

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The path is fixed at build time by the VELTRA_UBLTR_DIR macro.
// theFilesPassGibsSchemasAndSchematron() expects the XSD tree, the compiled schematron and the
// report stylesheet beneath it.
const QString kRules = QStringLiteral(VELTRA_UBLTR_DIR);

/// One line as typed: quantity, unit price, VAT rate, discount rate, exemption code, unit.
struct Line
{
    // The defaults let a row give only what it tests: {1, 10, 8} is one piece at 10 with 8 % VAT,
    // no discount, no exemption code and the unit Adet. The order matters, since quantity, price,
    // VAT and discount are all doubles and swapping two of them still compiles.
    Line(double q = 0, double p = 0, double v = 0, double d = 0, QString e = {},
         QString u = QStringLiteral("Adet"))
        : quantity(q)
        , price(p)
        , vat(v)
        , discount(d)
        , exemption(std::move(e))
        , unit(std::move(u))
    {}
    double quantity;
    double price;
    double vat;
    double discount;
    QString exemption;
    QString unit;
};

/// The customer the invoice is for.
struct Buyer
{
    // The city has a default, so a case has to clear it on purpose to test its absence. The tax
    // number is a double as on the customer's card, which drops leading zeros; TaxNumber::text()
    // puts them back.
    Buyer(QString t = {}, double v = 0, bool e = false, QString a = {}, QString s = {},
          QString i = QStringLiteral("Ankara"))
        : title(std::move(t))
        , vno(v)
        , eFatura(e)
        , ad(std::move(a))
        , soyad(std::move(s))
        , il(std::move(i))
    {}
    QString title;
    double vno;
    bool eFatura;
    QString ad;
    QString soyad;
    QString il;
};

// The text has 96 characters, so left(100) cuts nothing and leftJustified() adds four ş to reach
// 100. Both calls together keep the length at exactly 100 even if the wording changes.
const QString kLongTitle = [] {
    // A legal title of 100 characters, Turkish letters throughout.
    QString t = u"Çağlar Şişe Ürünleri Sanayi ve Ticaret Limited Şirketi İğdır Öğüt Çiçekçilik "_s
                u"Gıda Üretim Dağıtım"_s;
    return t.left(100).leftJustified(100, u'ş');
}();

/// A fresh data directory.
struct Directory
{
    // Books names this base before InvoiceBooks, so the directory is created and filled before
    // InvoiceBooks is given its path. Destruction runs the other way round: the folder is removed
    // only after the cursors over it are gone.
    Directory() { createDataDirectory(dir.path()); }
    QTemporaryDir dir;
};

/// A data directory with the company's record filled in, the invoice cursors and the document
/// over them, a customer cursor and the writer.
struct Books : Directory, InvoiceBooks
{
    Books()
        : InvoiceBooks(dir.path())
    {
        // These two cursors belong to the fixture and are set up by hand; the invoice cursors and
        // the document come from the InvoiceBooks base.
        for (auto [t, name] :
             {std::pair{&customers, u"CariKart.db"_s}, std::pair{&company, u"Ayar.db"_s}}) {
            t->setDatabaseName(dir.path());
            t->setTableName(name);
        }
        customers.Open();
        company.Open();
        // The record is complete enough for an invoice to be written: a seller number whose check
        // digit holds, and one prefix for each kind, VLT for e-Fatura and VLA for e-archive. The
        // refusal tests start from this state and spoil one thing.
        company.Edit();
        for (const auto& [field, value] :
             {std::pair{u"Unvan"_s, u"Örnek Ticaret Ltd. Şti."_s},
              std::pair{u"Adres1"_s, u"Bağdat Caddesi No 12"_s}, std::pair{u"Ilce"_s, u"Kadıköy"_s},
              std::pair{u"Il"_s, u"İstanbul"_s}, std::pair{u"Vdairesi"_s, u"Kadıköy"_s},
              std::pair{u"Vno"_s, u"1234567890"_s}, std::pair{u"Telefon"_s, u"0216 000 00 00"_s},
              std::pair{u"Eposta"_s, u"bilgi@ornek.example"_s},
              std::pair{u"EFaturaOnek"_s, u"VLT"_s}, std::pair{u"EArsivOnek"_s, u"VLA"_s}})
            company.FieldByName(field)->setAsString(value);
        company.Post();
        // The writer works on the same document that enter() fills, so it writes whichever invoice
        // the document currently stands on.
        writer = std::make_unique<EInvoiceWriter>(*document);
    }

    // Each call appends a new card with the next code (C1, C2 and so on), even for a buyer entered
    // before. enter() reads the card straight from this cursor afterwards, so nothing may move the
    // cursor in between.
    void addCustomer(const Buyer& b)
    {
        customers.Append();
        customers.FieldByName(u"Kod"_s)->setAsString(u"C"_s + QString::number(++cards));
        customers.FieldByName(u"Unvan"_s)->setAsString(b.title);
        customers.FieldByName(u"Adres"_s)->setAsString(u"Atatürk Bulvarı 5"_s);
        customers.FieldByName(u"Ilce"_s)->setAsString(u"Çankaya"_s);
        customers.FieldByName(u"Il"_s)->setAsString(b.il);
        customers.FieldByName(u"Vdairesi"_s)->setAsString(u"Çankaya"_s);
        customers.FieldByName(u"Vno"_s)->setAsFloat(b.vno);
        customers.FieldByName(u"EFatura"_s)->setAsFloat(b.eFatura ? 1 : 0);
        customers.FieldByName(u"Ad"_s)->setAsString(b.ad);
        customers.FieldByName(u"Soyad"_s)->setAsString(b.soyad);
        customers.Post();
    }

    /// A new invoice for the customer with the lines, entered as the entry window enters them,
    /// stored.
    void enter(const Buyer& buyer, const QList<Line>& typed, VatMode mode = VatMode::Haric,
               const std::function<void()>& more = {})
    {
        // The order follows the entry window: the card must exist before chooseCustomer() reads
        // it, and the VAT mode is set before any price is typed. save() comes last, so that
        // everything set here goes into one stored invoice.
        addCustomer(buyer);
        document->newInvoice();
        document->setVatMode(mode);
        document->chooseCustomer(CustomerDetails::fromCard(customers));
        for (int i = 0; i < typed.size(); ++i) {
            // A new invoice already has its first line, so only the second and later ones are
            // added. Adding one for i = 0 as well would leave an extra line in the invoice.
            if (i > 0)
                document->addLine();
            const Line& l = typed.at(i);
            document->setLineField(u"Skodu"_s, u"S"_s + QString::number(i + 1));
            document->setLineField(u"Aciklama"_s, u"Mal "_s + QString::number(i + 1));
            document->setLineField(u"Birim"_s, l.unit);
            document->setLineValue(u"Miktar"_s, l.quantity);
            document->setLineValue(u"BFiyat"_s, l.price);
            document->setLineValue(u"Bkdv"_s, l.vat);
            document->setLineValue(u"Bisk"_s, l.discount);
            document->setLineField(u"IstisnaKodu"_s, l.exemption);
            // Setting the fields is not enough: this call tells the document that typing in the
            // line is done, and it comes after quantity, price, VAT and discount are all in place.
            document->quantityOrPriceEntered();
        }
        // The callback runs before save(), so header fields it sets, such as those of a return,
        // are stored with the invoice.
        if (more)
            more();
        document->save();
    }
    QString field(const QString& name) { return invoices.FieldByName(name)->AsString(); }

    // Members are destroyed in reverse order and before the bases, so the writer goes first, while
    // the document it was built on still exists.
    Table customers, company;
    std::unique_ptr<EInvoiceWriter> writer;
    int cards = 0;
};

/// A value of the file by an XPath over local names ("LegalMonetaryTotal/PayableAmount").
QString xpath(const QString& file, const QString& expression)
{
    // xmllint prints a bare node as markup, so callers wrap the path in string(), number() or
    // sum() to get plain text. The trailing newline is trimmed to let the result compare directly.
    QProcess p;
    p.start(u"xmllint"_s, {u"--xpath"_s, expression, file});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

/// An XPath path of local names: "a/b" gives "/*[local-name()='a']/*[local-name()='b']".
QString path(const QString& steps)
{
    QString out;
    for (const QString& step : steps.split(u'/')) {
        if (step.isEmpty())
            out += u'/';
        else
            out += u"/*[local-name()='"_s + step + u"']"_s;
    }
    return out;
}

/// A sum or amount of the file in kuruş.
Money::Kurus kurusAt(const QString& file, const QString& expression)
{
    // Rounding is needed because decimal amounts are inexact as doubles: 0.29 * 100 comes out just
    // below 29, and plain truncation would give 28 kuruş.
    return Money::Kurus(
        std::llround(xpath(file, u"number("_s + expression + u')').toDouble() * 100));
}

bool toolThere(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace

// The test tables hold these types in their columns, which needs them known to Qt's meta-type
// system. The macro has to stand at global scope, hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Line)
Q_DECLARE_METATYPE(Buyer)
Q_DECLARE_METATYPE(VatMode)

class TestEInvoice : public QObject
{
    Q_OBJECT

    /// The files written, by the schematron's type: efatura and earchive.
    QTemporaryDir m_batch;

private Q_SLOTS:
    // Qt Test runs this once before the other slots. Test mode turns the standard paths to
    // separate test locations, so a run does not touch the user's own settings and data.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The two folder names double as the "type" parameter handed to the schematron later, so
        // they cannot be renamed freely.
        QDir(m_batch.path()).mkpath(u"efatura"_s);
        QDir(m_batch.path()).mkpath(u"earchive"_s);
    }

    void taxNumbersAreCheckedByTheirDigits_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("kind");
        const int none = int(TaxNumber::Kind::None), vkn = int(TaxNumber::Kind::Vkn),
                  tckn = int(TaxNumber::Kind::Tckn);
        // The check digit can be followed by hand: the first nine digits plus 9, 8, ... 1 each
        // make 10, whose last digit is 0. Every term is then 0, so the tenth digit is 0.
        QTest::newRow("VKN") << u"1234567890"_s << vkn;
        QTest::newRow("VKN ending 7") << u"9876543217"_s << vkn;
        QTest::newRow("VKN with leading zeros") << u"0002469136"_s << vkn;
        QTest::newRow("VKN with leading zeros, wrong") << u"0002469137"_s << none;
        QTest::newRow("VKN, last digit wrong") << u"1234567891"_s << none;
        QTest::newRow("VKN, a digit swapped") << u"2134567890"_s << none;
        // Digits 1, 3, 5, 7 and 9 add to 2, and seven times that less the even places (0) is 14,
        // so the tenth digit is 4. The first ten digits add to 6, which is the eleventh.
        QTest::newRow("TCKN") << u"10000000146"_s << tckn;
        QTest::newRow("TCKN, tenth digit wrong") << u"10000000156"_s << none;
        QTest::newRow("TCKN, last digit wrong") << u"10000000147"_s << none;
        QTest::newRow("TCKN starting with 0") << u"01000000146"_s << none;
        // This one passes the test of the tenth digit (7 * 5 - 4 = 31, giving 1) and fails only on
        // the eleventh: ten ones add to 10, which asks for 0. It shows that both check digits have
        // to be tested.
        QTest::newRow("all ones") << u"11111111111"_s << none;
        QTest::newRow("twelve digits") << u"123456789012"_s << none;
        QTest::newRow("letters") << u"12345678A0"_s << none;
    }
    void taxNumbersAreCheckedByTheirDigits()
    {
        QFETCH(QString, number);
        QFETCH(int, kind);
        // The kind follows from the digits alone.
        const TaxNumber::Kind k = TaxNumber::kindOf(number);
        // The column holds the kind as an int, so the result is cast the same way for the
        // comparison.
        QCOMPARE(int(k), kind);
        // Typing: refused with the message exactly when no kind is found.
        QCOMPARE(TaxNumber::typedTextError(number).isEmpty(), k != TaxNumber::Kind::None);
    }

    void aTaxNumberKeepsItsLeadingZeros()
    {
        // The number is kept as a double, so 2469136 has lost three zeros and is padded back to
        // ten digits. An eleven-digit TCKN needs no padding, and 0 stands for no number and gives
        // empty text.
        QCOMPARE(TaxNumber::text(2469136), u"0002469136"_s);
        QCOMPARE(TaxNumber::text(10000000146), u"10000000146"_s);
        QCOMPARE(TaxNumber::text(0), QString());
        // Typed with or without its zeros, a VKN reads the same.
        QCOMPARE(TaxNumber::typedTextError(u" 0002469136 "_s), QString());
        QCOMPARE(TaxNumber::typedTextError(u"2469136"_s), QString());
        QCOMPARE(TaxNumber::typedTextError(u"1234567891"_s),
                 u"Vergi numarası geçersiz (kontrol hanesi)."_s);
        // An empty entry is accepted while typing: having no number is not the same as having a
        // wrong one.
        QCOMPARE(TaxNumber::typedTextError(QString()), QString());
    }

    // The rows give only what is typed and the expected type; the expected amounts are worked out
    // by computeTotals() in the test itself. Each row also leaves one file in the shared batch
    // folder, so adding or removing a row changes the count checked in
    // theFilesPassGibsSchemasAndSchematron().
    void writtenInvoicesCarryTheirOwnTotals_data()
    {
        QTest::addColumn<QList<Line>>("lines");
        QTest::addColumn<VatMode>("mode");
        QTest::addColumn<Buyer>("buyer");
        QTest::addColumn<QString>("type");
        // The company and the small trader share a tax number and differ in the e-Fatura flag,
        // which alone decides between e-Fatura and e-archive.
        const Buyer company{u"Deneme Gıda A.Ş."_s, 9876543217, true, {}, {}};
        const Buyer consumer{u"Ayşe Öztürk"_s, 10000000146, false, u"Ayşe"_s, u"Öztürk"_s};
        const Buyer noEInvoice{u"Küçük Esnaf Ltd."_s, 9876543217, false, {}, {}};
        const auto H = VatMode::Haric;
        const auto D = VatMode::Dahil;
        // The worked examples of the totals.
        QTest::newRow("two rates")
            << QList<Line>{{1, 100.50, 18}, {1, 10, 8}} << H << company << u"SATIS"_s;
        // Rounding shows here: 18 % of 0.10 is 0.018, so three lines rounded singly make 0.06,
        // while 18 % of the sum 0.30 is 0.054, or 0.05. The VAT on the lines and the VAT of the
        // invoice must still agree to the kuruş.
        QTest::newRow("three small lines")
            << QList<Line>{{1, 0.10, 18}, {1, 0.10, 18}, {1, 0.10, 18}} << H << company
            << u"SATIS"_s;
        // The discount comes off first: 200 less 10 % is 180, and 18 % of that is 32.40, not the
        // 36.00 that the full price would give.
        QTest::newRow("discount before VAT")
            << QList<Line>{{1, 200, 18, 10}} << H << company << u"SATIS"_s;
        QTest::newRow("quantity times price")
            << QList<Line>{{2.5, 62, 18, 0, {}, u"Kg"_s}} << H << company << u"SATIS"_s;
        QTest::newRow("three rates, discounts") << QList<Line>{{3, 100, 20, 10},
                                                               {2.5, 40, 10, 0, {}, u"Kg"_s},
                                                               {7, 3.33, 1, 5},
                                                               {1, 19.99, 20, 15, {}, u"Paket"_s}}
                                                << H << company << u"SATIS"_s;
        // A line at 0 % needs an exemption code, here 351 beside an ordinary taxed line. The same
        // line without a code is refused, as whatIsMissingIsNamedAndNothingIsWritten() checks.
        QTest::newRow("a line without VAT")
            << QList<Line>{{2, 50, 20}, {1, 75, 0, 0, u"351"_s}} << H << noEInvoice << u"SATIS"_s;
        QTest::newRow("an exemption proper")
            << QList<Line>{{4, 25, 0, 0, u"301"_s}} << H << company << u"SATIS"_s;
        // With VAT included the typed price is split: 118 at 18 % is a base of 100 and VAT of 18.
        QTest::newRow("VAT included") << QList<Line>{{1, 118, 18}} << D << company << u"SATIS"_s;
        // The line of 0.01 is the extreme case: its share of VAT at 20 % is about 0.0017, less
        // than half a kuruş.
        QTest::newRow("VAT included, three rates, discounts")
            << QList<Line>{{3, 33.33, 20, 10}, {1, 10.01, 10}, {2, 7.77, 1, 50}, {1, 0.01, 20}} << D
            << noEInvoice << u"SATIS"_s;
        // Half of 236 is 118, which splits into 100 and 18 just as in the plain case above.
        QTest::newRow("VAT included, half off")
            << QList<Line>{{1, 236, 18, 50}} << D << company << u"SATIS"_s;
        QTest::newRow("a return") << QList<Line>{{1, 100, 20}} << H << company << u"IADE"_s;
        QTest::newRow("a person by TCKN")
            << QList<Line>{{1, 49.90, 20}} << H << consumer << u"SATIS"_s;
        QTest::newRow("a title of 100 characters")
            << QList<Line>{{12, 1.25, 10}} << H
            << Buyer{kLongTitle, 9876543217, false, {}, {}, u"Muş"_s} << u"SATIS"_s;
    }
    void writtenInvoicesCarryTheirOwnTotals()
    {
        QFETCH(QList<Line>, lines);
        QFETCH(VatMode, mode);
        QFETCH(Buyer, buyer);
        QFETCH(QString, type);
        Books b;
        // The lambda acts for the IADE row only. A return must name the invoice it returns, so the
        // type, the GİB number and the date are set together before the invoice is stored.
        b.enter(buyer, lines, mode, [&] {
            if (type != u"IADE"_s)
                return;
            b.document->setField(u"FaturaTipi"_s, u"IADE"_s);
            b.document->setField(u"IadeGibNo"_s, u"VLT2026000000007"_s);
            b.document->setValue(u"IadeTarih"_s, QDate::currentDate().addDays(-3));
        });
        // The scenario is already set when the invoice is stored, before any file is written, and
        // follows the buyer's e-Fatura flag.
        const bool earsiv = !buyer.eFatura;
        QCOMPARE(b.field(u"Senaryo"_s), earsiv ? u"EARSIVFATURA"_s : u"TEMELFATURA"_s);
        // The ETTN also exists from saving on. It is a UUID in text form, 32 hex digits and four
        // hyphens, and is kept here to show that writing does not replace it.
        const QString ettn = b.field(u"Ettn"_s);
        QCOMPARE(ettn.size(), 36);

        // Each case's data directory gives its first number: the files are named by the case.
        const QString file = m_batch.path() + (earsiv ? u"/earchive/"_s : u"/efatura/"_s) +
                             QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') +
                             u".xml"_s;
        // Writing is what gives the invoice its number. The data directory is new for every row,
        // so the series starts at 1 whichever prefix applies.
        const QString number = b.writer->write(file);
        QCOMPARE(number, (earsiv ? u"VLA"_s : u"VLT"_s) +
                             QString::number(QDate::currentDate().year()) + u"000000001"_s);
        QCOMPARE(b.field(u"GibNo"_s), number);
        QCOMPARE(b.field(u"Ettn"_s), ettn);

        // Every amount is the invoice's own, to the kuruş.
        std::vector<TotalsLine> typed;
        // Quantity times price is rounded to the kuruş by Money::multiply() before the totals see
        // it: 2.5 at 62 goes in as 155.00. The totals are thus computed apart from the document
        // and serve as a second opinion on it.
        for (const Line& l : lines)
            typed.push_back(
                {Money::toDouble(Money::multiply(l.quantity, l.price)), l.vat, l.discount});
        const InvoiceTotals t = computeTotals(typed, mode);
        // The stored total is checked first, which ties the register to the computed totals; the
        // checks after it tie the file to them.
        QCOMPARE(Money::fromDouble(b.invoices.FieldByName(u"Toplam"_s)->AsFloat()), t.Toplam);
        const QString total = path(u"/Invoice/LegalMonetaryTotal/"_s);
        QCOMPARE(kurusAt(file, total + path(u"LineExtensionAmount"_s)), t.AraToplam);
        QCOMPARE(kurusAt(file, total + path(u"AllowanceTotalAmount"_s)), t.Indirim);
        QCOMPARE(kurusAt(file, total + path(u"TaxExclusiveAmount"_s)), t.matrah());
        QCOMPARE(kurusAt(file, total + path(u"TaxInclusiveAmount"_s)), t.Toplam);
        QCOMPARE(kurusAt(file, total + path(u"PayableAmount"_s)), t.Toplam);
        QCOMPARE(kurusAt(file, path(u"/Invoice/TaxTotal/TaxAmount"_s)), t.Kdv);
        for (const VatRateTotal& r : t.rates) {
            // Percent is compared as text, so the file must write the rate just as arg() does:
            // '20' would not match '20.00'.
            const QString sub = path(u"/Invoice/TaxTotal/TaxSubtotal"_s) +
                                u"[*[local-name()='Percent']='%1']"_s.arg(r.rate);
            // sum() adds up the subtotals when a rate has more than one, and gives 0 when no
            // subtotal matches.
            QCOMPARE(kurusAt(file, u"sum("_s + sub + path(u"TaxableAmount"_s) + u')'), r.base);
            QCOMPARE(kurusAt(file, u"sum("_s + sub + path(u"TaxAmount"_s) + u')'), r.vat);
        }
        // The lines add up to the same totals.
        const QString line = path(u"/Invoice/InvoiceLine"_s);
        // The element has the same name as the one under LegalMonetaryTotal but another meaning:
        // on the lines it is net of the discount. For 200 less 10 % the lines add up to 180 and
        // their allowances to 20, so the sum is compared with matrah() and not with AraToplam.
        QCOMPARE(kurusAt(file, u"sum("_s + line + path(u"LineExtensionAmount"_s) + u')'),
                 t.matrah());
        QCOMPARE(kurusAt(file, u"sum("_s + line + path(u"TaxTotal/TaxAmount"_s) + u')'), t.Kdv);
        QCOMPARE(kurusAt(file, u"sum("_s + line + path(u"AllowanceCharge/Amount"_s) + u')'),
                 t.Indirim);
        QCOMPARE(xpath(file, u"string("_s + path(u"/Invoice/LineCountNumeric"_s) + u')'),
                 QString::number(lines.size()));
        QCOMPARE(xpath(file, u"string("_s + path(u"/Invoice/UUID"_s) + u')'), ettn);
        // string() takes the first match in document order, so the tax number has to be the
        // customer's first PartyIdentification.
        QCOMPARE(xpath(file, u"string("_s +
                                 path(u"/Invoice/AccountingCustomerParty/Party/"
                                      u"PartyIdentification/ID"_s) +
                                 u')'),
                 TaxNumber::text(buyer.vno));
        if (buyer.title == kLongTitle)
            QCOMPARE(
                xpath(file, u"string("_s +
                                path(u"/Invoice/AccountingCustomerParty/Party/PartyName/Name"_s) +
                                u')'),
                kLongTitle);

        // Written again: the same number, the same file.
        QFile first(file);
        QVERIFY(first.open(QIODevice::ReadOnly));
        const QByteArray bytes = first.readAll();
        QTemporaryDir again;
        // writeInto() picks the file name itself from the invoice's number, whereas write() takes
        // the full path.
        const QString rewritten = b.writer->writeInto(again.path());
        QCOMPARE(QFileInfo(rewritten).fileName(), number + u".xml"_s);
        QFile second(rewritten);
        QVERIFY(second.open(QIODevice::ReadOnly));
        // Comparing byte for byte means that nothing in the file may depend on the moment of
        // writing; a time stamp taken while writing would break this.
        QCOMPARE(second.readAll(), bytes);
        QCOMPARE(b.field(u"GibNo"_s), number);
    }

    // The files come from writtenInvoicesCarryTheirOwnTotals(), which Qt Test runs earlier because
    // slots run in the order they are declared. Run by itself, this test finds empty folders and
    // stops at the check on names.
    void theFilesPassGibsSchemasAndSchematron()
    {
        // A missing tool fails the test instead of skipping it, so the checks cannot drop out
        // unnoticed.
        for (const QString& tool : {u"xmllint"_s, u"java"_s, u"xsltproc"_s})
            QVERIFY2(toolThere(tool),
                     qPrintable(tool + u" is missing: bash scripts/deps.sh --tests"_s));
        QVERIFY2(QFileInfo::exists(kRules + u"/validate.sh"_s), qPrintable(kRules));
        int files = 0;
        for (const QString& type : {u"efatura"_s, u"earchive"_s}) {
            const QDir in(m_batch.path() + u'/' + type);
            const QStringList names = in.entryList({u"*.xml"_s}, QDir::Files);
            QVERIFY(!names.isEmpty());
            files += int(names.size());
            // GİB's XSD, every file at once.
            QStringList args{u"--noout"_s, u"--schema"_s,
                             kRules + u"/xsdrt/maindoc/UBL-Invoice-2.1.xsd"_s};
            for (const QString& n : names)
                args << in.filePath(n);
            QProcess xsd;
            xsd.start(u"xmllint"_s, args);
            QVERIFY(xsd.waitForFinished(120000));
            // xmllint returns non-zero as soon as one of the files is invalid, and its error
            // output, shown on failure, tells which.
            QVERIFY2(xsd.exitCode() == 0, xsd.readAllStandardError().constData());
            // GİB's schematron, one run over the folder.
            const QString out = m_batch.path() + u"/svrl-"_s + type;
            // The reports go beside the folders of invoices, not into them, so they are not listed
            // as invoices.
            QDir().mkpath(out);
            QProcess saxon;
            // Given folders for both source and output, Saxon transforms each file in one start of
            // Java. The last argument has no dash because it is a stylesheet parameter and not an
            // option.
            saxon.start(u"java"_s,
                        {u"-cp"_s, u"/usr/share/java/Saxon-HE.jar"_s, u"net.sf.saxon.Transform"_s,
                         u"-s:"_s + in.path() + u'/',
                         u"-xsl:"_s + kRules + u"/compiled/UBL-TR_Main_Schematron.xslt"_s,
                         u"-o:"_s + out + u'/', u"type="_s + type});
            QVERIFY(saxon.waitForFinished(300000));
            // Exit code 0 only says that the transformation ran. Broken rules are recorded inside
            // the reports, which is why each one is read below.
            QVERIFY2(saxon.exitCode() == 0, saxon.readAllStandardError().constData());
            for (const QString& n : names) {
                QProcess text;
                text.start(u"xsltproc"_s, {kRules + u"/tools/svrl-text.xsl"_s, out + u'/' + n});
                QVERIFY(text.waitForFinished(30000));
                const QString report = QString::fromUtf8(text.readAllStandardOutput()).trimmed();
                // The newline in front matters: without it a report ending in "10 failed" would
                // pass as well. The second comparison covers a report that is just the one line.
                QVERIFY2(report.endsWith(u"\n0 failed"_s) || report == u"0 failed"_s,
                         qPrintable(n + u":\n"_s + report));
            }
        }
        // One file for each row of writtenInvoicesCarryTheirOwnTotals_data(): nine for e-Fatura
        // and four for e-archive. Two rows whose names gave the same file name would show up here
        // too.
        QCOMPARE(files, 13);
    }

    void theQrCodeOfAnEArchiveInvoiceReadsAsItsFields()
    {
        QVERIFY2(toolThere(u"zbarimg"_s), "zbarimg is missing: bash scripts/deps.sh --tests");
        Books b;
        // The amounts can be followed by hand: 2 * 100 less 10 % is 180 with 36 VAT, and 50 at 10
        // % has 5 VAT, so 271 is to be paid.
        b.enter({u"Ayşe Öztürk"_s, 10000000146, false, u"Ayşe"_s, u"Öztürk"_s},
                {{2, 100, 20, 10}, {1, 50, 10}});
        // No QR code before the invoice has its GİB number.
        QVERIFY(b.writer->qrPayload().isEmpty());
        b.writer->writeInto(b.dir.path());
        const QByteArray payload = b.writer->qrPayload();
        QVERIFY(!payload.isEmpty());

        const QString png = b.dir.path() + u"/qr.png"_s;
        QFile f(png);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QrCode::png(payload));
        // The file is closed before zbarimg starts, so that the whole image is on disk when it is
        // read.
        f.close();
        QProcess zbar;
        zbar.start(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, png});
        QVERIFY(zbar.waitForFinished(30000));
        // zbarimg ends its output with a newline that is not part of the code, hence the trimming.
        const QByteArray read = zbar.readAllStandardOutput().trimmed();
        QCOMPARE(read, payload);

        const QJsonObject qr = QJsonDocument::fromJson(read).object();
        const InvoiceTotals t = computeTotals({{200, 20, 10}, {50, 10, 0}}, VatMode::Haric);
        const QList<std::pair<QString, QString>> expected{
            {u"vkntckn"_s, u"1234567890"_s},
            {u"avkntckn"_s, u"10000000146"_s},
            {u"senaryo"_s, u"EARSIVFATURA"_s},
            {u"tip"_s, u"SATIS"_s},
            {u"tarih"_s, QDate::currentDate().toString(Qt::ISODate)},
            {u"no"_s, b.field(u"GibNo"_s)},
            {u"ettn"_s, b.field(u"Ettn"_s)},
            {u"parabirimi"_s, u"TRY"_s},
            {u"malhizmettoplam"_s, Money::plainText(t.AraToplam)},
            {u"kdvmatrah(20)"_s, u"180.00"_s},
            {u"hesaplanankdv(20)"_s, u"36.00"_s},
            {u"kdvmatrah(10)"_s, u"50.00"_s},
            {u"hesaplanankdv(10)"_s, u"5.00"_s},
            {u"vergidahil"_s, Money::plainText(t.Toplam)},
            {u"odenecek"_s, u"271.00"_s}};
        // The size is checked as well as the values, so a field too many in the payload fails too.
        QCOMPARE(qr.size(), expected.size());
        // toString() gives empty text for a JSON value that is not a string, so amounts written as
        // JSON numbers would fail here.
        for (const auto& [key, value] : expected)
            QCOMPARE(qr.value(key).toString(), value);
    }

    void whatIsMissingIsNamedAndNothingIsWritten_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("a customer without a city") << u"city"_s << u"Alıcının ili yok."_s;
        QTest::newRow("a unit without a code")
            << u"unit"_s << u"Satır 1: 'Düzine' biriminin kodu yok (Birimler)."_s;
        QTest::newRow("a bad VKN")
            << u"vkn"_s << u"Alıcının vergi numarası geçersiz (kontrol hanesi)."_s;
        QTest::newRow("a 0 % line without its code")
            << u"exemption"_s << u"Satır 1: %0 KDV'li satırın istisna kodu yok."_s;
        QTest::newRow("a return without the invoice returned")
            << u"return"_s << u"İade edilen faturanın GİB numarası yok."_s;
        QTest::newRow("no prefix")
            << u"prefix"_s << u"Firma bilgilerinde e-Fatura ön eki yok (üç büyük harf)."_s;
        QTest::newRow("a seller's bad VKN")
            << u"seller"_s << u"Firmanın vergi numarası geçersiz (kontrol hanesi)."_s;
    }
    // Each case starts from an invoice that could be written and spoils one thing, named by the
    // "what" column. The invoice can still be entered and stored; it is the writing that is
    // refused.
    void whatIsMissingIsNamedAndNothingIsWritten()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        Books b;
        Buyer buyer{u"Deneme Gıda A.Ş."_s, 9876543217, true, {}, {}};
        Line line{1, 10, 20};
        if (what == u"city"_s)
            buyer.il.clear();
        // The check digit for 987654321 is 7, so ending in 0 makes the number wrong while its
        // length stays right.
        if (what == u"vkn"_s)
            buyer.vno = 9876543210;
        if (what == u"unit"_s)
            line.unit = u"Düzine"_s;
        if (what == u"exemption"_s)
            line.vat = 0;
        if (what == u"prefix"_s || what == u"seller"_s) {
            // The company's record is changed before the invoice is entered, so entry and writing
            // both meet the spoiled record.
            b.company.Edit();
            if (what == u"prefix"_s)
                b.company.FieldByName(u"EFaturaOnek"_s)->Clear();
            else
                b.company.FieldByName(u"Vno"_s)->setAsFloat(1234567891);
            b.company.Post();
        }
        b.enter(buyer, {line}, VatMode::Haric, [&] {
            // Only the type is set; leaving IadeGibNo empty is the point of the case.
            if (what == u"return"_s)
                b.document->setField(u"FaturaTipi"_s, u"IADE"_s);
        });
        const QString file = b.dir.path() + u"/out.xml"_s;
        try {
            // Refused carries a list of problems, so the expected one is looked for among them. If
            // nothing is thrown, QFAIL ends the test.
            b.writer->write(file);
            QFAIL("written");
        } catch (const EInvoice::Refused& e) {
            QVERIFY2(e.problems().contains(message), qPrintable(e.problems().join(u'\n')));
            QVERIFY(e.message().startsWith(u"e-Fatura yazılamadı:\n"_s));
        }
        QVERIFY(!QFile::exists(file));
        // The second pattern also catches a temporary file left beside the target, such as
        // "out.xml." followed by random letters.
        QVERIFY(QDir(b.dir.path()).entryList({u"*.xml"_s, u"*.xml.*"_s}).isEmpty());
        // No number was given, none taken from the series.
        QCOMPARE(b.field(u"GibNo"_s), QString());
        // The series is read through a cursor of its own, opened after the attempt. The data
        // directory is new, so a single record here would mean that the refused invoice used up a
        // number.
        Table numbers;
        numbers.setDatabaseName(b.dir.path());
        numbers.setTableName(u"GibNumara"_s);
        numbers.Open();
        QCOMPARE(numbers.RecordCount(), 0);
    }

    void numbersAreGivenInOrderPerPrefixAndYear()
    {
        Books b;
        const Buyer user{u"Deneme Gıda A.Ş."_s, 9876543217, true, {}, {}};
        const Buyer other{u"Küçük Esnaf Ltd."_s, 9876543217, false, {}, {}};
        const QString year = QString::number(QDate::currentDate().year());
        QStringList given;
        // The third buyer is not an e-Fatura user and draws from the VLA series, which starts at
        // 1. The fourth then gets VLT number 3, showing that the other prefix did not advance its
        // series.
        for (const Buyer& buyer : {user, user, other, user}) {
            b.enter(buyer, {{1, 10, 20}});
            b.writer->writeInto(b.dir.path());
            given << b.field(u"GibNo"_s);
        }
        QCOMPARE(given,
                 (QStringList{u"VLT"_s + year + u"000000001"_s, u"VLT"_s + year + u"000000002"_s,
                              u"VLA"_s + year + u"000000001"_s, u"VLT"_s + year + u"000000003"_s}));
        // An invoice written again keeps its number; the series does not move.
        QVERIFY(b.document->open(1));
        b.writer->writeInto(b.dir.path());
        QCOMPARE(b.field(u"GibNo"_s), given.first());
        // Getting 4 here, not 5, proves that writing invoice 1 again took no number.
        b.enter(user, {{1, 10, 20}});
        b.writer->writeInto(b.dir.path());
        QCOMPARE(b.field(u"GibNo"_s), u"VLT"_s + year + u"000000004"_s);
    }

    void manyInvoicesAreWrittenByDate()
    {
        Books b;
        const Buyer user{u"Deneme Gıda A.Ş."_s, 9876543217, true, {}, {}};
        for (int i = 0; i < 4; ++i)
            b.enter(user, {{1, 10, 20}});
        // The third one cannot be written: its unit has no code.
        QVERIFY(b.document->open(3));
        // The stored line has to be opened for editing before its unit can be changed.
        b.document->editLine();
        b.document->setLineField(u"Birim"_s, u"Düzine"_s);
        b.document->save();
        QVERIFY(b.document->open(2));
        QTemporaryDir out;
        QList<int> told;
        // The callback is told how many invoices are done and how many there are, first with 0 and
        // last with 4, so the refused one counts as done. Returning false cancels the run; here
        // that would happen if the total were not 4.
        const EInvoiceWriter::Batch done = b.writer->writeRange(
            QDate::currentDate(), QDate::currentDate(), out.path(), [&](int n, int total) {
                told << n;
                return total == 4;
            });
        QCOMPARE(done.written, 3);
        QCOMPARE(done.refused.size(), 1);
        // A refusal is reported under the invoice's own number, padded to six digits, so the user
        // can find it. It does not stop the invoices after it.
        QVERIFY(done.refused.first().startsWith(u"000003: "_s));
        QCOMPARE(QDir(out.path()).entryList({u"*.xml"_s}).size(), 3);
        QCOMPARE(told, (QList<int>{0, 1, 2, 3, 4}));
        // The register is back on the invoice it was on.
        QCOMPARE(b.document->number(), 2.0);

        // Cancelled after the first: what was written stays.
        QTemporaryDir out2;
        // The callback agrees at 0 and declines at 1, so exactly one file is written before the
        // run stops.
        const EInvoiceWriter::Batch cancelled =
            b.writer->writeRange(QDate::currentDate(), QDate::currentDate(), out2.path(),
                                 [](int n, int) { return n < 1; });
        QVERIFY(cancelled.cancelled);
        QCOMPARE(cancelled.written, 1);
        // Another day's invoices are not among them.
        QTemporaryDir out3;
        QCOMPARE(b.writer->writeRange(QDate(2020, 1, 1), QDate(2020, 12, 31), out3.path()).written,
                 0);
    }

    // A valid number is 16 characters: three capital letters, four digits of the year and nine of
    // the sequence. "VL/2027000000001" has the right length too, so the kind of each character
    // must be tested, not just the count.
    void fileNamesAreGibNumbersOnly_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a number") << u"VLT2027000000001"_s << true;
        QTest::newRow("a path") << u"../../etc/passwd"_s << false;
        QTest::newRow("small letters") << u"vlt2027000000001"_s << false;
        QTest::newRow("short") << u"VLT202700000001"_s << false;
        QTest::newRow("a slash") << u"VL/2027000000001"_s << false;
    }
    void fileNamesAreGibNumbersOnly()
    {
        QFETCH(QString, number);
        QFETCH(bool, valid);
        QCOMPARE(GibNumber::isValid(number), valid);
        // The number becomes a file name, so an invalid one throws instead of giving a name;
        // otherwise a slash or ".." in it could lead out of the chosen folder.
        if (valid)
            QCOMPARE(GibNumber::fileName(number), number + u".xml"_s);
        else
            QVERIFY_THROWS_EXCEPTION(VeltraError, GibNumber::fileName(number));
    }
};

// The guiless main starts a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEInvoice)
#include "test_einvoice.moc"
