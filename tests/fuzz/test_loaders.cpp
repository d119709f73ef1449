// Damaged files the fuzz targets brought up, and the checks the loaders make on every enum,
// size and count: each is refused with the loader's error, never read as it comes.

#include "reports/engine/prepared.h"
#include "reports/engine/report.h"
#include "reports/engine/template.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

using ItemChange = std::function<void(PreparedItem&)>;

/// A small prepared report: one style with a see-through text colour and a fill, one page
/// with a text item changed as given.
std::unique_ptr<PreparedReport> sample(const ItemChange& change = {})
{
    // The id that addStyle gives goes into the item, so the item points at a real style before any
    // change is applied. textColorOffset reads style 0, so the sample has to keep this as its one
    // style.
    auto r = std::make_unique<PreparedReport>();
    PreparedStyle st;
    st.textColor = QColor(10, 20, 30, 128);
    st.fillColor = QColor(255, 255, 0);
    st.frameSides = FrameLeft | FrameBottom;
    const int style = r->addStyle(st);
    PreparedItem it;
    it.style = quint16(style);
    it.text = u"Toplam"_s;
    it.x = 10;
    it.y = 20;
    it.w = 30;
    it.h = 5;
    it.band = quint8(BandKind::MasterData);
    // The change runs after the sound values are set and before the page is appended. It can
    // override any field, and the page stores the changed item. An empty function leaves the item
    // sound.
    if (change)
        change(it);
    r->appendPage({it});
    return r;
}

/// Where the style's text colour begins in a saved sample: after the magic, the version, the
/// title, the page size, the style count and the style's font and alignments.
qsizetype textColorOffset(const PreparedReport& r)
{
    // The length is measured by streaming the same fields again, not counted by hand, because the
    // title and font family vary in length. Types, order and stream version must match what the
    // report's save writes. The two quint32(1) stand for the version and the style count.
    QByteArray head;
    QDataStream s(&head, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_0);
    const PreparedStyle& st = r.style(0);
    s << quint32(1) << r.title << r.pageSize << quint32(1) << st.font.family << st.font.pointSize
      << st.font.bold << st.font.italic << st.font.underline << qint32(st.hAlign)
      << qint32(st.vAlign);
    // sizeof counts the closing null of the literal, which is not in the file: 17 - 1 = 16 bytes
    // of magic, then the measured head.
    return qsizetype(sizeof("VELTRA-PREPARED\n") - 1) + head.size();
}

