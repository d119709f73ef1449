/*
 * Free functions without state that give the report designer its page geometry and naming rules.
 * layoutBands() turns a template into strips in page millimetres; bandAt(), bandRect() and
 * objectPageRect() then work on that list, so it must be built again once the template changes.
 * Objects store positions relative to their band, and the band's strip turns them into page
 * positions. The rest covers captions, rules per band kind, fresh names and the limits on
 * geometry.
 */
#include "reports/engine/designer/bandlayout.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

QList<BandPlace> layoutBands(const ReportTemplate& templ)
{
    QList<const ReportBand*> order;
    for (const ReportBand& b : templ.bands)
        order.append(&b);
    // Sorting by the enum's integer value makes the order of BandKind's enumerators the print
    // order. The sort has to be stable so that bands of one kind keep their list order.
    std::stable_sort(order.begin(), order.end(), [](const ReportBand* a, const ReportBand* b) {
        return int(a->kind) < int(b->kind);
    });

    const ReportPageSetup& page = templ.page;
    const double left = page.marginLeft;
    const double width = page.printableSize().width();
    QList<BandPlace> places;
    double y = page.marginTop;
    double footers = 0;
    for (const ReportBand* b : order) {
        if (b->kind == BandKind::PageFooter) {
            footers += b->height;
            continue;
        }
        places.append({b->id, b->kind, QRectF(left, y, width, b->height)});
        y += b->height;
    }
    // On a 297 mm sheet with a 10 mm bottom margin and 15 mm of footers, the footers start at 272,
    // or at 280 when the other bands already reach that far.
    y = std::max(y, page.pageSize().height() - page.marginBottom - footers);
    for (const ReportBand* b : order) {
        if (b->kind != BandKind::PageFooter)
            continue;
        places.append({b->id, b->kind, QRectF(left, y, width, b->height)});
        y += b->height;
    }
    return places;
}

int bandAt(const QList<BandPlace>& places, double pageY)
{
    for (const BandPlace& p : places) {
        // The bottom edge is excluded, so a height shared by two strips belongs to the lower one,
        // and a band of zero height is not found here.
        if (pageY >= p.rect.top() && pageY < p.rect.bottom())
            return p.bandId;
    }
    return 0;
}

QRectF bandRect(const QList<BandPlace>& places, int bandId)
{
    for (const BandPlace& p : places) {
        if (p.bandId == bandId)
            return p.rect;
    }
    return QRectF();
}

QRectF objectPageRect(const QList<BandPlace>& places, int bandId, const ReportObject& object)
{
    const QRectF band = bandRect(places, bandId);
    return QRectF(band.left() + object.x, band.top() + object.y, object.width, object.height)
        .normalized();
}

QString bandCaption(BandKind kind)
{
    switch (kind) {
    case BandKind::ReportTitle:
        return u"Rapor Başlığı"_s;
    case BandKind::PageHeader:
        return u"Sayfa Başlığı"_s;
    case BandKind::ColumnHeader:
        return u"Sütun Başlığı"_s;
    case BandKind::GroupHeader:
        return u"Grup Başlığı"_s;
    case BandKind::MasterData:
        return u"Ana Veri"_s;
    case BandKind::DetailHeader:
        return u"Detay Başlığı"_s;
    case BandKind::DetailData:
        return u"Detay Veri"_s;
    case BandKind::DetailFooter:
        return u"Detay Altlığı"_s;
    case BandKind::GroupFooter:
        return u"Grup Altlığı"_s;
    case BandKind::ReportSummary:
        return u"Rapor Özeti"_s;
    case BandKind::PageFooter:
        return u"Sayfa Altlığı"_s;
    }
    return QString();
}

bool bandKindIsSingle(BandKind kind)
{
    switch (kind) {
    case BandKind::ReportTitle:
    case BandKind::PageHeader:
    case BandKind::ColumnHeader:
    case BandKind::ReportSummary:
    case BandKind::PageFooter:
        return true;
    default:
        return false;
    }
}

bool bandKindHasData(BandKind kind)
{
    return kind == BandKind::MasterData || kind == BandKind::DetailData;
}

QString objectNameStem(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Text:
        return u"Memo"_s;
    case ObjectKind::Line:
        return u"Line"_s;
    case ObjectKind::Rectangle:
        return u"Rect"_s;
    case ObjectKind::Picture:
        return u"Picture"_s;
    }
    return u"Object"_s;
}

QString uniqueName(const ReportTemplate& templ, const QString& stem)
{
    int top = 0;
    const auto look = [&](const QString& name) {
        if (name.size() <= stem.size() || !name.startsWith(stem, Qt::CaseInsensitive))
            return;
        // With the stem "Memo", "memo12" counts as 12, while "Memo1a" fails the conversion and is
        // ignored.
        bool ok = false;
        const int n = QStringView(name).mid(stem.size()).toInt(&ok);
        if (ok && n > top)
            top = n;
    };
    for (const ReportBand& b : templ.bands) {
        look(b.name);
        for (const ReportObject& o : b.objects)
            look(o.name);
    }
    return stem + QString::number(top + 1);
}

double roundMm(double mm)
{
    const double r = std::round(mm * 100) / 100;
    // -0.001 rounds to negative zero, which compares equal to 0 and is replaced by a plain 0.
    return r == 0 ? 0 : r; // no "-0" in the files
}

void tidyGeometry(ReportObject& object)
{
    const auto clamp = [](double v, double lo) {
        return roundMm(std::clamp(v, lo, maxDesignLength));
    };
    object.x = clamp(object.x, -maxDesignLength);
    object.y = clamp(object.y, -maxDesignLength);
    // A line's width and height are signed offsets from start to end, so negative and zero values
    // are kept.
    if (object.kind == ObjectKind::Line) {
        object.width = clamp(object.width, -maxDesignLength);
        object.height = clamp(object.height, -maxDesignLength);
    } else {
        object.width = clamp(object.width, minObjectSize);
        object.height = clamp(object.height, minObjectSize);
    }
}
