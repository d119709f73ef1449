/*
 * Drives the report engine end to end: builds small invoice tables on disk, lays templates over
 * them with prepareReport, and checks the prepared pages, the files exported from them and the
 * preview window that shows them. Data supplies the cursors and datasets, textObject, makeBand and
 * listing build templates in memory, and texts and pageTexts read the result back as strings to
 * compare. Dialogs go to one RecordingDialogs object shared by the tests, which init empties
 * before each run. A test that needs a certain current invoice sets it on the cursor before
 * preparing, since bands limited to the current record follow it. Expected strings use the Turkish
 * decimal comma, date order and currency grouping, so the locale set in initTestCase has to be in
 * place first.
 */
#include "controls/dialogs.h"
#include "data/format.h"
#include "data/table.h"
#include "reports/engine/designer_api.h"
#include "reports/engine/exports.h"
#include "reports/engine/painter.h"
#include "reports/engine/prepared.h"
#include "reports/engine/preview.h"
#include "reports/engine/renderer.h"
#include "reports/engine/report.h"
#include "reports/engine/template.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One stock line of an invoice. Its total is not stored here: Data::add writes qty * price to the
// table, so 10 at 1.5 becomes 15.
struct Line
{
    QString code;
    QString text;
    double qty;
    double price;
};

// One invoice with its lines. Tests fill it by position in braces, so a new member or a changed
// order shifts the values in those lists.
struct Invoice
{
    double fisNo;
    QString unvan;
    QDate tarih;
    double toplam;
    QVariant alinan; // invalid = blank
    QList<Line> lines;
};

// The figures behind most expected values. The totals 1234.5 + 250.25 - 40 give 1444.75, and the
// line totals 15 + 8 + 25 give 48. The second invoice has a blank received amount while the third
// has zero, which tells the two apart in counts and averages, and the third has no lines at all.
QList<Invoice> sampleInvoices()
{
    return {
        {1,
         u"Ak Ltd."_s,
         QDate(2024, 1, 5),
         1234.5,
         1000.0,
         {{u"S1"_s, u"Vida"_s, 10, 1.5}, {u"S2"_s, u"Somun"_s, 4, 2}}},
        {2,
         u"Çelik Şti."_s,
         QDate(2024, 2, 10),
         250.25,
         QVariant(),
         {{u"S3"_s, u"Pul"_s, 100, 0.25}}},
        {15, u"Ak Ltd."_s, QDate(2024, 3, 1), -40, 0.0, {}},
    };
}

/// The sample invoices, the first with the longest customer name and an extra line with the
/// longest stock code and name the fields hold.
QList<Invoice> longTextInvoices(double qty, double price)
{
    // Works on a copy of the samples and changes the first invoice, the one Data leaves as the
    // current record. Tests that print just the current invoice therefore meet the long texts
    // without moving the cursor.
    QList<Invoice> invoices = sampleInvoices();
    invoices[0].unvan = u"Anadolu Gıda Sanayi ve Ticaret A.Ş."_s;
    invoices[0].lines.append({u"ABCDEFGHIJ"_s,
                              QString(u"Paslanmaz çelik bağlantı elemanı "_s).repeated(2).left(50),
                              qty, price});
    return invoices;
}

/// A data directory with the invoice and line cursors, linked as the register links them,
/// and the two datasets over them.
class Data
{
public:
    // Opens the invoices first, then the lines linked to them, then the settings table, and fills
    // the first two through the open cursors. The link is in place before any line is appended,
    // because add never writes the invoice number of a line itself.
    explicit Data(const QList<Invoice>& invoices = sampleInvoices())
    {
        createDataDirectory(dir.path());
        fatura.setDatabaseName(dir.path());
        fatura.setTableName(u"Fatura.db"_s);
        // Remaining amount, worked out per record as total less received. A blank received amount
        // reads as zero here, so the second sample invoice shows 250,25 as remaining.
        fatura.OnCalcFields = [](Table& t) {
            t.FieldByName(u"Kalan"_s)
                ->setAsFloat(t.FieldByName(u"Toplam"_s)->AsFloat() -
                             t.FieldByName(u"Alinan"_s)->AsFloat());
        };
        fatura.Open();
        kalems.setDatabaseName(dir.path());
        kalems.setTableName(u"Kalems.db"_s);
        // The line table is indexed on the same field that links it to its master, which is what
        // lets it show just the lines of the current invoice.
        kalems.setIndexFieldNames(u"FisNo"_s);
        kalems.setMasterSource(&fatura);
        kalems.setMasterFields(u"FisNo"_s);
        kalems.Open();
        ayar.setDatabaseName(dir.path());
        ayar.setTableName(u"Ayar.db"_s);
        ayar.Open();
        for (const Invoice& inv : invoices)
            add(inv);
        // Filling leaves the cursor on the last invoice appended. Going back to the first gives
        // each test the same start: invoice 1 current, with its own lines in view.
        fatura.First();
        // Templates address a dataset by this object name, as in [frDBDataSet1.FisNo]. The names
        // match those that sets() hands out, so one template works with prepareReport and with a
        // TfrReport.
        ds1.setObjectName(u"frDBDataSet1"_s);
        ds1.setDataSet(&fatura);
        ds2.setObjectName(u"frDBDataSet2"_s);
        ds2.setDataSet(&kalems);
    }

    // Appends one invoice and then its lines. The invoice is posted before the first line is
    // appended, since the lines take their invoice number from the current master record through
    // the link.
    void add(const Invoice& inv)
    {
        fatura.Append();
        fatura.FieldByName(u"FisNo"_s)->setAsFloat(inv.fisNo);
        fatura.FieldByName(u"Unvan"_s)->setAsString(inv.unvan);
        fatura.FieldByName(u"Tarih"_s)->setAsDate(inv.tarih);
        fatura.FieldByName(u"Toplam"_s)->setAsFloat(inv.toplam);
        // An invalid value leaves the field unset, so it stays blank rather than becoming zero.
        // Counts, averages and print conditions depend on that difference.
        if (inv.alinan.isValid())
            fatura.FieldByName(u"Alinan"_s)->setAsFloat(inv.alinan.toDouble());
        fatura.FieldByName(u"Yazi_ile"_s)->setAsString(u"Yüz Türk Lirası"_s);
        fatura.Post();
        for (const Line& l : inv.lines) {
            kalems.Append();
            kalems.FieldByName(u"Skodu"_s)->setAsString(l.code);
            kalems.FieldByName(u"Aciklama"_s)->setAsString(l.text);
            kalems.FieldByName(u"Miktar"_s)->setAsFloat(l.qty);
            kalems.FieldByName(u"BFiyat"_s)->setAsFloat(l.price);
            kalems.FieldByName(u"BToplam"_s)->setAsFloat(l.qty * l.price);
            kalems.Post();
        }
    }

    /// The register's datasets, the company information and a VAT per rate dataset with
    /// `vatRows` (rate, base, VAT).
    QList<RenderDataset> sets()
    {
        // A dataset without a cursor: the null table pointer goes with field definitions and rows
        // held in memory. It is built anew at each call, so vatRows has to be filled before sets()
        // is called and a later change needs another call.
        RenderDataset vat(u"frDBDataSet4"_s, nullptr);
        QList<FieldDef> fields;
        for (const QString& name : {u"Oran"_s, u"Matrah"_s, u"Kdv"_s}) {
            FieldDef f;
            f.name = name;
            f.kind = FieldKind::Number;
            // The rate prints with its percent sign in front and at least two digits, so 8 comes
            // out as %08. The other two columns print as amounts, such as 100,00.
            f.displayFormat = name == u"Oran"_s ? u"%00"_s : u"##,###.00"_s;
            fields.append(f);
        }
        vat.fields = std::make_shared<const QList<FieldDef>>(fields);
        vat.rows = std::make_shared<const QList<QVariantList>>(vatRows);
        // The e-Arşiv print of an invoice that is none: its fields blank.
        RenderDataset earsiv(u"frDBDataSet5"_s, nullptr);
        QList<FieldDef> earsivFields;
        for (const QString& name : {u"Baslik"_s, u"Ettn"_s, u"GibNo"_s, u"Karekod"_s}) {
            FieldDef f;
            f.name = name;
            f.kind = name == u"Karekod"_s ? FieldKind::Picture : FieldKind::Text;
            earsivFields.append(f);
        }
        earsiv.fields = std::make_shared<const QList<FieldDef>>(earsivFields);
        // One row of blank values, not an empty list: the dataset has a record to stand on, and
        // its fields resolve to nothing.
        earsiv.rows = std::make_shared<const QList<QVariantList>>(
            QList<QVariantList>{{QString(), QString(), QString(), QByteArray()}});
        // The first three entries hold pointers to this object's tables, so the Data object must
        // outlive the prepareReport call that uses them.
        return {{u"frDBDataSet1"_s, &fatura},
                {u"frDBDataSet2"_s, &kalems},
                {u"frDBDataSet3"_s, &ayar},
                vat,
                earsiv};
    }

    // Declared before the tables because members are destroyed in reverse order: the cursors go
    // first and the directory holding their files is removed last.
    QTemporaryDir dir;
    Table fatura;
    Table kalems;
    Table ayar;
    // Rows for the in-memory VAT dataset, each as rate, base and VAT in the order of the fields
    // built in sets(). Empty by default, which makes a band over that dataset print nothing.
    QList<QVariantList> vatRows;
    TfrDBDataSet ds1;
    TfrDBDataSet ds2;
};

// A text object at the given left edge inside its band. Position and size are in millimetres, and
// y, font, alignment and the rest keep the defaults of ReportObject.
ReportObject textObject(const QString& text, double x = 0, double w = 60, double h = 5)
{
    ReportObject o;
    o.kind = ObjectKind::Text;
    o.text = text;
    o.x = x;
    o.width = w;
    o.height = h;
    return o;
}

// A band with its objects and, for data bands, the dataset it walks. Ids are left unset here;
// listing and templateRoundTrip assign them where a test needs them.
ReportBand makeBand(BandKind kind, double height, const QList<ReportObject>& objects = {},
                    const QString& dataset = {})
{
    ReportBand b;
    b.kind = kind;
    b.height = height;
    b.objects = objects;
    b.dataset = dataset;
    return b;
}

/// The texts of the items of one band kind, page after page.
QStringList texts(const PreparedReport& r, BandKind kind)
{
    QStringList out;
    for (int p = 0; p < r.pageCount(); ++p) {
        for (const PreparedItem& it : r.page(p)) {
            // Items carry their band kind as a small integer, hence the cast. The text is asked of
            // the report together with the page number rather than read from the item, and comes
            // back finished, for example "Sayfa 1 / 2".
            if (it.kind == PreparedItem::Text && it.band == quint8(kind))
                out.append(r.text(it, p));
        }
    }
    return out;
}

// The texts of one page in the order the items are stored. Tests compare this list directly, so it
// also pins down the order in which bands and their objects were laid out.
QStringList pageTexts(const PreparedReport& r, int page)
{
    QStringList out;
    for (const PreparedItem& it : r.page(page)) {
        if (it.kind == PreparedItem::Text)
            out.append(r.text(it, page));
    }
    return out;
}

/// A listing like the register's: column header, one row per invoice, page footer, summary.
ReportTemplate listing(double rowHeight = 10)
{
    // Row height decides the paging. With the default 10 mm a page takes 25 rows; with 150 mm just
    // one fits into the 259 mm left by header and footer, so the three sample invoices give three
    // pages.
    ReportTemplate t;
    t.bands.append(makeBand(BandKind::ColumnHeader, 8, {textObject(u"Fiş No"_s)}));
    t.bands.append(makeBand(BandKind::MasterData, rowHeight,
                            {textObject(u"[frDBDataSet1.FisNo]"_s, 0, 20),
                             textObject(u"[frDBDataSet1.Unvan]"_s, 20, 60),
                             textObject(u"[frDBDataSet1.Toplam]"_s, 80, 30)},
                            u"frDBDataSet1"_s));
    t.bands.append(makeBand(BandKind::PageFooter, 10, {textObject(u"Sayfa [Page] / [Pages]"_s)}));
    t.bands.append(makeBand(BandKind::ReportSummary, 6,
                            {textObject(u"[SUM(frDBDataSet1.Toplam)]"_s, 80, 30)}));
    // Each band takes an id and then its objects take theirs, from the template's own counter, so
    // no two share one. Equal calls hand them out in the same order, which lets
    // templateNameIgnoresCase compare a loaded file with a fresh listing().
    for (ReportBand& b : t.bands) {
        b.id = t.newId();
        for (ReportObject& o : b.objects)
            o.id = t.newId();
    }
    return t;
}