// Gives the message of the ReportError, or an empty string when the file loads. An exception of
// another type is not caught here, so it fails the test instead of passing as a refusal.
QString loadError(const QString& path)
{
    try {
        PreparedReport::load(path);
    } catch (const ReportError& e) {
        return e.message();
    }
    return QString();
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from the function it stands in, so this helper has to return void.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Lets a data table carry a std::function as a column, for addColumn and QFETCH. The macro has to
// stand at global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(ItemChange)

class TestLoaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The baseline for the damage cases: an unchanged sample must load, with the alpha of 128
    // kept.
    void preparedColoursReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"r.frp"_s);
        const auto r = sample();
        r->save(path);
        const auto back = PreparedReport::load(path);
        QCOMPARE(back->style(0).textColor, QColor(10, 20, 30, 128));
        QCOMPARE(back->style(0).fillColor, QColor(255, 255, 0));
        // The sample sets no frame colour, so both an invalid colour and black count as read back
        // right.
        QVERIFY(!back->style(0).frameColor.isValid() ||
                back->style(0).frameColor == QColor(Qt::black));
        QCOMPARE(back->page(0).at(0).text, u"Toplam"_s);
    }

    // The kind is the first byte of a streamed QColor. The rows overwrite that byte alone, so file
    // length and colour values stay as they were.
    void preparedColourKindChecked_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("loads");
        QTest::newRow("no colour") << 0 << true;
        QTest::newRow("rgb") << 1 << true;
        QTest::newRow("hsv, never written") << 2 << false;
        QTest::newRow("beyond every kind") << 7 << false;
        // Stored in one byte, -3 becomes 0xFD, so this row covers a byte with its top bit set.
        QTest::newRow("negative") << -3 << false;
    }

    void preparedColourKindChecked()
    {
        QFETCH(int, kind);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"r.frp"_s);
        const auto r = sample();
        r->save(path);
        QByteArray bytes = readAll(path);
        const qsizetype at = textColorOffset(*r);
        // Guards the computed offset. If the layout of the file shifts, the test stops here
        // instead of patching some other byte and judging the wrong damage.
        QCOMPARE(int(bytes.at(at)), 1); // the text colour is an RGB one
        bytes[at] = char(kind);
        writeAll(path, bytes);
        const QString error = loadError(path);
        if (loads)
            QCOMPARE(error, QString());
        else
            QVERIFY2(error.contains(u"is damaged"_s), qPrintable(error));
    }

    // Each row spoils one aspect of an otherwise sound item, so a refusal can be put down to that
    // change.
    void preparedItemChecked_data()
    {
        QTest::addColumn<ItemChange>("change");
        // The lambda below captures this by value because it runs in the test function, after this
        // function has returned.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("band of no kind") << ItemChange([](PreparedItem& it) { it.band = 11; });
        QTest::newRow("unknown flag") << ItemChange([](PreparedItem& it) { it.flags = 0x10; });
        QTest::newRow("place not a number") << ItemChange([nan](PreparedItem& it) { it.x = nan; });
        // 3e9 is finite, so a check for infinity and NaN alone would let it through. It is also
        // beyond the range of a 32-bit int.
        QTest::newRow("size beyond any page") << ItemChange([](PreparedItem& it) { it.h = 3e9f; });
        QTest::newRow("infinite width")
            << ItemChange([](PreparedItem& it) { it.w = std::numeric_limits<float>::infinity(); });
        QTest::newRow("negative row") << ItemChange([](PreparedItem& it) { it.row = -1; });
        QTest::newRow("number flag without a number") << ItemChange([](PreparedItem& it) {
            it.flags = PreparedItem::HasNumber;
            it.number = std::nan("");
        });
        // The sample has one style, with index 0, so 1 is the first index past the end.
        QTest::newRow("style of none") << ItemChange([](PreparedItem& it) { it.style = 1; });
        // The sample adds no pictures, so even index 0 points at nothing.
        QTest::newRow("picture of none") << ItemChange([](PreparedItem& it) {
            it.kind = PreparedItem::Picture;
            it.picture = 0;
        });
    }

    void preparedItemChecked()
    {
        QFETCH(ItemChange, change);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"r.frp"_s);
        // Saving has to accept the damaged item, since the check under test is the one made on
        // loading.
        sample(change)->save(path);
        const QString error = loadError(path);
        QVERIFY2(error.contains(u"The prepared report"_s) && error.contains(u"is damaged"_s),
                 qPrintable(error));
    }

    void preparedVersionZeroRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"r.frp"_s);
        sample()->save(path);
        QByteArray bytes = readAll(path);
        // The version is the four bytes right after the 16 bytes of magic. Replacing four bytes
        // with four keeps the rest of the file in place.
        const qsizetype at = qsizetype(sizeof("VELTRA-PREPARED\n") - 1);
        bytes.replace(at, 4, QByteArray(4, '\0'));
        writeAll(path, bytes);
        QVERIFY(loadError(path).contains(u"is damaged"_s));
    }

    // An empty error column means that the template must load.
    void templateCountsChecked_data()
    {
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("objectsPerBand");
        QTest::addColumn<QString>("error");
        // 1000 bands must pass and 1001 must fail, which pins both sides of the limit.
        QTest::newRow("many bands") << 1000 << 0 << QString();
        QTest::newRow("too many bands") << 1001 << 0 << u"too many bands"_s;
        QTest::newRow("too many objects in one band") << 1 << 100001 << u"too many objects"_s;
        // 3 x 40000 makes 120000 objects, though no band holds more than 40000, so the count has
        // to run across the bands.
        QTest::newRow("too many objects in all") << 3 << 40000 << u"too many objects"_s;
    }

    void templateCountsChecked()
    {
        QFETCH(int, bands);
        QFETCH(int, objectsPerBand);
        QFETCH(QString, error);
        QByteArray object = R"({"kind":"Line"},)";
        QByteArray band = R"({"kind":"MasterData","objects":[)" + object.repeated(objectsPerBand);
        // Drops the comma after the last object. With no objects the last character is the opening
        // bracket, which must stay.
        if (objectsPerBand)
            band.chop(1);
        band += "]},";
        QByteArray json =
            R"({"format":"veltra-report","version":1,"bands":[)" + band.repeated(bands);
        // Drops the comma after the last band. This needs at least one band, as each row of the
        // table has.
        json.chop(1);
        json += "]}";
        try {
            const ReportTemplate t = ReportTemplate::fromJson(json);
            QVERIFY2(error.isEmpty(), "no error raised");
            QCOMPARE(t.bands.size(), bands);
        } catch (const ReportError& e) {
            // An error in a row that expects none fails on the first condition; otherwise the
            // message must also name the limit that was broken.
            QVERIFY2(!error.isEmpty() && e.message().contains(u"damaged"_s) &&
                         e.message().contains(error),
                     qPrintable(e.message()));
        }
    }
};

QTEST_MAIN(TestLoaders)
#include "test_loaders.moc"
