#pragma once

#include "reports/engine/template.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QTemporaryFile;

/// How a prepared text or shape looks; shared by every item that looks the same.
struct PreparedStyle
{
    ReportFont font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    QColor textColor = Qt::black;
    int frameSides = FrameNone;
    double frameWidth = 0.2;
    QColor frameColor = Qt::black;
    QColor fillColor;
    /// The display pattern of a number item ("##,###.00"); spreadsheets use it as the cell's
    /// number format. Empty = general.
    QString numberFormat;

    bool operator==(const PreparedStyle& o) const;
};

/// One item of a prepared page, in millimetres from the page's top left corner.
struct PreparedItem
{
    enum Kind : quint8 { Text, Line, Rect, Picture };
    enum Flag : quint8 {
        HasNumber = 1,  ///< the text shows `number` alone (spreadsheets write the number)
        PageRefs = 2,   ///< the text holds page number / page count markers
        KeepAspect = 4, ///< a picture keeps its proportions inside the box
        IsDate = 8,     ///< with HasNumber: `number` is the date's Julian day
    };
    /// Markers in `text` replaced when the page is shown (text() resolves them).
    static constexpr char16_t pageMarker = 0xE000;
    static constexpr char16_t pagesMarker = 0xE001;
    /// The renderer's own markers for values known only at the end (0xE100 and up); they never
    /// reach a finished report.
    static constexpr char16_t lateMarker = 0xE100;

    Kind kind = Text;
    quint8 band = 0; ///< the BandKind it came from
    quint8 flags = 0;
    quint16 style = 0;
    float x = 0;
    float y = 0;
    float w = 0; ///< a line: the end is (x + w, y + h)
    float h = 0;
    qint32 row = 0; ///< the band instance it belongs to, counted over the whole report
    QString text;   ///< lines already broken, joined with '\n'
    double number = 0;
    qint32 picture = -1;
};

using PreparedPage = QList<PreparedItem>;

/// The prepared report: the display list that preview, print and every export read, so that
/// all of them show the same thing. Pages are kept encoded; past a memory budget they move to
/// a temporary file, so a report of any length keeps memory bounded.
class PreparedReport
{
public:
    PreparedReport();
    ~PreparedReport();
    PreparedReport(const PreparedReport&) = delete;
    PreparedReport& operator=(const PreparedReport&) = delete;

    QString title;
    QSizeF pageSize{210, 297}; ///< mm, the same for every page

    int pageCount() const { return int(m_pages.size()); }
    void appendPage(const PreparedPage& items);
    /// Puts new items in place of a page made before (the title, once its totals are known).
    void replacePage(int index, const PreparedPage& items);
    /// Decodes one page (a few are cached). Raises ReportError when its data is damaged.
    PreparedPage page(int index) const;

    /// The index of a style (the same style gives the same index).
    int addStyle(const PreparedStyle& style);
    const PreparedStyle& style(int index) const;

    /// The index of a picture's bytes (the same bytes give the same index).
    int addPicture(const QByteArray& bytes);
    /// The decoded picture (cached); a null image when the bytes are not a picture.
    QImage image(int index) const;

    /// An item's text with page number and count filled in.
    QString text(const PreparedItem& item, int pageIndex) const;

    /// Writes the prepared report in Veltra's own file format; raises ReportError on failure.
    void save(const QString& path) const;
    /// Reads a file save() wrote; raises ReportError for a damaged or foreign file.
    static std::unique_ptr<PreparedReport> load(const QString& path);

    /// Encoded pages kept in memory before they move to the temporary file.
    void setMemoryBudget(qint64 bytes) { m_budget = bytes; }
    /// Bytes of encoded pages held in memory now.
    qint64 memoryBytes() const { return m_memoryBytes; }

private:
    struct PageRef
    {
        QByteArray data; ///< empty when the page is in the file
        qint64 offset = -1;
        qint32 size = 0;
    };
    QByteArray pageData(int index) const;
    void spill();

    std::vector<PageRef> m_pages;
    std::vector<PreparedStyle> m_styles;
    QHash<QString, int> m_styleIndex;
    std::vector<QByteArray> m_pictures;
    QHash<QByteArray, int> m_pictureIndex;
    mutable QHash<int, QImage> m_images;
    mutable QCache<int, PreparedPage> m_cache{8};
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_budget = 32 * 1024 * 1024;
    qint64 m_memoryBytes = 0;
};
