// Printing an invoice and the register through the default templates, and what their exports
// hold; the veltra-db commands that put the templates in place.

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "books/einvoicewriter.h"
#include "books/invoicedocument.h"
#include "controls/dbcontrols.h"
#include "data/table.h"
#include "invoices/carihar.h"
#include "invoices/faturaislem.h"
#include "reports/ayar4.h"
#include "reports/engine/designer/datatree.h"
#include "reports/engine/exports.h"
#include "reports/engine/preview.h"
#include "tests/fixture/fixture.h"

using namespace Qt::StringLiterals;

namespace {

// Runs an external tool and returns what it wrote to standard output, decoded as UTF-8; error
// output is not part of the result. The arguments go over as a list without a shell, so a path
// with spaces needs no quoting. exitCode is written only when a pointer is given.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    // The limit is in milliseconds, so a hung tool holds the test for a minute at most.
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// findExecutable searches PATH and gives an empty string when it finds nothing.
bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// A file that cannot be opened reads as an empty array, the same as an empty file. Callers
// therefore check for known content before they rely on two reads being equal.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fills the company record. A second call changes the row the first one made instead of adding
// another, so a test can rename the company between two prints.
void setCompany(Table* ayar, const QString& unvan)
{
    // Edit needs a current row, which an empty table does not have.
    if (ayar->IsEmpty())
        ayar->Append();
    else
        ayar->Edit();
    ayar->FieldByName(u"Unvan"_s)->setAsString(unvan);
    ayar->FieldByName(u"Adres1"_s)->setAsString(u"Atatürk Cad. No: 12"_s);
    ayar->FieldByName(u"Sehir"_s)->setAsString(u"İzmir"_s);
    ayar->FieldByName(u"Telefon"_s)->setAsString(u"0232 111 22 33"_s);
    ayar->FieldByName(u"Vdairesi"_s)->setAsString(u"Konak"_s);
    ayar->FieldByName(u"Vno"_s)->setAsFloat(1234567890);
    ayar->Post();
}

/// Invoice 16 with a line at 8 % and one at 18 %; 100 received.
void addTwoRateInvoice(AppFixture& fx)
{
    // Table1 takes the invoice and Table2 its lines. The lines set no invoice number themselves,
    // so the invoice is posted before the first of them is appended.
    Table* f = fx.forms().CariHareket1->Table1;
    Table* k = fx.forms().CariHareket1->Table2;
    f->Append();
    f->FieldByName(u"FisNo"_s)->setAsFloat(16);
    f->FieldByName(u"Tarih"_s)->setAsDate(QDate(2026, 12, 21));
    f->FieldByName(u"Unvan"_s)->setAsString(u"Çınar Gıda Ltd."_s);
    f->FieldByName(u"Vdairesi"_s)->setAsString(u"Bornova"_s);
    f->FieldByName(u"BelgeNo"_s)->setAsString(u"A-77"_s);
    f->FieldByName(u"IrsaliyeNo"_s)->setAsString(u"IRS-5"_s);
    f->FieldByName(u"AraToplam"_s)->setAsFloat(1500);
    f->FieldByName(u"Indirim"_s)->setAsFloat(0);
    f->FieldByName(u"Kdv"_s)->setAsFloat(260);
    // A total stored with binary noise prints as it is shown.
    f->FieldByName(u"Toplam"_s)->setAsFloat(1760.00000000012);
    // 1760 less the 100 received leaves the balance of 1.660,00 that the PDF test looks for.
    f->FieldByName(u"Alinan"_s)->setAsFloat(100);
    f->FieldByName(u"Yazi_ile"_s)->setAsString(u"BinYediYüzAltmış Lira"_s);
    f->FieldByName(u"Aciklama"_s)->setAsString(u"Teşekkür ederiz"_s);
    f->Post();
    // VAT per rate follows from these: 500 at 8 % gives 40, and 1000 at 18 % gives 180.
    const struct
    {
        const char16_t* code;
        double total;
        double rate;
    } lines[] = {{u"S1", 500, 8}, {u"S2", 1000, 18}};
    for (const auto& l : lines) {
        k->Append();
        k->FieldByName(u"Skodu"_s)->setAsString(QString::fromUtf16(l.code));
        k->FieldByName(u"Miktar"_s)->setAsFloat(1);
        k->FieldByName(u"BFiyat"_s)->setAsFloat(l.total);
        k->FieldByName(u"BToplam"_s)->setAsFloat(l.total);
        k->FieldByName(u"Bkdv"_s)->setAsFloat(l.rate);
        k->Post();
    }
}

/// Prints through `print` and saves the preview's report as `kind` into `path`; returns the
/// file name the save dialog offered.
QString printAndSave(AppFixture& fx, const std::function<void()>& print, int kind,
                     const QString& path)
{
    // Stays empty when printing opens no preview, so a comparison with the offered name also
    // catches that case.
    QString offered;
    // The answer for the save dialog has to be in place before print() runs, because the whole
    // exchange happens inside that call.
    fx.dialogs.files = {path};
    // The hook is handed modal widgets as they open; the cast lets it act on the preview alone.
    fx.dialogs.onModal = [&](QWidget* w) {
        if (auto* preview = qobject_cast<ReportPreview*>(w)) {
            preview->saveAs(kind);
            // Read straight after saveAs, while the save dialog is still the last call on record.
            offered = fx.dialogs.calls.last().text;
        }
    };
    print();
    // The hook refers to locals of this function, so it must not outlive the call.
    fx.dialogs.onModal = nullptr;
    return offered;
}

// Returns a cell's attributes and its content joined by '|', or a null string when the sheet has
// no such cell. For C7 written as <c r="C7" s="3"><v>1000</v></c> the result is '
// s="3"|<v>1000</v>', and section('|', 1) then leaves the content.
QString cellOf(const QString& sheet, const QString& ref)
{
    const QRegularExpression re(u"<c r=\"%1\"([^>]*)>(.*?)</c>"_s.arg(ref));
    const QRegularExpressionMatch m = re.match(sheet);
    return m.hasMatch() ? m.captured(1) + u'|' + m.captured(2) : QString();
}

/// The reference ("C7") of the first cell holding text `needle` (the workbook writes its texts
/// inline).
QString findCell(const QString& sheet, const QString& needle)
{
    // Group 1 is the reference and group 2 the text. The [^>]* parts stay within one tag, so the
    // attributes may come with others between them.
    const QRegularExpression re(
        u"<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"inlineStr\"[^>]*><is><t[^>]*>(.*?)</t></is></c>"_s);
    for (auto it = re.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Only the ampersand is turned back from its XML form; a needle holding another escaped
        // character would not match.
        if (m.captured(2).replace(u"&amp;"_s, u"&"_s) == needle)
            return m.captured(1);
    }
    return QString();
}

// The letters before the first digit: "AB12" gives "AB".
QString columnOf(const QString& ref)
{
    return ref.left(ref.indexOf(QRegularExpression(u"[0-9]"_s)));
}

// Takes what follows the column letters: for "AB12" it skips two characters and reads 12. An empty
// reference gives 0, so callers check that a cell was found before they compare rows.
int rowOf(const QString& ref)
{
    return ref.mid(columnOf(ref).size()).toInt();
}

} // namespace