// Runs an outside tool and returns what it printed, read as UTF-8. A tool that does not start,
// takes longer than a minute or exits with an error yields an empty string, so callers see the
// failure as missing text.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Looks the program up on the search path. Tests that read PDF or XLSX files back use it to skip
// themselves on a machine without the tool.
bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// The PDF tests look for this font in the written file, so they skip when it is not installed at
// this path.
bool haveDejaVu()
{
    return QFileInfo::exists(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"_s);
}

/// The report as the text export writes it.
void readTextExport(const PreparedReport& r, QString& out)
{
    // The result goes out through a parameter because QVERIFY leaves with a plain return, which
    // needs a void function. A failed check ends just this helper: the caller goes on with its
    // string unchanged. The temporary directory disappears on return, hence the full read here.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.txt"_s);
    ReportExport::text(r, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    out = QString::fromUtf8(f.readAll());
}

/// The visible text of an RTF document: groups of destinations skipped, escapes decoded.
QString rtfPlainText(const QByteArray& rtf)
{
    QString out;
    // A stack with one flag per open group, telling whether its text is hidden. The first entry
    // stands for the space outside any group, so last() is valid from the start.
    QList<bool> skip{false};
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf.at(i);
        if (c == '{') {
            // A new group starts with the flag of the group around it, so whatever is nested in a
            // hidden group stays hidden. It is then hidden itself if it opens with a starred
            // destination, a font or colour table, document information or a picture.
            skip.append(skip.last());
            if (rtf.mid(i + 1, 2) == "\\*" || rtf.mid(i + 1, 9) == "\\fonttbl" ||
                rtf.mid(i + 1, 9) == "\\colortbl" || rtf.mid(i + 1, 5) == "\\info" ||
                rtf.mid(i + 1, 5) == "\\pict")
                skip.last() = true;
        } else if (c == '}') {
            skip.removeLast();
        } else if (c == '\\') {
            const char n = i + 1 < rtf.size() ? rtf.at(i + 1) : 0;
            // An escaped backslash or brace is a character of the text. It is handled before the
            // control words, and the extra step over it keeps an escaped brace from opening or
            // closing a group.
            if (n == '\\' || n == '{' || n == '}') {
                if (!skip.last())
                    out += QChar::fromLatin1(n);
                ++i;
                continue;
            }
            // Reads a control word: letters from i + 1 up to j, then an optional signed number up
            // to k. In "\par" the number is empty and toInt gives 0.
            qsizetype j = i + 1;
            while (j < rtf.size() && std::isalpha(uchar(rtf.at(j))))
                ++j;
            const QByteArray word = rtf.mid(i + 1, j - i - 1);
            qsizetype k = j;
            if (k < rtf.size() && (rtf.at(k) == '-' || std::isdigit(uchar(rtf.at(k))))) {
                ++k;
                while (k < rtf.size() && std::isdigit(uchar(rtf.at(k))))
                    ++k;
            }
            const int number = rtf.mid(j, k - j).toInt();
            // One blank after a control word belongs to the word and ends it, so it is swallowed;
            // a second blank would be text.
            if (k < rtf.size() && rtf.at(k) == ' ')
                ++k;
            if (!skip.last()) {
                if (word == "u") {
                    // RTF writes a UTF-16 unit as a signed 16-bit number: 351 is ş directly, while
                    // -10179 wraps round to 55357. The question mark that follows is the
                    // substitute for readers without Unicode and must not show up as text.
                    out += QChar(char16_t(quint16(qint16(number))));
                    if (k < rtf.size() && rtf.at(k) == '?')
                        ++k;
                } else if (word == "par" || word == "line") {
                    out += u'\n';
                } else if (word == "page") {
                    // A page break becomes a form feed, so exportRtf can split the text into
                    // pages.
                    out += u'\f';
                }
            }
            // Leaves i on the last character of the control word, since the loop's own increment
            // then moves to the one after it.
            i = k - 1;
        } else if (c != '\n' && c != '\r' && !skip.last()) {
            out += QChar::fromLatin1(c);
        }
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot named like another with _data
// added fills the table for it, and the test then runs once per row, with init before each.
class TestReportEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void expressions_data();
    void expressions();
    void badExpressions_data();
    void badExpressions();

    void pageBreaks_data();
    void pageBreaks();
    void keepTogether_data();
    void keepTogether();
    void currentRecordRange();
    void walkLeavesCursorInPlace();
    void detailsAndDetailFooter();
    void groups();
    void stretchPushesFollowingRows();
    void startNewPage();
    void emptyTemplateGivesBlankPage();
    void cancelStopsAndRestores();

    void templateRoundTrip();
    void refusedTemplates_data();
    void refusedTemplates();
    void missingTemplateLeavesReport();
    void templateNameIgnoresCase();

    void preparedSaveLoad();
    void preparedDamagedRefused_data();
    void preparedDamagedRefused();
    void preparedPagesSpillToFile();
    void preparedWithoutPagesRefused();

    void exportCsv();
    void exportText();
    void exportTextKeepsRowWhole_data();
    void exportTextKeepsRowWhole();
    void exportTextOfDefaultTemplates_data();
    void exportTextOfDefaultTemplates();
    void exportRtf();
    void exportXlsx();
    void exportXlsxColumnsFollowTheTable();
    void exportPdf();
    void printOffset();

    void previewShowsReport();
    void previewNavigationZoomFind();
    void previewSaveAndOpen_data();
    void previewSaveAndOpen();
    void previewPrint_data();
    void previewPrint();
    void previewHelp();
    void previewFitsPageToWindow_data();
    void previewFitsPageToWindow();
    void previewTabOrder();
    void previewZoomKeys_data();
    void previewZoomKeys();
    void showEmptyReport();

    void defaultRegisterTemplate();
    void defaultInvoiceTemplate();
    void longInvoiceRepeatsLineHeadings();
    void defaultTemplatesCutNoText_data();
    void defaultTemplatesCutNoText();

    void vatBreakdownNeedsTwoRates_data();
    void vatBreakdownNeedsTwoRates();
    void printWhen_data();
    void printWhen();
    void rowsDatasetAsMaster();
    void titleShowsTheDateRange();
    void printConditionsSurviveTheFile();
    void cancelledExportKeepsTheFileThere_data();
    void cancelledExportKeepsTheFileThere();

private:
    // Installed once for the whole run and shared by the tests. It answers file dialogs from
    // files, hands modal windows to onModal instead of waiting for a user, and keeps each request
    // in calls.
    RecordingDialogs m_dialogs;
};

void TestReportEngine::initTestCase()
{
    // Points the standard locations at test directories, so the run does not touch the settings of
    // the person who starts it.
    QStandardPaths::setTestModeEnabled(true);
    // The expected strings depend on this locale, for example 1.234,50 for an amount.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    Dialogs::install(&m_dialogs);
}

void TestReportEngine::init()
{
    // Drops what the previous test left behind. onModal matters most: its lambdas capture local
    // variables by reference, so calling an old one after its test has returned would reach
    // variables that no longer exist.
    m_dialogs.calls.clear();
    m_dialogs.files.clear();
    m_dialogs.onModal = nullptr;
}

// --- expressions -----------------------------------------------------------------------

void TestReportEngine::expressions_data()
{
    // Each row names the band that holds the text, whether the master band covers just the current
    // record, the text, the object's own format and the printed results. The test makes invoice 2
    // current, so rows with currentOnly expect its values.
    QTest::addColumn<int>("band");
    QTest::addColumn<bool>("currentOnly");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("expected");

    const int md = int(BandKind::MasterData);
    const int sum = int(BandKind::ReportSummary);
    const int pf = int(BandKind::PageFooter);
    QTest::newRow("field with its own format")
        << md << true << u"[frDBDataSet1.FisNo]"_s << QString() << QStringList{u"000002"_s};
    // No dataset name and other letter case: the field is looked up in the dataset of the band and
    // its name matches without regard to case.
    QTest::newRow("field of the band's dataset")
        << md << true << u"[fisno]"_s << QString() << QStringList{u"000002"_s};
    QTest::newRow("amounts of every record")
        << md << false << u"[frDBDataSet1.Toplam]"_s << QString()
        << QStringList{u"1.234,50"_s, u"250,25"_s, u"-40,00"_s};
    QTest::newRow("calculated field") << md << false << u"[frDBDataSet1.Kalan]"_s << QString()
                                      << QStringList{u"234,50"_s, u"250,25"_s, u"-40,00"_s};
    // The field's own format would print the same digits for this value; the row that tells them
    // apart is "sum with a format", where 1444,75 loses the grouping dot.
    QTest::newRow("object's format wins")
        << md << true << u"[frDBDataSet1.Toplam]"_s << u"####0.00"_s << QStringList{u"250,25"_s};
    // An empty list, not a list with an empty string: an object whose text comes out blank leaves
    // no item on the page.
    QTest::newRow("blank number prints nothing")
        << md << true << u"[frDBDataSet1.Alinan]"_s << QString() << QStringList();
    // The format does not turn a blank into 0,00. The angle brackets around the field keep the
    // text from being empty, so the item exists and shows that nothing stands between them.
    QTest::newRow("blank number with a format")
        << md << true << u"<[frDBDataSet1.Alinan]>"_s << u"##,###.00"_s << QStringList{u"<>"_s};
    QTest::newRow("literal text around fields")
        << md << true << u"No: [frDBDataSet1.FisNo] / [frDBDataSet1.Unvan]"_s << QString()
        << QStringList{u"No: 000002 / Çelik Şti."_s};
    QTest::newRow("date") << md << true << u"[frDBDataSet1.Tarih]"_s << QString()
                          << QStringList{u"10.02.2024"_s};
    QTest::newRow("date pattern") << md << true << u"[frDBDataSet1.Tarih]"_s << u"yyyy"_s
                                  << QStringList{u"2024"_s};
    // A doubled opening bracket stands for one literal bracket, and closing brackets outside an
    // expression are plain text, so "[[x] ]" prints as "[x] ]".
    QTest::newRow("escaped bracket")
        << md << true << u"[[x] ]"_s << QString() << QStringList{u"[x] ]"_s};
    QTest::newRow("line number") << md << false << u"[Line]."_s << QString()
                                 << QStringList{u"1."_s, u"2."_s, u"3."_s};
    QTest::newRow("page of pages")
        << pf << false << u"[Page]/[Pages]"_s << QString() << QStringList{u"1/1"_s};
    // The seconds of the fixed report time, 09:05:30, are dropped, not rounded.
    QTest::newRow("report date and time")
        << pf << false << u"[Date] [Time]"_s << QString() << QStringList{u"21.12.2026 09:05"_s};
    QTest::newRow("sum") << sum << false << u"[SUM(frDBDataSet1.Toplam)]"_s << QString()
                         << QStringList{u"1.444,75"_s};
    QTest::newRow("sum with a format") << sum << false << u"[sum(frDBDataSet1.Toplam)]"_s
                                       << u"####0.00"_s << QStringList{u"1444,75"_s};
    // The total covers the records the report walked, not the table: with one record in range it
    // is 250,25 instead of 1.444,75.
    QTest::newRow("sum of the current record only")
        << sum << true << u"[SUM(frDBDataSet1.Toplam)]"_s << QString() << QStringList{u"250,25"_s};
    QTest::newRow("count of records")
        << sum << false << u"[COUNT()] fiş"_s << QString() << QStringList{u"3 fiş"_s};
    // Two of the three invoices have a received amount. The zero of the third counts; the blank of
    // the second does not.
    QTest::newRow("count skips blanks")
        << sum << false << u"[COUNT(frDBDataSet1.Alinan)]"_s << QString() << QStringList{u"2"_s};
    QTest::newRow("min") << sum << false << u"[MIN(frDBDataSet1.Toplam)]"_s << QString()
                         << QStringList{u"-40,00"_s};
    QTest::newRow("max") << sum << false << u"[MAX(frDBDataSet1.Toplam)]"_s << QString()
                         << QStringList{u"1.234,50"_s};
    // 1444.75 / 3 is 481.583..., printed with two decimals.
    QTest::newRow("average") << sum << false << u"[AVG(frDBDataSet1.Toplam)]"_s << QString()
                             << QStringList{u"481,58"_s};
    // (1000 + 0) / 2 gives 500: the blank is left out of the divisor, the zero is not.
    QTest::newRow("average skips blanks")
        << sum << false << u"[AVG(frDBDataSet1.Alinan)]"_s << QString() << QStringList{u"500,00"_s};
    // Within the data band a total covers the records up to the one being printed: 1234.5, then
    // 1484.75, then 1444.75 once the -40 is added.
    QTest::newRow("running sum in the data band")
        << md << false << u"[SUM(frDBDataSet1.Toplam)]"_s << QString()
        << QStringList{u"1.234,50"_s, u"1.484,75"_s, u"1.444,75"_s};
    // 15 + 8 + 25 over the lines of all three invoices.
    QTest::newRow("sum of the lines in the summary")
        << sum << false << u"[SUM(frDBDataSet2.BToplam)]"_s << QString() << QStringList{u"48,00"_s};
}

void TestReportEngine::expressions()
{
    QFETCH(int, band);
    QFETCH(bool, currentOnly);
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QStringList, expected);

    // Data is built anew for each row, and the cursor moves to invoice 2 before preparing, because
    // the range Current takes the record the cursor stands on.
    Data data;
    data.fatura.setRecNo(2);
    ReportObject o = textObject(text);
    o.displayFormat = format;
    ReportTemplate t;
    ReportBand master = makeBand(BandKind::MasterData, 5, {}, u"frDBDataSet1"_s);
    master.range = currentOnly ? RecordRange::Current : RecordRange::All;
    // An expression for the data band goes into the master band itself. For the other kinds a band
    // of its own is added ahead of the master band, which shows that a summary is placed and
    // totalled by its kind and not by its position in the list.
    if (BandKind(band) == BandKind::MasterData)
        master.objects.append(o);
    else
        t.bands.append(makeBand(BandKind(band), 5, {o}));
    t.bands.append(master);
    // Prints nothing, but makes the report walk the lines of each invoice; without it the total
    // over frDBDataSet2 would have no lines to add up.
    t.bands.append(makeBand(BandKind::DetailData, 5, {}, u"frDBDataSet2"_s));

    RenderOptions options;
    // A fixed clock, so the date and time row has one expected text.
    options.now = QDateTime(QDate(2026, 12, 21), QTime(9, 5, 30));
    const auto r = prepareReport(t, data.sets(), options);
    QVERIFY(r);
    QCOMPARE(texts(*r, BandKind(band)), expected);
}

void TestReportEngine::badExpressions_data()
{
    // The second column is a part of the message, not all of it, since the test looks for it with
    // contains.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown field")
        << u"[frDBDataSet1.Yok]"_s << u"Field 'Yok' not found in dataset frDBDataSet1"_s;
    QTest::newRow("unknown dataset")
        << u"[frDBDataSet9.FisNo]"_s << u"Dataset 'frDBDataSet9' not found"_s;
    QTest::newRow("sum of nothing") << u"[SUM()]"_s << u"Unknown expression '[SUM()]'"_s;
    QTest::newRow("unknown function")
        << u"[LOWER(frDBDataSet1.Unvan)]"_s << u"Unknown expression"_s;
    QTest::newRow("arithmetic") << u"[1+2]"_s << u"Unknown expression '[1+2]'"_s;
    QTest::newRow("anything else") << u"[FisNo; DROP TABLE Fatura]"_s << u"Unknown expression"_s;
    QTest::newRow("missing bracket") << u"Toplam: [Toplam"_s << u"Missing ']'"_s;
    QTest::newRow("sum of a text") << u"[SUM(frDBDataSet1.Unvan)]"_s << u"needs a number field"_s;
}

void TestReportEngine::badExpressions()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    Data data;
    ReportTemplate t;
    t.bands.append(makeBand(BandKind::MasterData, 5, {textObject(text)}, u"frDBDataSet1"_s));
    try {
        // The result is dropped because the call has to throw. Without an exception QFAIL ends the
        // test at once, so the checks below run just after a caught error.
        prepareReport(t, data.sets());
        QFAIL("no error raised");
    } catch (const ReportError& e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    // The walk switches the cursor's controls off; an error on the way must switch them on again,
    // or grids bound to the table would stay frozen.
    QVERIFY(!data.fatura.ControlsDisabled());
    // The same texts are refused without preparing a report, with the same message. An empty
    // string is the sign of a valid text, as the next check shows.
    QVERIFY(checkTemplateText(text, data.sets()).contains(error));
    QCOMPARE(checkTemplateText(u"[frDBDataSet1.FisNo] [Page]"_s, data.sets()), QString());
}

// --- layout ----------------------------------------------------------------------------

void TestReportEngine::pageBreaks_data()
{
    // 25 rows use 250 of the 259 mm, and the 9 mm left still take the 6 mm summary, so a full last
    // page does not need one more for the total. Row 26 and row 51 are each the first that no
    // longer fit.
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("pages");
    // 277 mm inside the margins, 10 mm of page footer, 8 mm of column header: 25 rows of 10.
    QTest::newRow("one full page") << 25 << 1;
    QTest::newRow("one row over") << 26 << 2;
    QTest::newRow("two full pages") << 50 << 2;
    QTest::newRow("last row alone") << 51 << 3;
}

void TestReportEngine::pageBreaks()
{
    QFETCH(int, records);
    QFETCH(int, pages);
    QList<Invoice> invoices;
    for (int i = 1; i <= records; ++i)
        invoices.append({double(i), u"Müşteri %1"_s.arg(i), QDate(2024, 1, 1), 10, 0.0, {}});
    Data data(invoices);
    const auto r = prepareReport(listing(), data.sets());
    QCOMPARE(r->pageCount(), pages);
    QStringList numbers;
    for (int p = 0; p < r->pageCount(); ++p) {
        const PreparedPage items = r->page(p);
        // Every page that shows records starts with the column header.
        bool hasRows = false;
        for (const PreparedItem& it : items) {
            // Positions count from the edge of the sheet: 297 mm less the 10 mm bottom margin. The
            // 0.01 allows for rounding in the float coordinates.
            QVERIFY(it.y + it.h <= 297 - 10 + 0.01);
            if (it.band == quint8(BandKind::MasterData)) {
                hasRows = true;
                QVERIFY(it.y + it.h <= 297 - 10 - 10 + 0.01); // above the page footer
                // Picks out the invoice number, whose box starts at the 10 mm margin; the customer
                // name next to it starts at 30 mm.
                if (it.x < 15)
                    numbers.append(r->text(it, p));
            }
        }
        if (hasRows) {
            // The header has to be the first item stored and sit right at the top margin, on the
            // pages after the first as well.
            QCOMPARE(items.first().band, quint8(BandKind::ColumnHeader));
            QCOMPARE(items.first().y, 10.0f);
        }
        QVERIFY(pageTexts(*r, p).contains(u"Sayfa %1 / %2"_s.arg(p + 1).arg(pages)));
    }
    // One number per record, and the last one as expected, padded with zeros to six digits: no row
    // is lost or printed twice where a page breaks.
    QCOMPARE(numbers.size(), records);
    QCOMPARE(numbers.last(), u"%1"_s.arg(records, 6, 10, QChar(u'0')));
    QCOMPARE(texts(*r, BandKind::ReportSummary),
             QStringList{Format::number(records * 10.0, u"##,###.00"_s)});
}

void TestReportEngine::keepTogether_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("kept together") << true;
    QTest::newRow("free to split") << false;
}

