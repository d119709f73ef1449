/*
 * Holds the pages of a prepared report and stores them in a file of their own format. Pages are
 * kept as encoded bytes, in memory up to a budget and beyond it in a temporary file; page()
 * decodes them on demand and keeps decoded ones in a cache. Items name their style and picture by
 * index, so those tables must contain an entry before a page using it is read back. save() writes
 * the tables and then the encoded pages, and load() reads them in the same order and decodes each
 * page once as a check.
 */
#include "reports/engine/prepared.h"

#include "reports/engine/report.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Written without its terminating zero, hence the sizeof - 1 in save() and load(): 16 bytes.
constexpr char fileMagic[] = "VELTRA-PREPARED\n";
// To be raised when the layout of the file or of encode() changes; load() refuses a number above
// its own.
constexpr quint32 fileVersion = 1;
/// The largest place or size of an item, in mm (the page itself is at most 10 m).
constexpr float maxPlace = 100000;

/// Writes into a buffer sized beforehand: appending field by field is what made encoding slow.
class Writer
{
public:
    // There is no bounds check: the caller's buffer must hold everything that is put.
    explicit Writer(char* p)
        : m_p(p)
    {}
    template <typename T> void put(T value)
    {
        // Copied as bytes because fields follow each other without padding and may stand at odd
        // addresses, where a direct store of T would be undefined. Values keep the byte order of
        // the machine.
        std::memcpy(m_p, &value, sizeof(T));
        m_p += sizeof(T);
    }
    void bytes(const void* data, size_t n)
    {
        std::memcpy(m_p, data, n);
        m_p += n;
    }
    char* pos() const { return m_p; }

private:
    char* m_p;
};

[[noreturn]] void damagedPage()
{
    throw ReportError(u"The prepared report is damaged"_s);
}

/// Reads what encode() wrote, checking every length against what is left.
class Reader
{
public:
    explicit Reader(const QByteArray& data)
        : m_p(data.constData())
        , m_end(m_p + data.size())
    {}
    template <typename T> T get()
    {
        if (m_end - m_p < qsizetype(sizeof(T)))
            damagedPage();
        T v;
        std::memcpy(&v, m_p, sizeof(T));
        m_p += sizeof(T);
        return v;
    }
    QString string()
    {
        // The length counts UTF-16 units of two bytes. The check multiplies in 64 bits, so a huge
        // length from a damaged file cannot wrap round to a small one.
        const quint32 n = get<quint32>();
        if (quint64(m_end - m_p) < quint64(n) * 2)
            damagedPage();
        QString s(qsizetype(n), Qt::Uninitialized);
        std::memcpy(s.data(), m_p, size_t(n) * 2);
        m_p += qsizetype(n) * 2;
        return s;
    }
    bool atEnd() const { return m_p == m_end; }

private:
    const char* m_p;
    const char* m_end;
};

// Goes over the items twice, first to add up the size and then to write. The two passes and
// decode() must agree field by field, so a new field has to be added in three places.
QByteArray encode(const PreparedPage& items)
{
    // Kind, band and flags, then style, four floats and row: 25 bytes. A text of 5 characters with
    // a number adds 4 + 10 + 8, which makes 47.
    constexpr qsizetype head = 3 + 2 + 4 * 4 + 4;
    qsizetype size = 4;
    for (const PreparedItem& it : items) {
        size += head;
        if (it.kind == PreparedItem::Text)
            size += 4 + it.text.size() * 2 + ((it.flags & PreparedItem::HasNumber) ? 8 : 0);
        else if (it.kind == PreparedItem::Picture)
            size += 4;
    }
    QByteArray out(size, Qt::Uninitialized);
    Writer w(out.data());
    w.put<quint32>(quint32(items.size()));
    for (const PreparedItem& it : items) {
        w.put<quint8>(it.kind);
        w.put<quint8>(it.band);
        w.put<quint8>(it.flags);
        // Two bytes are enough, as addStyle() stops at 0xFFFF styles.
        w.put<quint16>(it.style);
        w.put<float>(it.x);
        w.put<float>(it.y);
        w.put<float>(it.w);
        w.put<float>(it.h);
        w.put<qint32>(it.row);
        if (it.kind == PreparedItem::Text) {
            w.put<quint32>(quint32(it.text.size()));
            w.bytes(it.text.constData(), size_t(it.text.size()) * 2);
            if (it.flags & PreparedItem::HasNumber)
                w.put<double>(it.number);
        } else if (it.kind == PreparedItem::Picture) {
            w.put<qint32>(it.picture);
        }
    }
    Q_ASSERT(w.pos() == out.data() + out.size());
    return out;
}

