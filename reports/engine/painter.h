#pragma once

#include "reports/engine/prepared.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPointF>
#include <QRawFont>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;

/// Space between a text object's frame and its text, in millimetres.
constexpr double textPaddingX = 0.6;
constexpr double textPaddingY = 0.3;

/// Fonts key the caches of measuring and painting.
size_t qHash(const ReportFont& font, size_t seed = 0) noexcept;

/// The font of a template or prepared item at its design size.
QFont toQFont(const ReportFont& font);

/// Text measurement in millimetres, the same on every device (layout and exports use it).
class MmMetrics
{
public:
    MmMetrics();
    ~MmMetrics();
    double lineSpacing(const ReportFont& font);
    double ascent(const ReportFont& font);
    double width(const ReportFont& font, const QString& text);
    /// Breaks text into lines no wider than width (words first, characters for a word that is
    /// longer than a line); existing line breaks are kept.
    QStringList wrap(const ReportFont& font, const QString& text, double width);

private:
    struct Entry;
    Entry& entry(const ReportFont& font);
    QHash<ReportFont, std::shared_ptr<Entry>> m_entries;
    /// Layout measures the same font many times in a row.
    ReportFont m_lastFont;
    Entry* m_last = nullptr;
    std::unique_ptr<QPaintDevice> m_device;
};

/// Paints the pages of a prepared report on one device at one scale. Keeps the fonts it made.
class PagePainter
{
public:
    /// pxPerMm: device pixels per millimetre (the painter's device, zoom included).
    PagePainter(const PreparedReport& report, QPaintDevice* device, double pxPerMm);
    ~PagePainter();
    /// Paints one page with its top left corner at origin (device pixels); `mark` picks items
    /// to highlight (the preview's find).
    void paint(QPainter& p, int pageIndex, const QPointF& origin,
               const std::function<bool(const PreparedItem&, const QString&)>& mark = {});

private:
    struct FontEntry
    {
        QFont font;
        QFontMetricsF metrics;
        double maxCharWidth;
        QRawFont raw;
        QHash<char16_t, std::pair<quint32, double>> glyphs; ///< glyph index and advance
        int id = 0; ///< the same for every style of the same font
    };
    FontEntry& font(int style);
    /// The glyphs of a line in the style's font; false when the painter must shape it.
    bool glyphs(FontEntry& fe, const QString& line, std::vector<quint32>& indexes,
                std::vector<double>& offsets, double& width);
    const PreparedReport& m_report;
    QPaintDevice* m_device;
    double m_scale;
    QHash<int, std::shared_ptr<FontEntry>> m_fonts;
    QHash<ReportFont, std::shared_ptr<FontEntry>> m_fontsByFont;
};