void TestReportEngine::keepTogether()
{
    QFETCH(bool, keep);
    // Each invoice: a 20 mm header and 5 lines of 10 mm = 70 mm; 277 mm hold 3 whole ones.
    QList<Invoice> invoices;
    // Six invoices of 70 mm each. Three take 210 mm and a fourth would need 280, so whole invoices
    // fill two pages. When they may split, the fourth starts at 210 mm, its header and four lines
    // reach 270, and its fifth line has to go to the next page.
    for (int i = 1; i <= 6; ++i) {
        Invoice inv{double(i), u"M%1"_s.arg(i), QDate(2024, 1, 1), 10, 0.0, {}};
        for (int l = 0; l < 5; ++l)
            inv.lines.append({u"S%1"_s.arg(l), u"Satır %1.%2"_s.arg(i).arg(l), 1, 1});
        invoices.append(inv);
    }
    Data data(invoices);
    ReportTemplate t;
    ReportBand master = makeBand(BandKind::MasterData, 20,
                                 {textObject(u"Fiş [frDBDataSet1.FisNo]"_s)}, u"frDBDataSet1"_s);
    master.keepTogether = keep;
    t.bands.append(master);
    t.bands.append(makeBand(BandKind::DetailData, 10, {textObject(u"[frDBDataSet2.Aciklama]"_s)},
                            u"frDBDataSet2"_s));
    const auto r = prepareReport(t, data.sets());
    QMap<QString, QSet<int>> pagesOf; // invoice -> pages its bands are on
    for (int p = 0; p < r->pageCount(); ++p) {
        for (const QString& s : pageTexts(*r, p)) {
            // Gets the invoice number back out of a text. "Fiş 000003" loses its first four
            // characters and toInt drops the zeros; "Satır 3.1" loses six and keeps what stands
            // before the dot. Both give "3".
            const QString inv = s.startsWith(u"Fiş"_s) ? QString::number(s.mid(4).toInt())
                                                       : s.mid(6).section(u'.', 0, 0);
            pagesOf[inv].insert(p);
        }
    }
    // Six keys show that each printed text was assigned to one of the six invoices, so the count
    // of split ones below can be relied on.
    QCOMPARE(pagesOf.size(), 6);
    int split = 0;
    for (const QSet<int>& pages : std::as_const(pagesOf))
        split += pages.size() > 1 ? 1 : 0;
    if (keep) {
        QCOMPARE(split, 0);
        QCOMPARE(r->pageCount(), 2);
    } else {
        QVERIFY(split > 0);
        // A header never stands alone at the foot of a page.
        for (int p = 0; p < r->pageCount(); ++p)
            QVERIFY(!pageTexts(*r, p).last().startsWith(u"Fiş"_s));
    }
}

// With the range Current a report prints the record under the cursor and its lines, and leaves the
// cursor there. The second half prepares the same template while that record is being edited.
void TestReportEngine::currentRecordRange()
{
    Data data;
    data.fatura.setRecNo(1);
    ReportTemplate t;
    ReportBand master = makeBand(BandKind::MasterData, 10, {textObject(u"[frDBDataSet1.FisNo]"_s)},
                                 u"frDBDataSet1"_s);
    master.range = RecordRange::Current;
    t.bands.append(master);
    t.bands.append(makeBand(BandKind::DetailData, 5,
                            {textObject(u"[frDBDataSet2.Aciklama] [frDBDataSet2.BToplam]"_s)},
                            u"frDBDataSet2"_s));
    const auto r = prepareReport(t, data.sets());
    QCOMPARE(texts(*r, BandKind::MasterData), QStringList{u"000001"_s});
    QCOMPARE(texts(*r, BandKind::DetailData), (QStringList{u"Vida 15,00"_s, u"Somun 8,00"_s}));
    QCOMPARE(data.fatura.RecNo(), 1);

    // A pending edit of the current invoice prints as it stands, and stays pending.
    data.fatura.Edit();
    // Not posted on purpose: the number 99 exists just in the edit buffer, so printing 000099
    // shows that the report reads the buffer. The state must still be dsEdit afterwards, neither
    // posted nor cancelled by the walk.
    data.fatura.FieldByName(u"FisNo"_s)->setAsFloat(99);
    const auto r2 = prepareReport(t, data.sets());
    QCOMPARE(texts(*r2, BandKind::MasterData), QStringList{u"000099"_s});
    QCOMPARE(data.fatura.state(), Table::dsEdit);
    data.fatura.Cancel();
}

// Preparing moves through the whole invoice table, so both cursors have to be put back. The line
// cursor is checked too, because moving the master changes which lines it shows.
void TestReportEngine::walkLeavesCursorInPlace()
{
    Data data;
    data.fatura.setRecNo(2);
    data.kalems.Last();
    const auto r = prepareReport(listing(), data.sets());
    // Three invoices with three texts each, which proves that the walk really left record 2.
    QCOMPARE(texts(*r, BandKind::MasterData).size(), 9);
    QCOMPARE(data.fatura.RecNo(), 2);
    QCOMPARE(data.fatura.FieldByName(u"FisNo"_s)->AsFloat(), 2.0);
    QVERIFY(!data.fatura.ControlsDisabled());
    // Invoice 2 has a single line. One visible row means the link to the master was restored along
    // with the position.
    QCOMPARE(data.kalems.viewRowCount(), 1);
    QCOMPARE(data.kalems.FieldByName(u"Aciklama"_s)->AsString(), u"Pul"_s);
}

// The line number, count and total start again with each invoice: 15 + 8 = 23 for the first, 25
// for the second. Invoice 15 has no lines, and then neither the heading nor the footer of the
// details prints.
void TestReportEngine::detailsAndDetailFooter()
{
    Data data;
    ReportTemplate t;
    t.bands.append(makeBand(BandKind::MasterData, 6, {textObject(u"F[frDBDataSet1.FisNo]"_s)},
                            u"frDBDataSet1"_s));
    t.bands.append(makeBand(BandKind::DetailHeader, 5, {textObject(u"Kalemler"_s)}));
    t.bands.append(makeBand(BandKind::DetailData, 5,
                            {textObject(u"[Line]. [frDBDataSet2.Aciklama]"_s)}, u"frDBDataSet2"_s));
    t.bands.append(makeBand(BandKind::DetailFooter, 5,
                            {textObject(u"[COUNT()] kalem, [SUM(frDBDataSet2.BToplam)]"_s)}));
    const auto r = prepareReport(t, data.sets());
    QCOMPARE(
        pageTexts(*r, 0),
        (QStringList{u"F000001"_s, u"Kalemler"_s, u"1. Vida"_s, u"2. Somun"_s, u"2 kalem, 23,00"_s,
                     u"F000002"_s, u"Kalemler"_s, u"1. Pul"_s, u"1 kalem, 25,00"_s, u"F000015"_s}));
}

void TestReportEngine::groups()
{
    // "Ak" comes back after "Bor". A group ends when the value changes from one record to the
    // next, so unsorted data gives two "Ak" groups rather than one merged.
    Data data(QList<Invoice>{{1, u"Ak"_s, QDate(2024, 1, 1), 10, 0.0, {}},
                             {2, u"Ak"_s, QDate(2024, 1, 2), 20, 0.0, {}},
                             {3, u"Bor"_s, QDate(2024, 1, 3), 5, 0.0, {}},
                             {4, u"Ak"_s, QDate(2024, 1, 4), 1, 0.0, {}}});
    ReportTemplate t;
    ReportBand gh = makeBand(BandKind::GroupHeader, 5, {textObject(u"== [frDBDataSet1.Unvan]"_s)});
    gh.groupExpression = u"[frDBDataSet1.Unvan]"_s;
    t.bands.append(gh);
    t.bands.append(makeBand(BandKind::MasterData, 5, {textObject(u"[frDBDataSet1.FisNo]"_s)},
                            u"frDBDataSet1"_s));
    // The footer prints after the last record of its group is known, yet shows the name, count and
    // total of the group it closes: 10 + 20 = 30 for the first "Ak", not the values of the
    // following "Bor". The summary below still covers all records, 36.
    t.bands.append(
        makeBand(BandKind::GroupFooter, 5,
                 {textObject(u"[frDBDataSet1.Unvan]: [COUNT()] / [SUM(frDBDataSet1.Toplam)]"_s)}));
    t.bands.append(
        makeBand(BandKind::ReportSummary, 5, {textObject(u"[SUM(frDBDataSet1.Toplam)]"_s)}));
    const auto r = prepareReport(t, data.sets());
    QCOMPARE(pageTexts(*r, 0),
             (QStringList{u"== Ak"_s, u"000001"_s, u"000002"_s, u"Ak: 2 / 30,00"_s, u"== Bor"_s,
                          u"000003"_s, u"Bor: 1 / 5,00"_s, u"== Ak"_s, u"000004"_s,
                          u"Ak: 1 / 1,00"_s, u"36,00"_s}));
}