// Raises ReportError for bytes that do not form a page. Indexes are checked against the given
// table sizes, so painting can use them without checking again.
PreparedPage decode(const QByteArray& data, int styles, int pictures)
{
    Reader r(data);
    const quint32 n = r.get<quint32>();
    // An item takes 25 bytes or more, so a count above a twentieth of the size cannot be true.
    // This comes before reserve(), which would otherwise ask for memory by a damaged count.
    if (n > quint32(data.size()) / 20)
        damagedPage();
    PreparedPage items;
    items.reserve(n);
    for (quint32 i = 0; i < n; ++i) {
        PreparedItem it;
        const quint8 kind = r.get<quint8>();
        if (kind > PreparedItem::Picture)
            damagedPage();
        it.kind = PreparedItem::Kind(kind);
        it.band = r.get<quint8>();
        if (it.band > quint8(BandKind::PageFooter))
            damagedPage();
        it.flags = r.get<quint8>();
        // A bit outside the known flags is refused rather than ignored.
        if (it.flags & ~(PreparedItem::HasNumber | PreparedItem::PageRefs |
                         PreparedItem::KeepAspect | PreparedItem::IsDate))
            damagedPage();
        it.style = r.get<quint16>();
        if (it.style >= styles)
            damagedPage();
        it.x = r.get<float>();
        it.y = r.get<float>();
        it.w = r.get<float>();
        it.h = r.get<float>();
        // Painting and the exports turn places into whole device units: beyond this, or not
        // a number at all, the conversion is undefined.
        for (const float v : {it.x, it.y, it.w, it.h}) {
            // Written as a negated comparison because NaN fails every comparison and is thus
            // caught as well.
            if (!(std::fabs(v) <= maxPlace))
                damagedPage();
        }
        it.row = r.get<qint32>();
        if (it.row < 0)
            damagedPage();
        if (it.kind == PreparedItem::Text) {
            it.text = r.string();
            if (it.flags & PreparedItem::HasNumber) {
                it.number = r.get<double>();
                if (std::isnan(it.number))
                    damagedPage();
            }
        } else if (it.kind == PreparedItem::Picture) {
            it.picture = r.get<qint32>();
            if (it.picture < 0 || it.picture >= pictures)
                damagedPage();
        }
        items.append(std::move(it));
    }
    // Bytes left over mean that count and contents do not match.
    if (!r.atEnd())
        damagedPage();
    return items;
}

// One text for everything that makes a style differ, used as the key of m_styleIndex and for
// operator==. A new member of PreparedStyle must be added here, or styles differing in it alone
// would be merged by addStyle(). A missing colour is written as 0; for the fill a flag follows,
// since a fully transparent black is 0 too.
QString styleKey(const PreparedStyle& s)
{
    return u"%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14"_s.arg(s.font.family)
        .arg(s.font.pointSize)
        .arg(int(s.font.bold))
        .arg(int(s.font.italic))
        .arg(int(s.font.underline))
        .arg(int(s.hAlign))
        .arg(int(s.vAlign))
        .arg(s.textColor.isValid() ? s.textColor.rgba() : 0)
        .arg(s.frameSides)
        .arg(s.frameWidth)
        .arg(s.frameColor.isValid() ? s.frameColor.rgba() : 0)
        .arg(s.fillColor.isValid() ? s.fillColor.rgba() : 0)
        .arg(int(s.fillColor.isValid()))
        .arg(s.numberFormat);
}

// The order and types here are the file format and must match operator>> below; enums go out as
// qint32 so that their size is fixed.
QDataStream& operator<<(QDataStream& s, const PreparedStyle& st)
{
    s << st.font.family << st.font.pointSize << st.font.bold << st.font.italic << st.font.underline
      << qint32(st.hAlign) << qint32(st.vAlign) << st.textColor << qint32(st.frameSides)
      << st.frameWidth << st.frameColor << st.fillColor << st.numberFormat;
    return s;
}