// The printing tests build an AppFixture of their own each time, so no invoice or company data
// passes from one to the next. They press the real print buttons, save from the preview, and read
// the result back with outside tools or as plain bytes. The template test instead runs the
// command-line program on temporary directories.
class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test. Both settings are process-wide and must be
    // in force before a fixture is built.
    void initTestCase()
    {
        // Test mode moves the standard paths to separate locations, away from the user's own
        // settings and data.
        QStandardPaths::setTestModeEnabled(true);
        // The expected texts are Turkish ones, such as 1.760,00 and 21.12.2026, whatever the
        // machine's locale is.
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    }

    // Prints the same invoice twice with a change of company name in between, to show that the
    // seller's data is taken at print time.
    void invoicePdfCarriesSellerRatesAndBalance()
    {
        if (!haveTool(u"pdftotext"_s))
            QSKIP("pdftotext is not installed");
        AppFixture fx;
        setCompany(fx.forms().BilgiForm4->Table1, u"Deneme Ticaret A.Ş."_s);
        addTwoRateInvoice(fx);
        const QString pdf = fx.path(u"fatura.pdf"_s);
        TFaturaIslem1* entry = fx.forms().FaturaIslem1;
        const QString offered = printAndSave(
            fx, [&] { entry->ToolButton5Click(); }, TfrExportFilter::Pdf, pdf);
        // Number 16 is padded to six digits in the offered name. No folder comes with it, as
        // nothing has been saved yet.
        QCOMPARE(offered, u"Fatura-000016.pdf"_s);
        // -layout keeps the text placed as on the page, and "-" sends it to standard output, where
        // run() picks it up.
        const QString text = run(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
        QVERIFY2(!text.isEmpty(), "no PDF written");
        // The tax bases are the line totals, 500 and 1000, and the taxes 40 and 180. The total
        // stored as 1760.00000000012 must come out as 1.760,00, and the rate 8 with two digits, as
        // %08.
        for (const QString& expected : {u"Deneme Ticaret A.Ş."_s,
                                        u"Atatürk Cad. No: 12"_s,
                                        u"İzmir"_s,
                                        u"Konak"_s,
                                        u"1234567890"_s,
                                        u"FATURA"_s,
                                        u"Çınar Gıda Ltd."_s,
                                        u"000016"_s,
                                        u"21.12.2026"_s,
                                        u"A-77"_s,
                                        u"IRS-5"_s,
                                        u"KDV Matrahı (%08)"_s,
                                        u"KDV Matrahı (%18)"_s,
                                        u"500,00"_s,
                                        u"40,00"_s,
                                        u"180,00"_s,
                                        u"1.760,00"_s,
                                        u"Yalnız:"_s,
                                        u"BinYediYüzAltmış Lira"_s,
                                        u"Kalan"_s,
                                        u"1.660,00"_s,
                                        u"Teşekkür ederiz"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u"\n"_s + text));

        // A change in the company window shows in the next print, and the folder of the last
        // save is offered again.
        setCompany(fx.forms().BilgiForm4->Table1, u"Yeni Unvan Ltd. Şti."_s);
        // The folder is made first so that the second save has somewhere to go.
        QDir(fx.dir()).mkdir(u"out"_s);
        const QString second = fx.path(u"out/ikinci.pdf"_s);
        const QString offered2 = printAndSave(
            fx, [&] { entry->ToolButton5Click(); }, TfrExportFilter::Pdf, second);
        // The offer is made before this save takes place, so it names the folder of the first PDF
        // and not "out".
        QCOMPARE(offered2, QDir(fx.dir()).filePath(u"Fatura-000016.pdf"_s));
        const QString text2 = run(u"pdftotext"_s, {u"-layout"_s, second, u"-"_s});
        QVERIFY(text2.contains(u"Yeni Unvan Ltd. Şti."_s));
        // Finding the new name is not enough: the old one must be gone as well.
        QVERIFY(!text2.contains(u"Deneme Ticaret"_s));
    }

    // Both the register's report and the invoice's must offer the company fields and the per-rate
    // fields in the designer. The expressions are looked up in the bracketed form, dataset name
    // and field name joined by a point.
    void designerListsTheNewDatasets()
    {
        AppFixture fx;
        for (TfrReport* report :
             {fx.forms().CariHareket1->frReport1, fx.forms().FaturaIslem1->frReport1}) {
            DesignerDataTree tree(*report);
            QVERIFY(tree.findExpression(u"[frDBDataSet3.Unvan]"_s));
            QVERIFY(tree.findExpression(u"[frDBDataSet3.Vdairesi]"_s));
            QVERIFY(tree.findExpression(u"[frDBDataSet3.Vno]"_s));
            QVERIFY(tree.findExpression(u"[frDBDataSet4.Oran]"_s));
            QVERIFY(tree.findExpression(u"[frDBDataSet4.Matrah]"_s));
            QVERIFY(tree.findExpression(u"[frDBDataSet4.Kdv]"_s));
        }
    }

    void companyWindowEditsTaxOfficeAndNumber()
    {
        AppFixture fx;
        TBilgiForm4* w = fx.forms().BilgiForm4;
        // Geometry and keyboard focus are only meaningful once the window is shown.
        w->show();
        QCOMPARE(w->DBEdit9->objectName(), u"DBEdit9"_s);
        // Below the window's first fields, inside the window, after "Update" in the tab order.
        QVERIFY(w->DBEdit9->geometry().top() > w->DBEdit8->geometry().bottom());
        QVERIFY(w->rect().contains(w->DBEdit10->geometry()));
        QVERIFY(w->rect().contains(w->SpeedButton1->geometry()));
        // The focus chain also holds widgets that Tab passes over, so the walk goes on until one
        // accepts Tab. The chain is a ring; coming back to the start ends the loop and returns the
        // start itself.
        const auto nextByTab = [](QWidget* from) {
            QWidget* next = from->nextInFocusChain();
            while (next != from && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            return next;
        };
        QCOMPARE(nextByTab(w->DBEdit8), w->DBEdit9);
        QCOMPARE(nextByTab(w->DBEdit9), w->DBEdit10);
        w->DBEdit9->setFocus();
        Ui::type(w->DBEdit9, u"Konak"_s);
        // A VKN's check digit is checked as it is typed: the store is refused while it is wrong.
        Ui::type(w->DBEdit10, u"0002469137"_s);
        // The button is enabled even with a wrong number, so the refusal comes from the click and
        // its message.
        QVERIFY(w->SpeedButton1->isEnabled());
        Ui::click(w->SpeedButton1);
        QCOMPARE(fx.dialogs.texts(u"error"_s),
                 QStringList{u"Vergi numarası geçersiz (kontrol hanesi)."_s});
        // A refused store leaves the row in edit, so the entry can be corrected and stored again.
        QCOMPARE(w->Table1->state(), Table::dsEdit);
        // Drops the recorded error so that it does not mix with what the second attempt records.
        fx.dialogs.clear();
        // With the whole text selected, typing replaces the wrong number. The two numbers share
        // their first nine digits, so the last digit alone decides.
        w->DBEdit10->selectAll();
        Ui::type(w->DBEdit10, u"0002469136"_s);
        Ui::click(w->SpeedButton1);
        QCOMPARE(w->Table1->FieldByName(u"Vdairesi"_s)->AsString(), u"Konak"_s);
        // The table keeps the number as a float, which has no leading zeros; the field on the
        // window pads it back to ten digits, as the next check shows.
        QCOMPARE(w->Table1->FieldByName(u"Vno"_s)->AsFloat(), 2469136.0);
        QCOMPARE(w->DBEdit10->text(), u"0002469136"_s);
    }

    // Takes an e-archive invoice from entry to a picture of the printed page and reads the QR code
    // from that picture. A missing tool fails this test, where the other tests skip.
    void anEArchiveInvoicePrintsItsNumberAndQrCode()
    {
        for (const QString& tool : {u"pdftotext"_s, u"pdftoppm"_s, u"zbarimg"_s})
            QVERIFY2(haveTool(tool),
                     qPrintable(tool + u" is missing: bash scripts/deps.sh --tests"_s));
        AppFixture fx;
        Forms& forms = fx.forms();
        setCompany(forms.companyTable(), u"Örnek Ticaret Ltd. Şti."_s);
        Table* ayar = forms.companyTable();
        // setCompany has posted its row, so the row is opened again for the fields it does not
        // fill.
        ayar->Edit();
        ayar->FieldByName(u"Ilce"_s)->setAsString(u"Konak"_s);
        ayar->FieldByName(u"Il"_s)->setAsString(u"İzmir"_s);
        ayar->FieldByName(u"EArsivOnek"_s)->setAsString(u"VLA"_s);
        ayar->Post();
        Table* c = forms.customerTable();
        c->Append();
        c->FieldByName(u"Kod"_s)->setAsString(u"A1"_s);
        c->FieldByName(u"Unvan"_s)->setAsString(u"Ayşe Öztürk"_s);
        c->FieldByName(u"Ilce"_s)->setAsString(u"Bornova"_s);
        c->FieldByName(u"Il"_s)->setAsString(u"İzmir"_s);
        // Eleven digits are still exact in a double, which holds whole numbers up to 2^53.
        c->FieldByName(u"Vno"_s)->setAsFloat(10000000146);
        c->Post();
        enterOneLineInvoice(forms, 2, 50, 20);
        InvoiceDocument& doc = *forms.invoice();
        TFaturaIslem1* entry = forms.FaturaIslem1;

        // Before its e-invoice is written the invoice prints as any other.
        const QString before = fx.path(u"once.pdf"_s);
        printAndSave(
            fx, [&] { entry->ToolButton5Click(); }, TfrExportFilter::Pdf, before);
        QVERIFY(!run(u"pdftotext"_s, {before, u"-"_s}).contains(u"e-Arşiv Fatura"_s));

        EInvoiceWriter writer(doc);
        writer.writeInto(fx.dir());
        // Number and ETTN are read from the invoice row after writeInto, so the print is compared
        // with what was stored and not with fixed texts.
        const QString number = forms.invoiceTable()->FieldByName(u"GibNo"_s)->AsString();
        const QString ettn = forms.invoiceTable()->FieldByName(u"Ettn"_s)->AsString();
        const QString pdf = fx.path(u"earsiv.pdf"_s);
        printAndSave(
            fx, [&] { entry->ToolButton5Click(); }, TfrExportFilter::Pdf, pdf);
        const QString text = run(u"pdftotext"_s, {pdf, u"-"_s});
        QVERIFY2(text.contains(u"e-Arşiv Fatura"_s), qPrintable(text));
        QVERIFY(text.contains(u"GİB No: "_s + number));
        QVERIFY(text.contains(ettn));
        // Renders page 1 only, at 200 dpi. pdftoppm adds the page number and extension to the
        // prefix it is given, hence the wildcard in the search below.
        run(u"pdftoppm"_s, {u"-r"_s, u"200"_s, u"-png"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, pdf,
                            fx.path(u"sayfa"_s)});
        const QStringList pages = QDir(fx.dir()).entryList({u"sayfa*.png"_s});
        QCOMPARE(pages.size(), 1);
        // --raw leaves out the code type that zbarimg otherwise puts before the data.
        const QString read = run(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, fx.path(pages.first())});
        // zbarimg ends its output with a line break, which trimmed() takes off before the payload
        // is compared byte for byte.
        QCOMPARE(read.trimmed().toUtf8(), writer.qrPayload());
    }

    // The counterpart of the two-rate invoice: one line of 100 at 18 % makes 118, and the amount
    // received is left unset. The per-rate block and the balance block must then both be absent.
    void oneRateAndNothingReceivedPrintNoBreakdown()
    {
        if (!haveTool(u"pdftotext"_s))
            QSKIP("pdftotext is not installed");
        AppFixture fx;
        Table* f = fx.forms().CariHareket1->Table1;
        f->Append();
        f->FieldByName(u"FisNo"_s)->setAsFloat(3);
        f->FieldByName(u"Toplam"_s)->setAsFloat(118);
        f->Post();
        Table* k = fx.forms().CariHareket1->Table2;
        k->Append();
        k->FieldByName(u"BToplam"_s)->setAsFloat(100);
        k->FieldByName(u"Bkdv"_s)->setAsFloat(18);
        k->Post();
        const QString pdf = fx.path(u"f.pdf"_s);
        printAndSave(
            fx, [&] { fx.forms().FaturaIslem1->ToolButton5Click(); }, TfrExportFilter::Pdf, pdf);
        const QString text = run(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
        // This has to be found first: on an empty PDF text the three "not contained" checks below
        // would pass without proving anything.
        QVERIFY(text.contains(u"Genel Toplam"_s));
        QVERIFY2(!text.contains(u"KDV Matrahı"_s), qPrintable(text));
        QVERIFY(!text.contains(u"Kalan"_s));
        QVERIFY(!text.contains(u"Alınan"_s));
    }

    void invoiceXlsxHasHeaderFieldsInRows()
    {
        if (!haveTool(u"unzip"_s))
            QSKIP("unzip is not installed");
        AppFixture fx;
        setCompany(fx.forms().BilgiForm4->Table1, u"Deneme Ticaret A.Ş."_s);
        addTwoRateInvoice(fx);
        const QString xlsx = fx.path(u"fatura.xlsx"_s);
        printAndSave(
            fx, [&] { fx.forms().FaturaIslem1->ToolButton5Click(); }, TfrExportFilter::Xlsx, xlsx);
        // An xlsx file is a zip archive; -p writes the named part to standard output instead of
        // unpacking it to disk.
        const QString sheet = run(u"unzip"_s, {u"-p"_s, xlsx, u"xl/worksheets/sheet1.xml"_s});
        QVERIFY(!sheet.isEmpty());
        // Number, date and document number each on a row of their own.
        const QString no = findCell(sheet, u"Fatura No"_s);
        const QString date = findCell(sheet, u"Tarih"_s);
        const QString doc = findCell(sheet, u"Belge No"_s);
        // A heading that was not found would count as row 0 in the order check that follows.
        QVERIFY(!no.isEmpty() && !date.isEmpty() && !doc.isEmpty());
        QVERIFY(rowOf(no) < rowOf(date) && rowOf(date) < rowOf(doc));
        // The line total under "Tutar", as a number rounded as shown.
        const QString tutar = findCell(sheet, u"Tutar"_s);
        QVERIFY(!tutar.isEmpty());
        // One row below the heading is the line of 500, two rows below the line of 1000. With the
        // heading in F9 the cell is F11.
        const QString total = columnOf(tutar) + QString::number(rowOf(tutar) + 2);
        // The bare 1000 shows a numeric cell; a text cell would hold the formatted amount.
        QCOMPARE(cellOf(sheet, total).section(u'|', 1), u"<v>1000</v>"_s);
        QVERIFY(sheet.contains(u"<v>1760</v>"_s));
        // The noise in the stored 1760.00000000012 would show up as these digits.
        QVERIFY(!sheet.contains(u"1760.0000"_s));
    }

    void registerExportsKeepColumns()
    {
        if (!haveTool(u"unzip"_s))
            QSKIP("unzip is not installed");
        AppFixture fx;
        setCompany(fx.forms().BilgiForm4->Table1, u"Deneme Ticaret A.Ş."_s);
        addTwoRateInvoice(fx);
        Table* f = fx.forms().CariHareket1->Table1;
        // The second invoice has the higher number but the earlier date, so the date range in the
        // title cannot simply follow the order of entry.
        f->Append();
        f->FieldByName(u"FisNo"_s)->setAsFloat(17);
        f->FieldByName(u"Tarih"_s)->setAsDate(QDate(2026, 12, 1));
        f->FieldByName(u"Toplam"_s)->setAsFloat(4706.21418762207);
        f->Post();
        TCariHareket1* reg = fx.forms().CariHareket1;

        const QString csv = fx.path(u"liste.csv"_s);
        const QString offered = printAndSave(
            fx, [&] { reg->ToolButton3Click(); }, TfrExportFilter::Csv, csv);
        QCOMPARE(offered,
                 u"Fatura-Listesi-%1.csv"_s.arg(QDate::currentDate().toString(u"yyyy-MM-dd"_s)));
        const QByteArray bytes = readAll(csv);
        // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding. It is three
        // bytes long, which is what mid(3) skips next.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_s);
        int heading = -1;
        for (int i = 0; i < lines.size(); ++i) {
            // Title lines come before the column headings, so the heading row is searched for and
            // not taken by position. Fields are split at ';' because the comma is the decimal
            // mark.
            if (lines.at(i).startsWith(u"Fiş No;"_s))
                heading = i;
        }
        QVERIFY2(heading >= 0, bytes.constData());
        const QStringList head = lines.at(heading).split(u';');
        const int toplam = int(head.indexOf(u"Toplam"_s));
        // indexOf gives -1 for a missing column, and column 0 is "Fiş No", so the total must stand
        // further right.
        QVERIFY(toplam > 0);
        // The title's date range runs over the invoices.
        QVERIFY2(bytes.contains("01.12.2026 - 21.12.2026"), bytes.constData());
        QStringList row17;
        QStringList summary;
        for (const QString& l : lines) {
            if (l.startsWith(u"000017;"_s))
                row17 = l.split(u';');
            if (l.startsWith(u"Genel toplam (2 fiş)"_s))
                summary = l.split(u';');
        }
        // Equal lengths mean that no empty cell was dropped. A row that was not found is an empty
        // list and fails here, before at() would reach past its end.
        QCOMPARE(row17.size(), head.size());
        QCOMPARE(row17.at(toplam), u"4706,21"_s);
        QCOMPARE(summary.size(), head.size());
        // 1760,00 + 4706,21 = 6466,21.
        QCOMPARE(summary.at(toplam), u"6466,21"_s);

        const QString xlsx = fx.path(u"liste.xlsx"_s);
        printAndSave(
            fx, [&] { reg->ToolButton3Click(); }, TfrExportFilter::Xlsx, xlsx);
        const QString sheet = run(u"unzip"_s, {u"-p"_s, xlsx, u"xl/worksheets/sheet1.xml"_s});
        const QString styles = run(u"unzip"_s, {u"-p"_s, xlsx, u"xl/styles.xml"_s});
        const QString fisNo = findCell(sheet, u"Fiş No"_s);
        const QString tarih = findCell(sheet, u"Tarih"_s);
        const QString toplamHead = findCell(sheet, u"Toplam"_s);
        QVERIFY(!fisNo.isEmpty() && !tarih.isEmpty() && !toplamHead.isEmpty());
        // Dates are date cells: a day number with a date format.
        const QString firstDate =
            cellOf(sheet, columnOf(tarih) + QString::number(rowOf(tarih) + 1));
        // A spreadsheet date counts the days from 30 December 1899, so 21.12.2026 is 46377. This
        // is invoice 16, the first row under the heading.
        QCOMPARE(firstDate.section(u'|', 1), u"<v>%1</v>"_s.arg(QDate(2026, 12, 21).toJulianDay() -
                                                                QDate(1899, 12, 30).toJulianDay()));
        QVERIFY(styles.contains(u"formatCode=\"dd.mm.yyyy\""_s));
        QVERIFY(styles.contains(u"formatCode=\"##,###.00\""_s));
        // The grand total under its heading, rounded.
        const QRegularExpression sum(
            u"<c r=\"%1([0-9]+)\"[^>]*><v>6466.21</v>"_s.arg(columnOf(toplamHead)));
        // The row is left open and only the column is fixed, since the number of rows above the
        // total is of no concern here.
        QVERIFY2(sum.match(sheet).hasMatch(), qPrintable(sheet));
        // ySplit is the number of frozen rows; equal to the heading's row number, it keeps
        // everything down to the headings in view while scrolling.
        QVERIFY(sheet.contains(u"<pane ySplit=\"%1\""_s.arg(rowOf(toplamHead))));
    }

    // Qt Test runs cancelledExportLeavesNoFile once for each row added here. The kinds are cast to
    // int because the column type must match the QFETCH in the test.
    void cancelledExportLeavesNoFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("pdf") << int(TfrExportFilter::Pdf);
        QTest::newRow("xlsx") << int(TfrExportFilter::Xlsx);
        QTest::newRow("csv") << int(TfrExportFilter::Csv);
        QTest::newRow("rtf") << int(TfrExportFilter::Rtf);
        QTest::newRow("text") << int(TfrExportFilter::Text);
    }
    void cancelledExportLeavesNoFile()
    {
        QFETCH(int, kind);
        AppFixture fx;
        Table* f = fx.forms().CariHareket1->Table1;
        // 400 invoices keep the export busy long enough for the queued Cancel to reach it.
        for (int i = 1; i <= 400; ++i) {
            f->Append();
            f->FieldByName(u"FisNo"_s)->setAsFloat(i);
            f->FieldByName(u"Toplam"_s)->setAsFloat(i);
            f->Post();
        }
        const QString path = fx.path(u"iptal.out"_s);
        bool sawDialog = false;
        QString label;
        fx.dialogs.files = {path};
        fx.dialogs.onModal = [&](QWidget* w) {
            // Other modal widgets are let through without a reaction.
            auto* preview = qobject_cast<ReportPreview*>(w);
            if (!preview)
                return;
            // The user presses Cancel once the export is under way.
            QTimer::singleShot(0, preview, [&, preview] {
                // The timer is set before saveAs because saveAs does not return until the export
                // is over; it fires when the export lets events through. With no progress dialog
                // open at that moment sawDialog stays false and the test fails.
                if (auto* d = preview->findChild<QProgressDialog*>(u"ExportProgress"_s)) {
                    sawDialog = true;
                    label = d->labelText();
                    d->cancel();
                }
            });
            preview->saveAs(kind);
        };
        fx.forms().CariHareket1->ToolButton3Click();
        QVERIFY(sawDialog);
        QVERIFY2(label.contains(u"sayfa"_s), qPrintable(label));
        QVERIFY(!QFileInfo::exists(path));
        // The wildcard also catches a partly written file that begins with the target's name but
        // ends differently.
        QCOMPARE(QDir(fx.dir()).entryList({u"iptal*"_s}), QStringList());
    }

    // Runs the veltra-db program as a separate process and judges it by exit code, output and the
    // files it leaves.
    void templatesCommand()
    {
        QTemporaryDir dir;
        const QString db = QStringLiteral(VELTRA_DB);
        int code = -1;
        run(db, {u"init"_s, dir.path()}, &code);
        QCOMPARE(code, 0);
        const QString rapor = dir.filePath(u"Rapor.frf"_s);
        const QByteArray original = readAll(rapor);
        // Also guards the comparisons below: an unreadable file would give an empty array, and two
        // of those are equal.
        QVERIFY(original.contains("veltra-report"));
        // A changed template survives init.
        QFile f(rapor);
        // One added line break is enough to make the template differ from the default. The file is
        // closed before the program runs, so the change is on disk by then.
        QVERIFY(f.open(QIODevice::Append));
        f.write("\n");
        f.close();
        const QByteArray changed = readAll(rapor);
        run(db, {u"init"_s, dir.path()}, &code);
        QCOMPARE(readAll(rapor), changed);
        // --reset puts the default back and keeps the user's copy.
        const QString out =
            run(db, {u"templates"_s, dir.path(), u"--reset"_s, u"rapor.frf"_s}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(readAll(rapor), original);
        // The hyphen in the pattern keeps Rapor.frf itself out of the list, which leaves the saved
        // copy.
        const QStringList kept = QDir(dir.path()).entryList({u"Rapor-*.frf"_s});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readAll(dir.filePath(kept.first())), changed);
        QVERIFY(out.contains(kept.first()));
        // Only the defaults can be reset.
        run(db, {u"templates"_s, dir.path(), u"--reset"_s, u"../Fatura.db"_s}, &code);
        QCOMPARE(code, 2);
        // generate sets a new directory up with the templates too.
        QTemporaryDir gen;
        run(db,
            {u"generate"_s, gen.path(), u"--invoices"_s, u"3"_s, u"--lines"_s, u"3"_s, u"--stock"_s,
             u"3"_s, u"--customers"_s, u"3"_s},
            &code);
        QCOMPARE(code, 0);
        QVERIFY(QFileInfo::exists(gen.filePath(u"Finans.frf"_s)));
        QVERIFY(QFileInfo::exists(gen.filePath(u"Rapor.frf"_s)));
    }
};

// QTEST_MAIN creates a full QApplication here, which the windows and dialogs need. The moc output
// is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestPrinting)
#include "test_printing.moc"