void TestReportEngine::stretchPushesFollowingRows()
{
    const QString longText = u"uzun açıklama dar sütuna sığmaz"_s;
    Data data(QList<Invoice>{{1, longText, QDate(2024, 1, 1), 1, 0.0, {}},
                             {2, u"kısa"_s, QDate(2024, 1, 1), 1, 0.0, {}}});
    ReportTemplate t;
    ReportObject o = textObject(u"[frDBDataSet1.Unvan]"_s, 0, 20, 5);
    // The object needs both wrapping and stretching: the first breaks the text in its 20 mm
    // column, the second lets the box grow to hold the lines. The band has to stretch as well,
    // which is set below.
    o.wordWrap = true;
    o.stretch = true;
    ReportBand master =
        makeBand(BandKind::MasterData, 5, {o, textObject(u"[frDBDataSet1.FisNo]"_s, 40, 20)},
                 u"frDBDataSet1"_s);
    master.stretch = true;
    t.bands.append(master);
    const auto r = prepareReport(t, data.sets());
    const PreparedPage items = r->page(0);
    // Two items per record, so index 0 is the long name and index 2 the name of the second record.
    QCOMPARE(items.size(), 4);
    const PreparedItem& first = items.at(0);
    // Two line breaks or more mean at least three printed lines.
    QVERIFY(first.text.count(u'\n') >= 2);
    QVERIFY(first.h > 5);
    QCOMPARE(first.text.split(u'\n').join(u' '), longText); // broken between words only
    // The second record starts below the grown first one.
    QCOMPARE(items.at(2).y, first.y + first.h);
    QCOMPARE(items.at(2).text, u"kısa"_s);
}

void TestReportEngine::startNewPage()
{
    Data data;
    ReportTemplate t = listing();
    for (ReportBand& b : t.bands) {
        if (b.kind == BandKind::MasterData)
            b.startNewPage = true;
    }
    const auto r = prepareReport(t, data.sets());
    // Three records give three pages, not four: the first record does not push a blank page out
    // ahead of itself. The column header repeats at the top of each.
    QCOMPARE(r->pageCount(), 3);
    for (int p = 0; p < 3; ++p)
        QCOMPARE(pageTexts(*r, p).at(0), u"Fiş No"_s);
}

// A template without bands still gives a page to show or print: one sheet of A4, 210 by 297 mm,
// without items.
void TestReportEngine::emptyTemplateGivesBlankPage()
{
    Data data;
    const auto r = prepareReport(ReportTemplate(), data.sets());
    QCOMPARE(r->pageCount(), 1);
    QCOMPARE(r->page(0).size(), 0);
    QCOMPARE(r->pageSize, QSizeF(210, 297));
}

void TestReportEngine::cancelStopsAndRestores()
{
    QList<Invoice> invoices;
    for (int i = 1; i <= 450; ++i)
        invoices.append({double(i), u"M"_s, QDate(2024, 1, 1), 1, 0.0, {}});
    Data data(invoices);
    data.fatura.setRecNo(7);
    RenderOptions options;
    int calls = 0;
    // Returning false asks the engine to stop. The test expects exactly one call, so the first
    // progress report is already the refused one and nothing is reported after it.
    options.progress = [&](int, int records, int total) {
        ++calls;
        return records < 200 && total == 450;
    };
    // A cancelled run gives back a null pointer rather than the pages finished so far, and the
    // cursor returns to record 7 with its controls on.
    QVERIFY(!prepareReport(listing(), data.sets(), options));
    QCOMPARE(calls, 1);
    QCOMPARE(data.fatura.RecNo(), 7);
    QVERIFY(!data.fatura.ControlsDisabled());
}

// --- template files ----------------------------------------------------------------------

void TestReportEngine::templateRoundTrip()
{
    // Sets values that differ from plain defaults or are easy to lose in a file: binary picture
    // data, a line with negative height, half-transparent fill, combined frame sides and fractions
    // of a point.
    ReportTemplate t = listing();
    t.page.orientation = PageOrientation::Landscape;
    t.page.marginLeft = 12.5;
    ReportObject pic;
    pic.kind = ObjectKind::Picture;
    // The length is given because the bytes are binary: one for \x89, three letters, three control
    // bytes and \n, then "rest", twelve in all.
    pic.pictureData = QByteArray("\x89PNG\r\n\x1a\nrest", 12);
    pic.pictureFileName = u"logo.png"_s;
    pic.keepAspectRatio = false;
    ReportObject line;
    line.kind = ObjectKind::Line;
    line.width = 100;
    line.height = -3;
    line.frameColor = QColor(10, 20, 30);
    ReportObject txt = textObject(u"Ünvan: [frDBDataSet1.Unvan]"_s);
    txt.font.bold = true;
    txt.font.pointSize = 11.5;
    txt.hAlign = HAlign::Right;
    txt.vAlign = VAlign::Bottom;
    txt.frameSides = FrameLeft | FrameBottom;
    txt.fillColor = QColor(1, 2, 3, 128);
    txt.displayFormat = u"##,###.00"_s;
    txt.wordWrap = txt.stretch = true;
    ReportBand title = makeBand(BandKind::ReportTitle, 30, {pic, line, txt});
    title.keepTogether = title.startNewPage = title.stretch = true;
    for (ReportObject& o : title.objects)
        o.id = t.newId();
    title.id = t.newId();
    t.bands.prepend(title);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.frf"_s);
    t.toFile(path);
    const ReportTemplate back = ReportTemplate::fromFile(path);
    // Compared both as text and as objects: the JSON shows a difference in what is written, the
    // operator one in what is held in memory.
    QCOMPARE(back.toJson(), t.toJson());
    QVERIFY(back == t);
    // title is a copy taken before the template was saved, so its ids can be looked up in the
    // template read back. Objects and bands keep their ids across the file.
    const int textId = title.objects.last().id;
    QCOMPARE(back.object(textId)->text, txt.text);
    QCOMPARE(back.bandOf(textId)->id, title.id);
    // A fresh id is above every id read.
    ReportTemplate copy = back;
    // newId changes the template, hence a copy that is not const. The title's own id was the last
    // one taken before saving, after those of the listing and of its objects.
    QVERIFY(copy.newId() > title.id);
}

void TestReportEngine::refusedTemplates_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    // A valid opening of a template file. Rows that start with it get past the checks of format
    // and version and fail at the one fault they add.
    const QByteArray head = R"("format":"veltra-report","version":1)";
    QTest::newRow("not JSON") << QByteArray("{ bands: ") << u"damaged"_s;
    QTest::newRow("cut short") << "{" + head + R"(,"bands":[{"kind":"MasterData")" << u"damaged"_s;
    QTest::newRow("someone else's file")
        << QByteArray(R"({"format":"other","version":1})") << u"not a Veltra report template"_s;
    // One above the version used in head. A higher number gets its own message, while a missing
    // one counts as damage.
    QTest::newRow("newer version")
        << QByteArray(R"({"format":"veltra-report","version":2,"bands":[]})") << u"newer"_s;
    QTest::newRow("no version") << QByteArray(R"({"format":"veltra-report"})") << u"damaged"_s;
    QTest::newRow("bands not a list") << "{" + head + R"(,"bands":{}})" << u"damaged"_s;
    QTest::newRow("unknown band") << "{" + head + R"(,"bands":[{"kind":"Script"}]})"
                                  << u"unknown band kind 'Script'"_s;
    QTest::newRow("negative height")
        << "{" + head + R"(,"bands":[{"kind":"MasterData","height":-5}]})" << u"out of range"_s;
    QTest::newRow("text as number")
        << "{" + head + R"(,"bands":[{"kind":"MasterData","height":"5"}]})" << u"not a number"_s;
    QTest::newRow("bad colour")
        << "{" + head +
               R"(,"bands":[{"kind":"PageHeader","objects":[{"kind":"Text","textColor":"nope"}]}]})"
        << u"not a colour"_s;
    QTest::newRow("unknown object")
        << "{" + head + R"(,"bands":[{"kind":"PageHeader","objects":[{"kind":"Macro"}]}]})"
        << u"unknown kind"_s;
    // 150 + 100 mm of margins on a sheet 210 mm wide. Each value is possible alone; just their sum
    // leaves nothing to print on.
    QTest::newRow("margins fill the page")
        << "{" + head + R"(,"page":{"marginLeft":150,"marginRight":100}})" << u"no room"_s;
}

void TestReportEngine::refusedTemplates()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // The report is given bare file names below, and these resolve against the current directory.
    QDir::setCurrent(dir.path());
    listing().toFile(dir.filePath(u"good.frf"_s));
    QFile f(dir.filePath(u"bad.frf"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    TfrReport report;
    QVERIFY(report.LoadFromFile(u"good.frf"_s));
    // A good template is loaded first so that there is something to lose. After the refused file
    // both the template and its name must be as they were, which means the new one is read
    // completely before it replaces the old.
    const ReportTemplate before = report.templ();
    const QString fileBefore = report.fileName();
    try {
        report.LoadFromFile(u"bad.frf"_s);
        QFAIL("no error raised");
    } catch (const ReportError& e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        QVERIFY2(e.message().contains(u"bad.frf"_s), qPrintable(e.message()));
    }
    QVERIFY(report.templ() == before);
    QCOMPARE(report.fileName(), fileBefore);
}

// A file that does not exist is an ordinary answer, false, unlike a damaged one, which throws. The
// report keeps what it had, in the first half nothing and in the second a loaded template.
void TestReportEngine::missingTemplateLeavesReport()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    TfrReport report;
    QVERIFY(!report.LoadFromFile(u"rapor.frf"_s));
    QVERIFY(report.templ().isEmpty());
    QCOMPARE(report.fileName(), QString());
    // Although nothing was loaded, the missing name is kept as the place to save to, so a template
    // designed from scratch goes under the name that was asked for.
    QCOMPARE(QFileInfo(report.saveFileName()).fileName(), u"rapor.frf"_s);

    listing().toFile(dir.filePath(u"finans.frf"_s));
    QVERIFY(report.LoadFromFile(u"finans.frf"_s));
    const ReportTemplate loaded = report.templ();
    QVERIFY(!report.LoadFromFile(u"yok.frf"_s));
    QVERIFY(report.templ() == loaded);
    QCOMPARE(QFileInfo(report.fileName()).fileName(), u"finans.frf"_s);
}

// The name is asked for in lower case and found as Rapor.frf. The report then holds the spelling
// on the disk, not the one requested, so saving writes back to the same file on systems that tell
// the two apart.
void TestReportEngine::templateNameIgnoresCase()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    listing().toFile(dir.filePath(u"Rapor.frf"_s));
    TfrReport report;
    QVERIFY(report.LoadFromFile(u"rapor.frf"_s));
    QCOMPARE(QFileInfo(report.fileName()).fileName(), u"Rapor.frf"_s);
    QVERIFY(report.templ() == listing());
}

// --- prepared reports ----------------------------------------------------------------------

void TestReportEngine::preparedSaveLoad()
{
    Data data;
    auto r = prepareReport(listing(1), data.sets());
    r->title = u"Cari Hareket Raporu"_s;
    const QByteArray logo("\x89PNG\r\n\x1a\nlogo", 12);
    // The picture is added to the report without an item that uses it. Its index is kept to see
    // whether a loaded report still recognises the same bytes.
    const int logoIndex = r->addPicture(logo);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.frp"_s);
    r->save(path);
    const auto back = PreparedReport::load(path);
    // The same bytes added to a loaded report are the picture it already holds.
    QCOMPARE(back->addPicture(logo), logoIndex);
    QCOMPARE(back->title, r->title);
    QCOMPARE(back->pageCount(), r->pageCount());
    QCOMPARE(back->pageSize, r->pageSize);
    for (int p = 0; p < r->pageCount(); ++p) {
        QCOMPARE(pageTexts(*back, p), pageTexts(*r, p));
        QCOMPARE(back->page(p).size(), r->page(p).size());
    }
}

void TestReportEngine::preparedDamagedRefused_data()
{
    // Above 0 the first cut bytes are kept, so 20 ends inside the header; below -1 that many are
    // taken off the end, so -40 drops the last forty; -1 leaves the length alone.
    QTest::addColumn<int>("cut");  // bytes kept; -1 = all
    QTest::addColumn<int>("poke"); // 0: spoil the first byte; 1: add bytes; -1: none
    QTest::addColumn<QString>("error");
    QTest::newRow("cut in the pages") << -40 << -1 << u"damaged"_s;
    QTest::newRow("cut in the header") << 20 << -1 << u"damaged"_s;
    QTest::newRow("wrong magic") << -1 << 0 << u"not a prepared Veltra report"_s;
    QTest::newRow("bytes after the end") << -1 << 1 << u"damaged"_s;
}