/// Reads a colour as QDataStream writes one (kind, then alpha, red, green, blue and a spare
/// word), refusing a kind save() never writes: Qt's own reader takes the kind byte as it comes,
/// and a colour of no known kind is undefined behaviour wherever it is used.
QColor readColor(QDataStream& s)
{
    qint8 kind = 0;
    quint16 alpha = 0, red = 0, green = 0, blue = 0, spare = 0;
    s >> kind >> alpha >> red >> green >> blue >> spare;
    if (s.status() != QDataStream::Ok)
        return QColor();
    // Tested after the whole colour has been read, so the stream already stands at the next field.
    if (kind == QColor::Invalid)
        return QColor();
    if (kind != QColor::Rgb) {
        s.setStatus(QDataStream::ReadCorruptData);
        return QColor();
    }
    return QColor::fromRgba64(red, green, blue, alpha);
}

QDataStream& operator>>(QDataStream& s, PreparedStyle& st)
{
    // Enums and sides are read as plain integers and take effect after the range check, so the
    // style does not receive a value outside its enum.
    qint32 h = 0, v = 0, sides = 0;
    s >> st.font.family >> st.font.pointSize >> st.font.bold >> st.font.italic >>
        st.font.underline >> h >> v;
    st.textColor = readColor(s);
    s >> sides >> st.frameWidth;
    st.frameColor = readColor(s);
    st.fillColor = readColor(s);
    s >> st.numberFormat;
    // The sizes are tested in negated form, which refuses NaN along with values out of range.
    if (h < 0 || h > int(HAlign::Justify) || v < 0 || v > int(VAlign::Bottom) || sides < 0 ||
        sides > FrameAll || !(st.font.pointSize > 0 && st.font.pointSize < 1000) ||
        !(st.frameWidth >= 0 && st.frameWidth < 1000))
        s.setStatus(QDataStream::ReadCorruptData);
    if (s.status() != QDataStream::Ok)
        return s;
    st.hAlign = HAlign(h);
    st.vAlign = VAlign(v);
    st.frameSides = sides;
    return s;
}

} // namespace

bool PreparedStyle::operator==(const PreparedStyle& o) const
{
    return styleKey(*this) == styleKey(o);
}

PreparedReport::PreparedReport() = default;
PreparedReport::~PreparedReport() = default;

// Returns the index of an equal style if there is one, so the table grows with the number of
// different styles and not with the items.
int PreparedReport::addStyle(const PreparedStyle& style)
{
    const QString key = styleKey(style);
    const auto it = m_styleIndex.constFind(key);
    if (it != m_styleIndex.constEnd())
        return it.value();
    // The highest index given out is 65534, which fits the two bytes encode() has for it.
    if (m_styles.size() >= 0xFFFF)
        throw ReportError(u"The report uses too many different styles"_s);
    m_styles.push_back(style);
    const int index = int(m_styles.size()) - 1;
    m_styleIndex.insert(key, index);
    return index;
}

const PreparedStyle& PreparedReport::style(int index) const
{
    return m_styles.at(size_t(index));
}

// Pictures are compared by their bytes: a logo repeated on 200 pages is stored once and named by
// one index.
int PreparedReport::addPicture(const QByteArray& bytes)
{
    const auto it = m_pictureIndex.constFind(bytes);
    if (it != m_pictureIndex.constEnd())
        return it.value();
    m_pictures.push_back(bytes);
    const int index = int(m_pictures.size()) - 1;
    m_pictureIndex.insert(bytes, index);
    return index;
}

QImage PreparedReport::image(int index) const
{
    auto it = m_images.constFind(index);
    if (it != m_images.constEnd())
        return it.value();
    // Decoded at first use and then kept. A picture that cannot be decoded is kept as a null
    // image, so the attempt is not repeated.
    const QImage img = QImage::fromData(m_pictures.at(size_t(index)));
    m_images.insert(index, img);
    return img;
}