void TestReportEngine::preparedDamagedRefused()
{
    QFETCH(int, cut);
    QFETCH(int, poke);
    QFETCH(QString, error);
    Data data;
    // Starts from a file the engine has just written, so the one spoiled place is the reason it is
    // refused.
    auto r = prepareReport(listing(), data.sets());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.frp"_s);
    r->save(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    if (cut > 0)
        bytes.truncate(cut);
    else if (cut < -1)
        bytes.chop(-cut);
    if (poke == 0)
        bytes[0] = 'X';
    else if (poke > 0)
        bytes.append("more");
    // Truncated on opening, because a shortened copy would otherwise keep the old tail behind it.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    try {
        PreparedReport::load(path);
        QFAIL("no error raised");
    } catch (const ReportError& e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
}

void TestReportEngine::preparedPagesSpillToFile()
{
    PreparedReport r;
    // A limit in bytes that the pages exceed at once. A text has at least 22 characters, 44 bytes,
    // so twenty items make 880 bytes a page and fifty pages over 44,000.
    r.setMemoryBudget(2000);
    const int style = r.addStyle(PreparedStyle());
    for (int p = 0; p < 50; ++p) {
        PreparedPage page;
        for (int i = 0; i < 20; ++i) {
            PreparedItem it;
            it.style = quint16(style);
            it.text = u"sayfa %1 satır %2 ğüşiöç"_s.arg(p).arg(i);
            it.y = float(i * 5);
            page.append(it);
        }
        r.appendPage(page);
    }
    QVERIFY(r.memoryBytes() <= 2000);
    QCOMPARE(r.pageCount(), 50);
    // Read out of order, last page first, so reading back must not rely on the pages being asked
    // for in sequence. The last item of each page shows that it came back whole and is the right
    // one.
    for (int p : {49, 0, 17}) {
        const PreparedPage page = r.page(p);
        QCOMPARE(page.size(), 20);
        QCOMPARE(page.at(19).text, u"sayfa %1 satır 19 ğüşiöç"_s.arg(p));
    }
}

// Saving a report without pages works, but loading such a file is refused as damaged. A loaded
// report therefore has at least one page.
void TestReportEngine::preparedWithoutPagesRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.frp"_s);
    PreparedReport().save(path);
    try {
        PreparedReport::load(path);
        QFAIL("no error raised");
    } catch (const ReportError& e) {
        QVERIFY2(e.message().contains(u"damaged"_s), qPrintable(e.message()));
    }
}

// --- exports -------------------------------------------------------------------------------

void TestReportEngine::exportCsv()
{
    QList<Invoice> invoices = sampleInvoices();
    // A name with the separator and quotation marks in it. It has to be put in quotes with its own
    // quotes doubled, or the semicolon would open a new column.
    invoices.append({16, u"Kar; \"Yıldız\""_s, QDate(2024, 4, 1), 0.5, 0.0, {}});
    Data data(invoices);
    const auto r = prepareReport(listing(150), data.sets()); // one row per page
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.csv"_s);
    ReportExport::csv(*r, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The byte order mark tells spreadsheet programs that the file is UTF-8. It takes three bytes,
    // which are skipped before the text is compared.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // The column header once, page footers left out; every row as wide as the table, the
    // total in its column; amounts with the decimal comma and no grouping.
    QCOMPARE(QString::fromUtf8(bytes.mid(3)), u"Fiş No;;\r\n"
                                              "000001;Ak Ltd.;1234,50\r\n"
                                              "000002;Çelik Şti.;250,25\r\n"
                                              "000015;Ak Ltd.;-40,00\r\n"
                                              "000016;\"Kar; \"\"Yıldız\"\"\";0,50\r\n"
                                              ";;1445,25\r\n"_s);
}

// Checks the grid of the text export. Bands are a sixth of an inch high, 25.4 / 6 mm, which gives
// one text line per row, and the margins are zero so that the first column starts at the left end
// of the line.
void TestReportEngine::exportText()
{
    Data data;
    ReportTemplate t;
    ReportObject amount = textObject(u"[frDBDataSet1.Toplam]"_s, 25.4, 25.4, 4);
    amount.hAlign = HAlign::Right;
    t.page.marginLeft = 0;
    t.page.marginTop = 0;
    t.bands.append(makeBand(BandKind::MasterData, 25.4 / 6,
                            {textObject(u"[frDBDataSet1.FisNo]"_s, 0, 25.4, 4), amount},
                            u"frDBDataSet1"_s));
    t.bands.append(makeBand(BandKind::ReportSummary, 25.4 / 6 * 2,
                            {textObject(u"Çok uzun bir metin kesilmez"_s, 0, 12.7, 4)}));
    const auto r = prepareReport(t, data.sets());
    QString out;
    readTextExport(*r, out);
    QVERIFY(out.endsWith(u'\n'));
    // One line per printed line; numbers keep to the right, ending where their box ends; a
    // text wider than its box is kept whole.
    const QStringList lines = out.chopped(1).split(u'\n');
    QCOMPARE(lines.size(), 4);
    const QStringList rows[] = {
        {u"000001"_s, u"1.234,50"_s}, {u"000002"_s, u"250,25"_s}, {u"000015"_s, u"-40,00"_s}};
    for (int i = 0; i < 3; ++i) {
        // The values are escaped because the dot in 1.234,50 would match any character in a
        // pattern.
        QVERIFY2(QRegularExpression(u"^%1 +%2$"_s.arg(QRegularExpression::escape(rows[i].at(0)),
                                                      QRegularExpression::escape(rows[i].at(1))))
                     .match(lines.at(i))
                     .hasMatch(),
                 qPrintable(lines.at(i)));
        // Equal length in each row means that the right-aligned amounts end in the same column,
        // whatever their number of digits.
        QCOMPARE(lines.at(i).size(), lines.at(0).size());
    }
    QCOMPARE(lines.at(3), u"Çok uzun bir metin kesilmez"_s);
}

void TestReportEngine::exportTextKeepsRowWhole_data()
{
    // Objects as "x width alignment text", in millimetres on one line.
    QTest::addColumn<QStringList>("objects");
    QTest::addColumn<QString>("expected");
    // Expected texts are regular expressions, so dots are escaped and " +" stands for one or more
    // blanks. In this row the name is far wider than its 20 mm, and the amount moves right by as
    // much as needed, with one blank between them.
    QTest::newRow("name runs into amount")
        << QStringList{u"0 20 L Anadolu Gıda Sanayi ve Ticaret A.Ş."_s,
                       u"20 15 R 1.234.567.890,12"_s}
        << u"Anadolu Gıda Sanayi ve Ticaret A\\.Ş\\. 1\\.234\\.567\\.890,12"_s;
    QTest::newRow("amount wider than its box")
        << QStringList{u"0 10 L Ak"_s, u"30 5 R -12.345.678,90"_s, u"35 10 L TL"_s}
        << u"Ak +-12\\.345\\.678,90 TL"_s;
    // Two texts with the same left edge stay in the order of the template, and the right-aligned
    // one follows them.
    QTest::newRow("same place keeps order")
        << QStringList{u"20 30 L Birinci"_s, u"20 30 L İkinci"_s, u"20 30 R 7"_s}
        << u" +Birinci İkinci 7"_s;
    QTest::newRow("centred wider than its box")
        << QStringList{u"0 8 C Ortalanmış uzun başlık"_s, u"8 8 C 0"_s}
        << u"Ortalanmış uzun başlık 0"_s;
    // A tab or form feed inside a text becomes a blank. The form feed matters because the export
    // uses that character to separate pages.
    QTest::newRow("control characters")
        << QStringList{u"0 40 L Sütun\tbir\fiki"_s} << u"Sütun bir iki"_s;
}

void TestReportEngine::exportTextKeepsRowWhole()
{
    QFETCH(QStringList, objects);
    QFETCH(QString, expected);
    ReportTemplate t;
    t.page.marginLeft = 0;
    t.page.marginTop = 0;
    QList<ReportObject> band;
    for (const QString& entry : objects) {
        const QStringList parts = entry.split(u' ');
        // The first three parts are position, width and alignment. The rest is joined again with
        // blanks, since the text itself may contain them.
        ReportObject o =
            textObject(parts.mid(3).join(u' '), parts.at(0).toDouble(), parts.at(1).toDouble(), 4);
        o.hAlign = parts.at(2) == u"R"_s   ? HAlign::Right
                   : parts.at(2) == u"C"_s ? HAlign::Center
                                           : HAlign::Left;
        band.append(o);
    }
    t.bands.append(makeBand(BandKind::ReportTitle, 5, band));
    Data data;
    const auto r = prepareReport(t, data.sets());
    QString out;
    readTextExport(*r, out);
    // Anchored at both ends, with a single newline at the close: the whole row has to come out as
    // one line and nothing may follow it.
    QVERIFY2(QRegularExpression(u"^%1\n$"_s.arg(expected)).match(out).hasMatch(), qPrintable(out));
}

void TestReportEngine::exportTextOfDefaultTemplates_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("register") << u"Rapor.frf"_s;
    QTest::newRow("invoice") << u"Finans.frf"_s;
}

void TestReportEngine::exportTextOfDefaultTemplates()
{
    QFETCH(QString, file);
    // Long names, large amounts and enough rows for a second page.
    QList<Invoice> invoices = longTextInvoices(12345678, 99999.99);
    invoices[0].toplam = 987654321.99;
    for (int i = 0; i < 60; ++i) {
        invoices.append({double(100 + i),
                         u"Şükrü Öztürk İnşaat Taahhüt"_s,
                         QDate(2024, 5, 1),
                         1234567.89 + i,
                         1000000.0,
                         {}});
        invoices[0].lines.append({u"K%1"_s.arg(i), u"Kalem %1"_s.arg(i), 1, 2});
    }
    Data data(invoices);
    data.fatura.First();
    const auto t = ReportTemplate::fromFile(QStringLiteral(VELTRA_TEMPLATES_DIR "/") + file);
    const auto r = prepareReport(t, data.sets());
    QVERIFY(r->pageCount() >= 2);
    QString out;
    readTextExport(*r, out);
    const QStringList pages = out.split(u'\f');
    // Form feeds stand between pages and not after the last one, so the parts match the page
    // count.
    QCOMPARE(pages.size(), r->pageCount());

    // A word is whole when blanks or the line's ends stand either side of it.
    const auto findWhole = [](const QString& line, const QString& word, qsizetype from) {
        for (qsizetype at = line.indexOf(word, from); at >= 0; at = line.indexOf(word, at + 1)) {
            const qsizetype end = at + word.size();
            if ((at == 0 || line.at(at - 1) == u' ') &&
                (end == line.size() || line.at(end) == u' '))
                return at;
        }
        return qsizetype(-1);
    };
    for (int p = 0; p < r->pageCount(); ++p) {
        const QStringList lines = pages.at(p).split(u'\n');
        // Every line of every text is whole; texts of one line side by side on the page,
        // left to right, appear so on one line.
        QMap<std::pair<qint32, int>, QList<std::pair<float, QString>>> rows;
        for (const PreparedItem& it : r->page(p)) {
            const QString text = r->text(it, p).trimmed();
            if (it.kind != PreparedItem::Text || text.isEmpty())
                continue;
            const QStringList parts = text.split(u'\n');
            for (const QString& part : parts) {
                const QString word = part.trimmed();
                const bool whole = std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
                    return findWhole(l, word, 0) >= 0;
                });
                QVERIFY2(word.isEmpty() || whole, qPrintable(word + u"\n"_s + pages.at(p)));
            }
            // Texts of several lines are left out of the side-by-side check: their lines fall on
            // different rows, and each was already looked for on its own above.
            if (parts.size() == 1)
                rows[{it.row, int(std::lround(it.y * 100))}].append({it.x, text});
        }
        for (auto row = rows.begin(); row != rows.end(); ++row) {
            QList<std::pair<float, QString>> cells = row.value();
            // Sorted by left edge alone. The stable sort keeps objects with the same edge in
            // template order, the order the export is expected to follow.
            std::stable_sort(cells.begin(), cells.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            QStringList words;
            for (const auto& c : cells)
                words.append(c.second);
            const bool found = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                qsizetype from = 0;
                for (const QString& w : words) {
                    const qsizetype at = findWhole(line, w, from);
                    if (at < 0)
                        return false;
                    // The next search starts behind the word and the blank after it, so equal
                    // words in a row have to be found one after the other and not twice at the
                    // same place.
                    from = at + w.size() + 1;
                }
                return true;
            });
            QVERIFY2(found, qPrintable(words.join(u'|') + u"\n"_s + pages.at(p)));
        }
    }
}

void TestReportEngine::exportRtf()
{
    Data data;
    auto r = prepareReport(listing(150), data.sets());
    r->title = u"Cari Hareket Raporu"_s;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.rtf"_s);
    ReportExport::rtf(*r, path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray rtf = f.readAll();
    QVERIFY(rtf.startsWith("{\\rtf1"));
    // Checked before rtfPlainText runs, because that function takes an entry off its stack at each
    // closing brace it reads as the end of a group.
    QCOMPARE(rtf.count('{'), rtf.count('}'));
    const QString text = rtfPlainText(rtf);
    const QStringList pages = text.split(u'\f');
    QCOMPARE(pages.size(), 3);
    // Texts of a row follow each other as paragraphs from left to right, and the page footer comes
    // after them, in the order the page holds them.
    QVERIFY2(pages.at(0).contains(u"Fiş No\n000001\nAk Ltd.\n1.234,50\nSayfa 1 / 3"_s),
             qPrintable(pages.at(0)));
    QVERIFY(pages.at(1).contains(u"Çelik Şti."_s));
    QVERIFY(pages.at(2).contains(u"1.444,75"_s));
}

void TestReportEngine::exportXlsx()
{
    if (!haveTool(u"unzip"_s))
        QSKIP("unzip is not installed");
    Data data;
    auto r = prepareReport(listing(150), data.sets());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.xlsx"_s);
    ReportExport::xlsx(*r, path);
    const QString sheet = run(u"unzip"_s, {u"-p"_s, path, u"xl/worksheets/sheet1.xml"_s});
    const QString styles = run(u"unzip"_s, {u"-p"_s, path, u"xl/styles.xml"_s});
    QVERIFY(!sheet.isEmpty());
    // Returns what stands inside the cell with this reference, or an empty string if there is
    // none. The match stops at the first closing tag, so it does not run into the next cell.
    const auto cell = [&](const QString& ref) {
        const QRegularExpression re(u"<c r=\"%1\"[^>]*>(.*?)</c>"_s.arg(ref));
        return re.match(sheet).captured(1);
    };
    QVERIFY(cell(u"A1"_s).contains(u"Fiş No"_s));
    // The number is stored as 1 and not as the printed 000001, so a spreadsheet can calculate with
    // it. The zeros come from the cell's format, checked at the end.
    QCOMPARE(cell(u"A2"_s), u"<v>1</v>"_s);
    QVERIFY(cell(u"B3"_s).contains(u"Çelik Şti."_s));
    QCOMPARE(cell(u"C2"_s), u"<v>1234.5</v>"_s);
    QCOMPARE(cell(u"C4"_s), u"<v>-40</v>"_s);
    // Row 5 holds the summary: one heading row and three invoices stand above it, although the
    // report has three pages with a heading on each.
    QCOMPARE(cell(u"C5"_s), u"<v>1444.75</v>"_s);
    // No page footers among the rows.
    QVERIFY(!sheet.contains(u"Sayfa"_s));
    // Numbers carry their display format.
    QVERIFY(styles.contains(u"formatCode=\"##,###.00\""_s));
    QVERIFY(styles.contains(u"formatCode=\"000000\""_s));
}

void TestReportEngine::exportXlsxColumnsFollowTheTable()
{
    if (!haveTool(u"unzip"_s))
        QSKIP("unzip is not installed");
    Data data;
    ReportTemplate t = listing(150);
    // Adds a title whose boxes do not line up with the table: one runs over the whole width, the
    // other starts at 50 mm, inside the second column, which spans 20 to 80. Rows move down by
    // one, so the first invoice is in row 3.
    t.bands.prepend(makeBand(
        BandKind::ReportTitle, 10,
        {textObject(u"Cari Hareket Raporu"_s, 0, 190), textObject(u"Rapor tarihi"_s, 50, 40)}));
    const auto r = prepareReport(t, data.sets());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.xlsx"_s);
    ReportExport::xlsx(*r, path);
    const QString sheet = run(u"unzip"_s, {u"-p"_s, path, u"xl/worksheets/sheet1.xml"_s});
    QVERIFY(!sheet.isEmpty());
    const auto cell = [&](const QString& ref) {
        const QRegularExpression re(u"<c r=\"%1\"[^>]*>(.*?)</c>"_s.arg(ref));
        return re.match(sheet).captured(1);
    };
    // The table's columns side by side; the title's texts land in them.
    QVERIFY(cell(u"A1"_s).contains(u"Cari Hareket Raporu"_s));
    QVERIFY(cell(u"B1"_s).contains(u"Rapor tarihi"_s));
    QCOMPARE(cell(u"A3"_s), u"<v>1</v>"_s);
    QVERIFY(cell(u"B3"_s).contains(u"Ak Ltd."_s));
    QCOMPARE(cell(u"C3"_s), u"<v>1234.5</v>"_s);
    // No fourth column: the edges of the title's boxes do not create columns of their own.
    QVERIFY(!sheet.contains(u"r=\"D3\""_s));
    // The first column is as wide as the table's widest text there (60 mm), not as the
    // title (190 mm).
    const QRegularExpression firstCol(u"<col min=\"1\" max=\"1\" width=\"([0-9.]+)\""_s);
    const QRegularExpressionMatch m = firstCol.match(sheet);
    QVERIFY(m.hasMatch());
    // Column widths in the file count characters, not millimetres. At roughly 2 mm a character, 60
    // mm is about 30 and 190 mm about 100, so a limit of 40 tells the two apart.
    QVERIFY2(m.captured(1).toDouble() < 40, qPrintable(m.captured(1)));
}

void TestReportEngine::exportPdf()
{
    if (!haveDejaVu() || !haveTool(u"pdftotext"_s) || !haveTool(u"pdffonts"_s))
        QSKIP("DejaVu Sans or poppler-utils missing");
    Data data;
    auto r = prepareReport(listing(150), data.sets());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.pdf"_s);
    ReportExport::pdf(*r, path);
    const QString text = run(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    const QStringList pages = text.split(u'\f');
    // pdftotext puts a form feed behind the last page too, so three pages split into four parts,
    // the last of them empty.
    QCOMPARE(pages.size(), 4); // a form feed after every page
    QVERIFY(pages.at(0).contains(u"Fiş No"_s));
    QVERIFY(pages.at(1).contains(u"Çelik Şti."_s));
    QVERIFY(pages.at(1).contains(u"Sayfa 2 / 3"_s));
    QVERIFY(pages.at(2).contains(u"1.444,75"_s));
    const QString fonts = run(u"pdffonts"_s, {path});
    QVERIFY2(fonts.contains(u"DejaVuSans"_s), qPrintable(fonts));
    // The first two lines of pdffonts are its column headings and the rule below them.
    for (const QString& line : fonts.split(u'\n').mid(2)) {
        if (!line.trimmed().isEmpty())
            QVERIFY2(line.contains(u" yes "_s), qPrintable(line)); // embedded
    }
}

void TestReportEngine::printOffset()
{
    if (!haveDejaVu() || !haveTool(u"pdftotext"_s))
        QSKIP("DejaVu Sans or poppler-utils missing");
    Data data;
    ReportTemplate t;
    t.bands.append(makeBand(BandKind::ReportTitle, 10, {textObject(u"Başlık"_s, 20, 40)}));
    const auto r = prepareReport(t, data.sets());
    QTemporaryDir dir;
    // Prints the report to a PDF with the given offset and returns where the first word stands, in
    // points. Both calls use the same file name; each reads its result before the next one
    // overwrites it.
    const auto xOf = [&](const QPointF& offset) {
        const QString path = dir.filePath(u"p.pdf"_s);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        ReportExport::print(*r, printer, offset, 0, 0);
        const QString html = run(u"pdftotext"_s, {u"-bbox"_s, path, u"-"_s});
        const QRegularExpression re(u"xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\""_s);
        const QRegularExpressionMatch m = re.match(html);
        return QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
    };
    const QPointF plain = xOf(QPointF());
    const QPointF shifted = xOf(QPointF(10, -3));
    const double mm = 72 / 25.4;
    // The box starts at 30 mm, the 10 mm margin plus its own 20, and the text begins slightly
    // inside it. PDF units are points, 72 to the inch, so a millimetre is about 2.83.
    QVERIFY(qAbs(plain.x() - (30.6 * mm)) < 1.5);
    QVERIFY(qAbs((shifted.x() - plain.x()) - 10 * mm) < 0.5);
    // The offset of -3 mm moves the print up, and y grows downwards here, so the difference is
    // about -8.5 points and adding 3 mm brings it back to zero.
    QVERIFY(qAbs((shifted.y() - plain.y()) + 3 * mm) < 0.5);
}

// --- preview -------------------------------------------------------------------------------

void TestReportEngine::previewShowsReport()
{
    Data data;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    listing().toFile(dir.filePath(u"Rapor.frf"_s));
    TfrReport report;
    report.Title = u"Cari Hareket Raporu"_s;
    report.addDataset(&data.ds1);
    report.addDataset(&data.ds2);
    // The two filters are not passed to the report: creating them is enough to make their formats
    // appear in the preview's save menu.
    TfrExportFilter csv(TfrExportFilter::Csv);
    TfrExportFilter rtf(TfrExportFilter::Rtf);
    QVERIFY(report.LoadFromFile(u"rapor.frf"_s));
    int shown = 0;
    // Runs in place of the modal loop, with the preview as its argument. A failed check in here
    // leaves just the lambda, and the counter shows after the call that it ran, exactly once.
    m_dialogs.onModal = [&](QWidget* w) {
        auto* preview = qobject_cast<ReportPreview*>(w);
        QVERIFY(preview);
        ++shown;
        QCOMPARE(preview->windowTitle(), u"Cari Hareket Raporu"_s);
        QCOMPARE(preview->pageCount(), 1);
        // Index 0 is the column heading "Fiş No"; the first invoice number follows it.
        QCOMPARE(pageTexts(preview->report(), 0).at(1), u"000001"_s);
        // The registered filters, PDF, and the prepared report itself.
        QCOMPARE(preview->saveKinds(), (QList<int>{-1, TfrExportFilter::Csv, TfrExportFilter::Rtf,
                                                   TfrExportFilter::Pdf}));
        for (const char* name :
             {"zoomBox", "priorButton", "nextButton", "openButton", "saveButton", "printButton",
              "findEdit", "findButton", "helpButton", "closeButton"})
            QVERIFY2(preview->findChild<QWidget*>(QString::fromLatin1(name)), name);
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(!preview->isVisible());
    };
    data.fatura.setRecNo(3);
    report.ShowReport();
    QCOMPARE(shown, 1);
    QCOMPARE(m_dialogs.texts(u"runModal"_s), QStringList{u"ReportPreview"_s});
    QCOMPARE(data.fatura.RecNo(), 3);
}

void TestReportEngine::previewNavigationZoomFind()
{
    QList<Invoice> invoices;
    // Sixty rows at 25 a page give pages of 25, 25 and 10. Invoice 40, the one name that differs,
    // is on the second page, which has index 1.
    for (int i = 1; i <= 60; ++i)
        invoices.append({double(i),
                         i == 40 ? u"Özel Müşteri"_s : u"M%1"_s.arg(i),
                         QDate(2024, 1, 1),
                         1,
                         0.0,
                         {}});
    Data data(invoices);
    ReportPreview preview(prepareReport(listing(), data.sets()), {});
    preview.show();
    preview.activateWindow();
    // Key presses need a window that has the focus, so the test waits for it before sending any.
    QVERIFY(QTest::qWaitForWindowActive(&preview));
    QCOMPARE(preview.pageCount(), 3);
    QCOMPARE(preview.currentPage(), 0);
    QTest::keyClick(&preview, Qt::Key_PageDown);
    QCOMPARE(preview.currentPage(), 1);
    QTest::keyClick(&preview, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(preview.currentPage(), 2);
    // Pressed on the last page, so it has nowhere to go and the page stays at 2.
    QTest::keyClick(&preview, Qt::Key_PageDown);
    QCOMPARE(preview.currentPage(), 2);
    QTest::keyClick(&preview, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(preview.currentPage(), 0);

    preview.setZoom(ReportPreview::Zoom::Percent, 200);
    const double twice = preview.pixelsPerMm();
    preview.setZoom(ReportPreview::Zoom::Percent, 50);
    // 200 % against 50 % is a factor of 4, and it holds whatever the resolution of the screen.
    QVERIFY(qAbs(twice / preview.pixelsPerMm() - 4) < 0.01);
    preview.setZoom(ReportPreview::Zoom::WholePage);
    const double whole = preview.pixelsPerMm();
    preview.setZoom(ReportPreview::Zoom::PageWidth);
    // The whole page has to fit in height as well as width, so its scale cannot be larger than
    // that of the page width.
    QVERIFY(preview.pixelsPerMm() >= whole);

    // Find: letter case ignored, the page of the match shown, next wraps round.
    QVERIFY(preview.find(u"özel"_s));
    QCOMPARE(preview.currentPage(), 1);
    QVERIFY(preview.isMarked(u"Özel Müşteri"_s));
    QVERIFY(!preview.isMarked(u"M41"_s));
    // The same search again starts behind the match. There is no other one, so it goes round
    // through the start and ends on the same text.
    QVERIFY(preview.find(u"özel"_s));
    QCOMPARE(preview.currentPage(), 1);
    QVERIFY(!preview.find(u"bulunmayan"_s));
    QCOMPARE(m_dialogs.texts(u"message"_s), QStringList{u"\"bulunmayan\" bulunamadı."_s});
    auto* edit = preview.findChild<QLineEdit*>(u"findEdit"_s);
    edit->setText(u"M59"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(preview.currentPage(), 2);
}

void TestReportEngine::previewSaveAndOpen_data()
{
    // The name is what the user types into the dialog, written is the file expected on disk.
    // "kayit" and "r" have no extension and get the one of the format; "r.XLSX" has one in
    // capitals and keeps it.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("starts");
    QTest::newRow("prepared") << -1 << u"kayit"_s << u"kayit.frp"_s
                              << QByteArray("VELTRA-PREPARED");
    QTest::newRow("pdf") << int(TfrExportFilter::Pdf) << u"r.pdf"_s << u"r.pdf"_s
                         << QByteArray("%PDF");
    QTest::newRow("rtf") << int(TfrExportFilter::Rtf) << u"r"_s << u"r.rtf"_s
                         << QByteArray("{\\rtf1");
    // An XLSX file is a ZIP archive, which begins with the letters PK.
    QTest::newRow("xlsx") << int(TfrExportFilter::Xlsx) << u"r.XLSX"_s << u"r.XLSX"_s
                          << QByteArray("PK");
    QTest::newRow("csv") << int(TfrExportFilter::Csv) << u"r.csv"_s << u"r.csv"_s
                         << QByteArray("\xEF\xBB\xBF");
    // The page margins appear in the text: blank lines for the top one, then blanks before the
    // first heading.
    QTest::newRow("text") << int(TfrExportFilter::Text) << u"r.txt"_s << u"r.txt"_s
                          << QByteArray("\n\n ");
}

void TestReportEngine::previewSaveAndOpen()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, written);
    QFETCH(QByteArray, starts);
    Data data;
    auto prepared = prepareReport(listing(), data.sets());
    prepared->title = u"Cari Hareket Raporu"_s;
    ReportPreview preview(std::move(prepared), {TfrExportFilter::Rtf, TfrExportFilter::Xlsx,
                                                TfrExportFilter::Csv, TfrExportFilter::Text});
    QTemporaryDir dir;
    // The answer the recorded file dialog will give. An empty list stands for a cancelled dialog,
    // which the end of this test uses.
    m_dialogs.files = {dir.filePath(name)};
    auto* menu = preview.findChild<QMenu*>(u"saveMenu"_s);
    QAction* action = nullptr;
    // Each menu entry carries its format number as data, so the entry is found by that and not by
    // its caption.
    for (QAction* a : menu->actions()) {
        if (a->data().toInt() == kind)
            action = a;
    }
    QVERIFY(action);
    action->trigger();
    // One call in total: the file dialog was asked for and no message about an error came up.
    QCOMPARE(m_dialogs.calls.size(), 1);
    QCOMPARE(m_dialogs.calls.at(0).kind, u"saveFile"_s);
    QVERIFY(m_dialogs.calls.at(0).arguments.at(0).contains(u"*."_s));
    QFile f(dir.filePath(written));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith(starts));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1); // nothing else written

    if (kind < 0) {
        // Open puts the saved report in place of the one shown.
        ReportPreview other(prepareReport(ReportTemplate(), data.sets()), {});
        QCOMPARE(pageTexts(other.report(), 0), QStringList());
        m_dialogs.files = {dir.filePath(written)};
        other.openReport();
        QCOMPARE(pageTexts(other.report(), 0), pageTexts(preview.report(), 0));
        QCOMPARE(other.windowTitle(), u"Cari Hareket Raporu"_s);
    }
    // Cancelling the dialog writes nothing.
    m_dialogs.files.clear();
    preview.saveAs(kind);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestReportEngine::previewPrint_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("fromPage"); // 0 = all pages
    QTest::addColumn<int>("toPage");
    QTest::addColumn<int>("pages");
    QTest::newRow("all pages") << true << 0 << 0 << 3;
    QTest::newRow("a range") << true << 2 << 3 << 2;
    QTest::newRow("cancelled") << false << 0 << 0 << 0;
}

void TestReportEngine::previewPrint()
{
    QFETCH(bool, accept);
    QFETCH(int, fromPage);
    QFETCH(int, toPage);
    QFETCH(int, pages);
    if (!haveTool(u"pdfinfo"_s))
        QSKIP("poppler-utils missing");
    QList<Invoice> invoices;
    for (int i = 1; i <= 60; ++i)
        invoices.append({double(i), u"M%1"_s.arg(i), QDate(2024, 1, 1), 1, 0.0, {}});
    Data data(invoices);
    ReportPreview preview(prepareReport(listing(), data.sets()), {});
    QTemporaryDir dir;
    const QString path = dir.filePath(u"printed.pdf"_s);
    m_dialogs.onModal = [&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintDialog*>(w);
        // Ends the handler if another window than the print dialog is shown; the later check of
        // the recorded name would report it too.
        QVERIFY(dialog);
        QCOMPARE(dialog->minPage(), 1);
        QCOMPARE(dialog->maxPage(), 3);
        if (!accept) {
            dialog->reject();
            return;
        }
        // What the user's choices leave on the printer.
        dialog->accept();
        QPrinter* printer = dialog->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        if (fromPage > 0) {
            printer->setPrintRange(QPrinter::PageRange);
            printer->setFromTo(fromPage, toPage);
        } else {
            printer->setPrintRange(QPrinter::AllPages);
        }
    };
    preview.print();
    QCOMPARE(m_dialogs.texts(u"runModal"_s), QStringList{u"PrintDialog"_s});
    if (!accept) {
        QVERIFY(!QFile::exists(path));
        return;
    }
    const QString info = run(u"pdfinfo"_s, {path});
    QVERIFY2(info.contains(QRegularExpression(u"Pages:\\s+%1\\n"_s.arg(pages))), qPrintable(info));
    // Printing a part of the report keeps its page numbers: the first sheet of the range still
    // says page 2 of 3.
    if (fromPage == 2)
        QVERIFY(run(u"pdftotext"_s, {path, u"-"_s}).contains(u"Sayfa 2 / 3"_s));
}

void TestReportEngine::previewHelp()
{
    Data data;
    ReportPreview preview(prepareReport(listing(), data.sets()), {});
    preview.findChild<QToolButton*>(u"helpButton"_s)->click();
    QCOMPARE(m_dialogs.calls.size(), 1);
    QCOMPARE(m_dialogs.calls.at(0).kind, u"message"_s);
    QVERIFY(m_dialogs.calls.at(0).text.contains(u"Yazdır"_s));
}

// Zoom is a scoped enumeration and is passed through the table as a plain integer; the test turns
// it back.
void TestReportEngine::previewFitsPageToWindow_data()
{
    QTest::addColumn<int>("zoom");
    QTest::newRow("page width") << int(ReportPreview::Zoom::PageWidth);
    QTest::newRow("whole page") << int(ReportPreview::Zoom::WholePage);
}

void TestReportEngine::previewFitsPageToWindow()
{
    QFETCH(int, zoom);
    const auto mode = ReportPreview::Zoom(zoom);
    Data data;
    ReportPreview preview(prepareReport(listing(), data.sets()), {});
    auto* scroll = preview.findChild<QScrollArea*>(u"pageScroll"_s);
    QWidget* page = scroll->widget();
    // The page drawn whole inside its widget, and the widget fitted to the room shown.
    const auto fits = [&] {
        const QSize room = scroll->viewport()->size();
        if (page->size() != page->sizeHint() || page->width() > room.width())
            return false;
        if (mode == ReportPreview::Zoom::PageWidth)
            return page->width() > room.width() - 12;
        return page->height() <= room.height() &&
               (page->width() > room.width() - 12 || page->height() > room.height() - 12);
    };
    preview.setZoom(mode);
    preview.resize(900, 700);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // Tried repeatedly, because the size settles as events are processed after the window is shown
    // or resized. The second size is narrow and tall, so the other direction may become the
    // limiting one.
    QTRY_VERIFY(fits());
    preview.resize(640, 820);
    QTRY_VERIFY(fits());
}

void TestReportEngine::previewTabOrder()
{
    Data data;
    ReportPreview preview(prepareReport(listing(), data.sets()), {});
    preview.show();
    preview.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&preview));
    auto* edit = preview.findChild<QLineEdit*>(u"findEdit"_s);
    edit->setFocus();
    // With text in the box its clear button appears. It is missing from the expected order, so it
    // must not take the focus on the way round.
    QTest::keyClicks(edit, u"Ak"_s); // shows the box's clear button
    // Once round the window, every control on the way.
    QStringList order;
    // Ends when the focus is back in the search box. The limit of twenty is above the thirteen
    // stops expected, so a chain that does not close gives a wrong list instead of an endless
    // loop.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString name = QApplication::focusWidget()->objectName();
        if (name == u"findEdit"_s)
            break;
        order.append(name);
    }
    QCOMPARE(order, (QStringList{u"findButton"_s, u"helpButton"_s, u"closeButton"_s,
                                 u"pageScroll"_s, u"zoomBox"_s, u"firstButton"_s, u"priorButton"_s,
                                 u"pageBox"_s, u"nextButton"_s, u"lastButton"_s, u"openButton"_s,
                                 u"saveButton"_s, u"printButton"_s}));
}