QString PreparedReport::text(const PreparedItem& item, int pageIndex) const
{
    // The markers are replaced when the text is read, because the page count is not final while
    // pages are still being added. The flag spares other texts the search.
    if (!(item.flags & PreparedItem::PageRefs))
        return item.text;
    QString s = item.text;
    // The index counts from 0, the printed number from 1.
    s.replace(QChar(PreparedItem::pageMarker), QString::number(pageIndex + 1));
    s.replace(QChar(PreparedItem::pagesMarker), QString::number(pageCount()));
    return s;
}

void PreparedReport::appendPage(const PreparedPage& items)
{
    PageRef ref;
    ref.data = encode(items);
    ref.size = qint32(ref.data.size());
    m_memoryBytes += ref.size;
    m_pages.push_back(std::move(ref));
    // Tested after the page is in, so memory may exceed the budget by that one page before
    // everything moves to the file.
    if (m_memoryBytes > m_budget)
        spill();
}

void PreparedReport::replacePage(int index, const PreparedPage& items)
{
    PageRef& ref = m_pages.at(size_t(index));
    // A negative offset marks a page whose bytes are in memory; a page in the file has already
    // been taken off the count by spill().
    if (ref.offset < 0)
        m_memoryBytes -= ref.size;
    // A page already in the temporary file is left there unused: the new one is kept in memory.
    ref.data = encode(items);
    ref.offset = -1;
    ref.size = qint32(ref.data.size());
    m_memoryBytes += ref.size;
    // Otherwise page() would go on returning the old items from the cache.
    m_cache.remove(index);
}

// Moves the pages held in memory to the end of the temporary file, which is created at the first
// call. With all of them out, the next call comes after another budget's worth of pages.
void PreparedReport::spill()
{
    if (!m_file) {
        m_file = std::make_unique<QTemporaryFile>(QDir::tempPath() + u"/veltra-report-XXXXXX"_s);
        if (!m_file->open())
            throw ReportError(
                u"Cannot create a temporary file for the report: %1"_s.arg(m_file->errorString()));
    }
    m_file->seek(m_file->size());
    for (PageRef& ref : m_pages) {
        // Empty data marks a page that is already in the file; encode() gives four bytes even for
        // a page without items.
        if (ref.data.isEmpty())
            continue;
        ref.offset = m_file->pos();
        if (m_file->write(ref.data) != ref.data.size())
            throw ReportError(
                u"Cannot write the temporary file of the report: %1"_s.arg(m_file->errorString()));
        m_memoryBytes -= ref.size;
        // Let go after the write has succeeded; from here on the offset and size lead to the page.
        ref.data = QByteArray();
    }
}

// The encoded bytes of a page from wherever they are. Being const does not make it free of side
// effects: it moves the position of the shared temporary file, so two threads must not call it at
// once.
QByteArray PreparedReport::pageData(int index) const
{
    const PageRef& ref = m_pages.at(size_t(index));
    if (ref.offset < 0)
        return ref.data;
    if (!m_file->seek(ref.offset))
        damagedPage();
    QByteArray data = m_file->read(ref.size);
    if (data.size() != ref.size)
        damagedPage();
    m_file->seek(m_file->size());
    return data;
}

PreparedPage PreparedReport::page(int index) const
{
    if (const PreparedPage* cached = m_cache.object(index))
        return *cached;
    auto* items =
        new PreparedPage(decode(pageData(index), int(m_styles.size()), int(m_pictures.size())));
    // Copied before the insertion, because the cache owns the items from then on and may delete
    // them at once to make room.
    const PreparedPage copy = *items;
    m_cache.insert(index, items);
    return copy;
}

void PreparedReport::save(const QString& path) const
{
    // QSaveFile writes beside the target and replaces it in commit(); leaving by an exception
    // before that keeps an existing file as it was.
    QSaveFile f(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!f.open(QIODevice::WriteOnly))
        throw ReportError(u"Cannot write %1: %2"_s.arg(shown, f.errorString()));
    f.write(fileMagic, sizeof(fileMagic) - 1);
    QDataStream s(&f);
    // A fixed version keeps the encoding of strings, sizes and colours the same whatever Qt the
    // program is built with; load() sets the same one.
    s.setVersion(QDataStream::Qt_6_0);
    s << fileVersion << title << pageSize << quint32(m_styles.size());
    for (const PreparedStyle& st : m_styles)
        s << st;
    s << quint32(m_pictures.size());
    for (const QByteArray& p : m_pictures)
        s << p;
    s << quint32(m_pages.size());
    // Pages go out in their encoded form, so saving reads them one at a time and does not decode
    // them.
    for (int i = 0; i < pageCount(); ++i)
        s << pageData(i);
    // commit() is reached when the stream has had no error; a failed write thus does not replace
    // the target.
    if (s.status() != QDataStream::Ok || !f.commit())
        throw ReportError(u"Cannot write %1: %2"_s.arg(shown, f.errorString()));
}