void TestReportEngine::previewZoomKeys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("percent");
    QTest::newRow("in, off the list") << 100 << int(Qt::Key_Plus) << 125;
    QTest::newRow("out, on the list") << 100 << int(Qt::Key_Minus) << 75;
    QTest::newRow("in, on the list") << 125 << int(Qt::Key_Plus) << 150;
}

void TestReportEngine::previewZoomKeys()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, percent);
    Data data;
    ReportPreview preview(prepareReport(listing(), data.sets()), {});
    preview.setZoom(ReportPreview::Zoom::Percent, from);
    QTest::keyClick(&preview, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(preview.zoomMode(), ReportPreview::Zoom::Percent);
    // At 100 % a millimetre on screen is as long as on paper: with 96 dots per inch that is 96 /
    // 25.4, about 3.78 pixels, and 125 % makes it about 4.72.
    QVERIFY(qAbs(preview.pixelsPerMm() - preview.logicalDpiX() / 25.4 * percent / 100) < 0.001);
    // The box names the zoom shown, and choosing it again keeps it.
    auto* box = preview.findChild<QComboBox*>(u"zoomBox"_s);
    // The Turkish form puts the sign before the number. In "%%1" the first sign is literal and
    // "%1" is replaced, which gives "%125".
    QCOMPARE(box->currentText(), u"%%1"_s.arg(percent));
    preview.setZoom(ReportPreview::Zoom::WholePage);
    QTest::keyClick(box, Qt::Key_Down); // from the whole page to the first percentage
    QCOMPARE(box->currentText(), u"%50"_s);
    QCOMPARE(preview.zoomMode(), ReportPreview::Zoom::Percent);
}

void TestReportEngine::showEmptyReport()
{
    TfrReport report;
    // Starts at -1 so that a handler that was not called shows up as a wrong page count.
    int pages = -1;
    m_dialogs.onModal = [&](QWidget* w) {
        auto* preview = qobject_cast<ReportPreview*>(w);
        pages = preview->pageCount();
        QCOMPARE(preview->windowTitle(), u"Önizleme"_s);
        preview->close();
    };
    report.ShowReport();
    QCOMPARE(pages, 1);
}

// --- the default templates ---------------------------------------------------------------

void TestReportEngine::defaultRegisterTemplate()
{
    // The day 1 + i % 28 runs from 1 to 28, which is a valid date for each record.
    QList<Invoice> invoices;
    for (int i = 1; i <= 120; ++i)
        invoices.append({double(i),
                         u"Müşteri %1"_s.arg(i),
                         QDate(2024, 1, 1 + i % 28),
                         100.0 * i,
                         50.0 * i,
                         {}});
    Data data(invoices);
    const auto t = ReportTemplate::fromFile(QStringLiteral(VELTRA_TEMPLATES_DIR "/Rapor.frf"));
    const auto r = prepareReport(t, data.sets());
    QVERIFY(r->pageCount() >= 3);
    for (int p = 0; p < r->pageCount(); ++p) {
        const QStringList s = pageTexts(*r, p);
        QVERIFY(s.contains(u"Fiş No"_s) && s.contains(u"Kalan"_s) && s.contains(u"Ödeme Tarihi"_s));
        QVERIFY(s.contains(u"Sayfa %1 / %2"_s.arg(p + 1).arg(r->pageCount())));
    }
    QVERIFY(pageTexts(*r, 0).contains(u"Cari Hareket Raporu"_s));
    const QStringList summary = texts(*r, BandKind::ReportSummary);
    QVERIFY(summary.contains(u"Genel toplam (120 fiş)"_s));
    QVERIFY(summary.contains(u"726.000,00"_s)); // 100 * (1 + ... + 120)
    // Received amounts are half of the totals, so what remains is 363.000,00 too; this text covers
    // either column.
    QVERIFY(summary.contains(u"363.000,00"_s));
}

void TestReportEngine::defaultInvoiceTemplate()
{
    Data data;
    // The template prints the current invoice alone, so the names and stock lines of the others
    // must be missing from the page.
    data.fatura.setRecNo(1);
    const auto t = ReportTemplate::fromFile(QStringLiteral(VELTRA_TEMPLATES_DIR "/Finans.frf"));
    const auto r = prepareReport(t, data.sets());
    QCOMPARE(r->pageCount(), 1);
    const QStringList s = pageTexts(*r, 0);
    QVERIFY(s.contains(u"FATURA"_s));
    QVERIFY(s.contains(u"Ak Ltd."_s));
    QVERIFY(s.contains(u"000001"_s));
    QVERIFY(s.contains(u"05.01.2024"_s));
    QVERIFY(s.contains(u"Vida"_s) && s.contains(u"Somun"_s) && !s.contains(u"Pul"_s));
    QVERIFY(s.contains(u"1.234,50"_s));
    QVERIFY(s.contains(u"Yüz Türk Lirası"_s));
    QVERIFY(!s.contains(u"Çelik Şti."_s));
}