std::unique_ptr<PreparedReport> PreparedReport::load(const QString& path)
{
    QFile f(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(u"Cannot open %1: %2"_s.arg(shown, f.errorString()));
    // Checked before the stream is set up, so a file of another kind gets its own message instead
    // of being called damaged.
    const QByteArray magic = f.read(sizeof(fileMagic) - 1);
    if (magic != QByteArray(fileMagic))
        throw ReportError(u"%1 is not a prepared Veltra report"_s.arg(shown));
    const auto damaged = [&] {
        return ReportError(u"The prepared report %1 is damaged"_s.arg(shown));
    };
    QDataStream s(&f);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 version = 0;
    s >> version;
    if (s.status() != QDataStream::Ok || version == 0)
        throw damaged();
    if (version > fileVersion)
        throw ReportError(
            u"The prepared report %1 was made by a newer Veltra (format version %2)"_s.arg(shown)
                .arg(version));
    auto report = std::make_unique<PreparedReport>();
    quint32 count = 0;
    s >> report->title >> report->pageSize >> count;
    const qint64 size = f.size();
    // Every element takes at least a few bytes: a count beyond the file's size is damage.
    const auto plausible = [&](quint32 n) { return s.status() == QDataStream::Ok && n < size; };
    // The page size is tested in the form that also refuses NaN, and is limited to 10000 mm a
    // side.
    if (!plausible(count) || count > 0xFFFF || !(report->pageSize.width() > 0) ||
        !(report->pageSize.height() > 0) || report->pageSize.width() > 10000 ||
        report->pageSize.height() > 10000)
        throw damaged();
    for (quint32 i = 0; i < count; ++i) {
        PreparedStyle st;
        s >> st;
        if (s.status() != QDataStream::Ok)
            throw damaged();
        report->m_styles.push_back(st);
        // The index is rebuilt along with the table, so addStyle() on a loaded report finds the
        // styles it already has.
        report->m_styleIndex.insert(styleKey(st), int(i));
    }
    s >> count;
    if (!plausible(count))
        throw damaged();
    for (quint32 i = 0; i < count; ++i) {
        QByteArray p;
        s >> p;
        if (s.status() != QDataStream::Ok)
            throw damaged();
        // Must come before the move in the next step, which leaves p without its bytes.
        report->m_pictureIndex.insert(p, int(i));
        report->m_pictures.push_back(std::move(p));
    }
    s >> count;
    // Preparing always gives one page at least; the preview and print rely on it.
    if (!plausible(count) || count == 0)
        throw damaged();
    for (quint32 i = 0; i < count; ++i) {
        PageRef ref;
        s >> ref.data;
        if (s.status() != QDataStream::Ok)
            throw damaged();
        ref.size = qint32(ref.data.size());
        report->m_memoryBytes += ref.size;
        report->m_pages.push_back(std::move(ref));
        // Spilling while reading keeps a large file from being held in memory as a whole.
        if (report->m_memoryBytes > report->m_budget)
            report->spill();
    }
    if (!f.atEnd())
        throw damaged();
    // Check every page now, so that a damaged file is refused before it is shown.
    try {
        // This has to wait until both tables are complete, as decode() checks indexes against
        // their sizes. The decoded items are dropped, so the check does not fill the page cache.
        for (int i = 0; i < report->pageCount(); ++i)
            decode(report->pageData(i), int(report->m_styles.size()),
                   int(report->m_pictures.size()));
    } catch (const ReportError&) {
        // The error of decode() does not say which file it was; this one names the path.
        throw damaged();
    }
    return report;
}