void TestReportEngine::longInvoiceRepeatsLineHeadings()
{
    QList<Invoice> invoices = sampleInvoices();
    // Appended behind the two lines the first invoice already has, enough to carry the stock lines
    // over to a further page.
    for (int i = 1; i <= 90; ++i)
        invoices[0].lines.append({u"K%1"_s.arg(i), u"Kalem %1"_s.arg(i), 1, 2});
    Data data(invoices);
    data.fatura.setRecNo(1);
    const auto t = ReportTemplate::fromFile(QStringLiteral(VELTRA_TEMPLATES_DIR "/Finans.frf"));
    const auto r = prepareReport(t, data.sets());
    QVERIFY(r->pageCount() >= 2);
    for (int p = 0; p < r->pageCount(); ++p) {
        const QStringList s = pageTexts(*r, p);
        QVERIFY2(s.contains(u"Stok Kodu"_s) && s.contains(u"Tutar"_s), qPrintable(s.join(u'|')));
        QVERIFY(s.contains(u"Sayfa %1 / %2"_s.arg(p + 1).arg(r->pageCount())));
        // The customer block opens the invoice; the totals close it.
        QCOMPARE(s.contains(u"Ak Ltd."_s), p == 0);
        QCOMPARE(s.contains(u"Genel Toplam"_s), p == r->pageCount() - 1);
    }
    const QStringList lines = texts(*r, BandKind::DetailData);
    // The lines run from the first to the last across the pages, and S3, which belongs to the
    // second invoice, is not among them.
    QVERIFY(lines.contains(u"K1"_s) && lines.contains(u"K90"_s) && !lines.contains(u"S3"_s));
}

void TestReportEngine::defaultTemplatesCutNoText_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("register") << u"Rapor.frf"_s;
    QTest::newRow("invoice") << u"Finans.frf"_s;
}

void TestReportEngine::defaultTemplatesCutNoText()
{
    QFETCH(QString, file);
    // The longest texts the fields hold, and a long remark.
    QList<Invoice> invoices = longTextInvoices(1, 2);
    // Guards the sample: if the name in longTextInvoices were shortened, this test would go on
    // passing without trying a name of 35 characters.
    QCOMPARE(invoices[0].unvan.size(), 35);
    Data data(invoices);
    data.fatura.First();
    // Fills two fields that Data leaves blank, through the normal edit and post, so the remark and
    // the document number are measured as well.
    data.fatura.Edit();
    data.fatura.FieldByName(u"Aciklama"_s)
        ->setAsString(
            u"Vade sonunda ödenmeyen tutarlar için gecikme faizi uygulanır. "_s.repeated(8));
    data.fatura.FieldByName(u"BelgeNo"_s)->setAsString(u"IRS2024-99"_s);
    data.fatura.Post();
    const auto t = ReportTemplate::fromFile(QStringLiteral(VELTRA_TEMPLATES_DIR "/") + file);
    const auto r = prepareReport(t, data.sets());
    // Every text fits its box, across and down: nothing is cut off or runs into its
    // neighbours.
    MmMetrics metrics;
    for (int p = 0; p < r->pageCount(); ++p) {
        for (const PreparedItem& it : r->page(p)) {
            if (it.kind != PreparedItem::Text)
                continue;
            const QString text = r->text(it, p);
            // Measured with the font the item is printed in, looked up through its style number.
            const ReportFont& font = r->style(it.style).font;
            const QStringList lines = text.split(u'\n');
            for (const QString& line : lines)
                QVERIFY2(metrics.width(font, line) <= it.w - 2 * textPaddingX + 0.05,
                         qPrintable(line));
            QVERIFY2(lines.size() * metrics.lineSpacing(font) <= it.h - 2 * textPaddingY + 0.05,
                     qPrintable(text));
        }
    }
}

// --- print conditions, computed datasets, totals in the title -----------------------------

namespace {

/// An invoice print: the current invoice and a VAT breakdown band that needs two rates.
ReportTemplate vatTemplate()
{
    // The detail band walks the VAT rows instead of the invoice lines. Those rows have no link to
    // the invoice, so just what vatRows holds decides whether the limit of two records is reached.
    ReportTemplate t;
    t.bands.append(makeBand(BandKind::MasterData, 6, {textObject(u"[frDBDataSet1.FisNo]"_s)},
                            u"frDBDataSet1"_s));
    t.bands.last().range = RecordRange::Current;
    t.bands.append(makeBand(BandKind::DetailData, 6,
                            {textObject(u"KDV [frDBDataSet4.Oran]"_s, 0, 40),
                             textObject(u"[frDBDataSet4.Kdv]"_s, 40, 40)},
                            u"frDBDataSet4"_s));
    t.bands.last().minRecords = 2;
    return t;
}

} // namespace

void TestReportEngine::vatBreakdownNeedsTwoRates_data()
{
    QTest::addColumn<int>("rates");
    QTest::addColumn<QStringList>("printed");
    // One rate is suppressed like none at all, since the band asks for two records. From two on,
    // each row prints its rate and its VAT.
    QTest::newRow("none") << 0 << QStringList{};
    QTest::newRow("one") << 1 << QStringList{};
    QTest::newRow("two") << 2 << QStringList{u"KDV %08"_s, u"8,00"_s, u"KDV %18"_s, u"36,00"_s};
}

void TestReportEngine::vatBreakdownNeedsTwoRates()
{
    QFETCH(int, rates);
    QFETCH(QStringList, printed);
    Data data;
    const QList<QVariantList> all{{8.0, 100.0, 8.0}, {18.0, 200.0, 36.0}};
    // Set before sets() is called, which copies the rows into the dataset. With a count of 0 the
    // list is empty.
    data.vatRows = all.mid(0, rates);
    const auto r = prepareReport(vatTemplate(), data.sets());
    QCOMPARE(texts(*r, BandKind::DetailData), printed);
}

void TestReportEngine::printWhen_data()
{
    QTest::addColumn<QVariant>("alinan");
    // The condition names a field. Blank and zero hide the object, any other number shows it, a
    // negative one too, so it is not a test for more than zero.
    QTest::addColumn<bool>("shown");
    QTest::newRow("blank") << QVariant() << false;
    QTest::newRow("zero") << QVariant(0.0) << false;
    QTest::newRow("received") << QVariant(10.0) << true;
    QTest::newRow("negative") << QVariant(-5.0) << true;
}

void TestReportEngine::printWhen()
{
    QFETCH(QVariant, alinan);
    QFETCH(bool, shown);
    QList<Invoice> invoices = sampleInvoices();
    invoices[0].alinan = alinan;
    Data data(invoices);
    ReportTemplate t;
    ReportObject label = textObject(u"Kalan"_s, 0, 30);
    label.printWhen = u"[frDBDataSet1.Alinan]"_s;
    ReportObject value = textObject(u"[frDBDataSet1.Kalan]"_s, 30, 30);
    value.printWhen = label.printWhen;
    ReportObject note = textObject(u"Not"_s, 60, 30);
    note.printWhen = u"[frDBDataSet1.Unvan]"_s;
    // There is no data band, so the fields in the summary take their values from the current
    // record, the first invoice, whose received amount was replaced above.
    t.bands.append(makeBand(BandKind::ReportSummary, 6, {label, value, note}));
    const auto r = prepareReport(t, data.sets());
    const QStringList s = texts(*r, BandKind::ReportSummary);
    QCOMPARE(s.contains(u"Kalan"_s), shown);
    // Label and value share one condition and come and go together; the note has its own, which
    // leaves one text when the others are hidden.
    QCOMPARE(s.size(), shown ? 3 : 1);
    QVERIFY(s.contains(u"Not"_s)); // a text that is not blank prints
}

void TestReportEngine::rowsDatasetAsMaster()
{
    Data data;
    // Rows held in memory drive the master band just as a cursor does, with their formats and
    // totals: 8 + 36 + 10 gives 54 over three records.
    data.vatRows = {{8.0, 100.0, 8.0}, {18.0, 200.0, 36.0}, {20.0, 50.0, 10.0}};
    ReportTemplate t;
    t.bands.append(makeBand(BandKind::MasterData, 6,
                            {textObject(u"[frDBDataSet4.Oran]"_s, 0, 20),
                             textObject(u"[frDBDataSet4.Matrah]"_s, 20, 30)},
                            u"frDBDataSet4"_s));
    t.bands.append(makeBand(BandKind::ReportSummary, 6,
                            {textObject(u"[SUM(frDBDataSet4.Kdv)] [COUNT()]"_s, 0, 60)}));
    const auto r = prepareReport(t, data.sets());
    QCOMPARE(texts(*r, BandKind::MasterData),
             (QStringList{u"%08"_s, u"100,00"_s, u"%18"_s, u"200,00"_s, u"%20"_s, u"50,00"_s}));
    QCOMPARE(texts(*r, BandKind::ReportSummary), QStringList{u"54,00 3"_s});
    // Unknown fields are named like a cursor's.
    ReportTemplate bad = t;
    bad.bands[0].objects[0].text = u"[frDBDataSet4.Yok]"_s;
    try {
        prepareReport(bad, data.sets());
        QFAIL("no error raised");
    } catch (const ReportError& e) {
        QVERIFY2(e.message().contains(u"Yok"_s), qPrintable(e.message()));
    }
}

void TestReportEngine::titleShowsTheDateRange()
{
    QList<Invoice> invoices = sampleInvoices();
    // An invoice without a date and with a blank received amount. It must stay out of the earliest
    // and latest date, but its 5 counts in the total: 1444.75 + 5 = 1449.75.
    invoices.append({20, u"Tarihsiz"_s, QDate(), 5, {}, {}});
    Data data(invoices);
    ReportTemplate t = listing(150); // one invoice a page: the range is known only at the end
    t.bands.prepend(
        makeBand(BandKind::ReportTitle, 10,
                 {textObject(u"[MIN(frDBDataSet1.Tarih)] - [MAX(frDBDataSet1.Tarih)]"_s, 0, 100),
                  textObject(u"[SUM(frDBDataSet1.Toplam)]"_s, 100, 40)}));
    // The title stands on the first page, while its values are complete after the last record.
    // They have to be filled in once the walk is over.
    const auto r = prepareReport(t, data.sets());
    QVERIFY(r->pageCount() >= 3);
    // A blank date does not count; amounts are summed over the whole report.
    QCOMPARE(texts(*r, BandKind::ReportTitle),
             (QStringList{u"05.01.2024 - 01.03.2024"_s, u"1.449,75"_s}));
    // Saved and read back, the title keeps its values.
    QTemporaryDir dir;
    r->save(dir.filePath(u"r.frp"_s));
    const auto back = PreparedReport::load(dir.filePath(u"r.frp"_s));
    // The loaded report has no datasets to ask, so the finished values must be part of the file.
    QCOMPARE(texts(*back, BandKind::ReportTitle), texts(*r, BandKind::ReportTitle));
    // SUM stays for numbers only.
    ReportTemplate bad = t;
    bad.bands[0].objects[1].text = u"[SUM(frDBDataSet1.Tarih)]"_s;
    // The same date field is accepted by MIN and MAX in the title above; adding dates up is
    // refused.
    QVERIFY_THROWS_EXCEPTION(ReportError, prepareReport(bad, data.sets()));
}

void TestReportEngine::printConditionsSurviveTheFile()
{
    ReportTemplate t = vatTemplate();
    t.bands[0].objects[0].printWhen = u"[frDBDataSet1.Alinan]"_s;
    QTemporaryDir dir;
    t.toFile(dir.filePath(u"t.frf"_s));
    const ReportTemplate back = ReportTemplate::fromFile(dir.filePath(u"t.frf"_s));
    // Both settings have to come back from the file: a lost minRecords would print the VAT block
    // for a single rate, and a lost printWhen would show the object whatever its field holds.
    QCOMPARE(back.bands.at(1).minRecords, 2);
    QCOMPARE(back.bands.at(0).objects.at(0).printWhen, u"[frDBDataSet1.Alinan]"_s);
    // Files without them read as "always".
    QVERIFY(!ReportTemplate::fromJson(listing().toJson()).toJson().contains("printWhen"));
    // Settings at their default are left out of the file, so a template that uses neither does not
    // mention them.
    QVERIFY(!listing().toJson().contains("minRecords"));
}

void TestReportEngine::cancelledExportKeepsTheFileThere_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("pdf") << int(TfrExportFilter::Pdf);
    QTest::newRow("xlsx") << int(TfrExportFilter::Xlsx);
    QTest::newRow("csv") << int(TfrExportFilter::Csv);
    QTest::newRow("rtf") << int(TfrExportFilter::Rtf);
    QTest::newRow("text") << int(TfrExportFilter::Text);
}

void TestReportEngine::cancelledExportKeepsTheFileThere()
{
    QFETCH(int, kind);
    Data data;
    const auto r = prepareReport(listing(150), data.sets());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.out"_s);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    QList<std::pair<int, int>> seen;
    const bool done =
        ReportExport::write(*r, TfrExportFilter::Kind(kind), path, [&](int page, int total) {
            seen.append({page, total});
            return page < 2;
        });
    QVERIFY(!done);
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first().first, 1);
    QVERIFY(seen.last().second >= r->pageCount());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The earlier content is untouched and no other file is left beside it: an unfinished export
    // must neither replace the target nor leave a partial copy behind.
    QCOMPARE(f.readAll(), QByteArray("earlier"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"r.out"_s});
    // Not cancelled, it runs to the end.
    QVERIFY(
        ReportExport::write(*r, TfrExportFilter::Kind(kind), path, [](int, int) { return true; }));
}

// Supplies main with a QApplication, which the preview tests need for their widgets. The file
// included after it holds the generated meta-object code, needed here because the class is
// declared in a source file and not in a header.
QTEST_MAIN(TestReportEngine)
#include "test_report_engine.moc"
