#!/usr/bin/env bash
# Draws the program's pictures (tool bar, background, about box, save button) into
# app/resources/images. The PNGs are kept in the repository, so a build never needs this script;
# run it again only after changing a drawing below. Needs g++ and qt6-base-dev.
#
#   tools/make-pictures.sh [OUTPUT_DIR]     (default: app/resources/images)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/app/resources/images}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/pictures.cpp" <<'EOF'
// Every picture is drawn on a grid of its own size (32 for the tool bar) with 2-unit outlines
// on whole units, so that the 1x and 2x renderings both land on pixel edges.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

const QColor ink(0x28, 0x42, 0x5e);
const QColor paper(0xff, 0xff, 0xff);
const QColor mist(0xe6, 0xee, 0xf7);
const QColor sky(0xc4, 0xd8, 0xef);
const QColor blue(0x3b, 0x78, 0xc2);
const QColor deep(0x24, 0x55, 0x8f);
const QColor amber(0xf0, 0x9a, 0x2c);
const QColor red(0xd0, 0x4a, 0x3a);
const QColor grey(0x8a, 0x9b, 0xad);

using Drawing = std::function<void(QPainter&)>;

QPen outline(qreal width = 2)
{
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

bool render(const QString& file, int width, int height, int scale, const Drawing& draw)
{
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    draw(p);
    p.end();
    if (!image.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

/// 1x and 2x ("name@2x.png", which QIcon picks on high-density screens).
bool icon(const QString& dir, const QString& name, int size, const Drawing& draw)
{
    return render(dir + QLatin1Char('/') + name + QLatin1String(".png"), size, size, 1, draw)
           && render(dir + QLatin1Char('/') + name + QLatin1String("@2x.png"), size, size, 2,
                     draw);
}

void line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2, const QColor& c, qreal w = 2)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void block(QPainter& p, qreal x, qreal y, qreal w, qreal h, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(x, y, w, h));
}

// Invoice register: a receipt with a torn edge.
void drawRegister(QPainter& p)
{
    QPainterPath sheet;
    sheet.moveTo(6, 3);
    sheet.lineTo(26, 3);
    sheet.lineTo(26, 26);
    for (int i = 1; i <= 5; ++i)
        sheet.lineTo(26 - 4 * i, i % 2 == 1 ? 29 : 26);
    sheet.closeSubpath();
    p.setPen(outline());
    p.setBrush(paper);
    p.drawPath(sheet);
    block(p, 7, 4, 18, 4, sky);
    for (const int y : {12, 16, 20}) {
        line(p, 9, y, 16, y, grey);
        line(p, 19, y, 23, y, grey);
    }
    line(p, 9, 23, 14, 23, blue);
    line(p, 17, 23, 23, 23, amber);
}

// Outstanding balances report: a sheet with a bar chart.
void drawReport(QPainter& p)
{
    QPainterPath sheet;
    sheet.moveTo(6, 3);
    sheet.lineTo(20, 3);
    sheet.lineTo(26, 9);
    sheet.lineTo(26, 29);
    sheet.lineTo(6, 29);
    sheet.closeSubpath();
    p.setPen(outline());
    p.setBrush(paper);
    p.drawPath(sheet);
    QPainterPath fold;
    fold.moveTo(20, 3);
    fold.lineTo(20, 9);
    fold.lineTo(26, 9);
    p.setBrush(sky);
    p.drawPath(fold);
    line(p, 10, 8, 16, 8, grey);
    line(p, 10, 12, 14, 12, grey);
    block(p, 10, 18, 3, 7, blue);
    block(p, 15, 14, 3, 11, blue);
    block(p, 20, 20, 3, 5, amber);
    line(p, 9, 26, 23, 26, ink);
}

// Calculator.
void drawCalculator(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(mist);
    p.drawRoundedRect(QRectF(6, 3, 20, 26), 3, 3);
    p.setBrush(paper);
    p.drawRect(QRectF(9, 6, 14, 6));
    line(p, 15, 9, 20, 9, deep);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const bool equals = row == 2 && col == 2;
            block(p, 9 + col * 5, 15 + row * 4, 4, 3, equals ? amber : blue);
        }
    }
}

// Calendar page with rings.
void drawCalendar(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(4, 6, 24, 22), 2, 2);
    QPainterPath head;
    head.addRoundedRect(QRectF(4, 6, 24, 6), 2, 2);
    head.addRect(QRectF(4, 9, 24, 3));
    head.setFillRule(Qt::WindingFill);
    p.setBrush(blue);
    p.drawPath(head.simplified());
    for (const int x : {10, 22}) {
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, 3), QPointF(x, 8));
    }
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            const bool today = row == 1 && col == 2;
            block(p, 7 + col * 5, 15 + row * 4, 3, 2, today ? amber : grey);
        }
    }
}

// Company settings: a gear.
void drawSettings(QPainter& p)
{
    const QPointF c(16, 16);
    const int teeth = 8;
    const qreal outer = 13, inner = 10;
    QPainterPath gear;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = 2 * M_PI * i / teeth;
        const qreal half = M_PI / teeth;
        const qreal tooth = half * 0.55;
        const qreal root = half * 0.95;
        const auto at = [&](qreal r, qreal angle) {
            return c + QPointF(r * qCos(angle), r * qSin(angle));
        };
        if (i == 0)
            gear.moveTo(at(inner, a - root));
        else
            gear.lineTo(at(inner, a - root));
        gear.lineTo(at(outer, a - tooth));
        gear.lineTo(at(outer, a + tooth));
        gear.lineTo(at(inner, a + root));
    }
    gear.closeSubpath();
    p.setPen(outline());
    p.setBrush(blue);
    p.drawPath(gear);
    p.setBrush(paper);
    p.drawEllipse(c, 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(amber);
    p.drawEllipse(c, 2, 2);
}

// About: an "i" in a circle.
void drawAbout(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(blue);
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    p.drawEllipse(QPointF(16, 9.5), 2.25, 2.25);
    p.drawRoundedRect(QRectF(14, 14, 4, 10), 1, 1);
    p.drawRect(QRectF(12, 22, 8, 2));
    p.drawRect(QRectF(12, 14, 4, 2));
}

// Exit: an open door and an arrow leaving through it.
void drawExit(QPainter& p)
{
    p.setPen(outline());
    p.setBrush(mist);
    p.drawRect(QRectF(5, 4, 14, 24));
    QPainterPath leaf;
    leaf.moveTo(5, 4);
    leaf.lineTo(13, 7);
    leaf.lineTo(13, 30);
    leaf.lineTo(5, 28);
    leaf.closeSubpath();
    p.setBrush(blue);
    p.drawPath(leaf);
    p.setPen(Qt::NoPen);
    p.setBrush(paper);
    p.drawEllipse(QPointF(11, 18), 1.25, 1.25);
    QPainterPath arrow;
    arrow.moveTo(16, 14);
    arrow.lineTo(23, 14);
    arrow.lineTo(23, 10);
    arrow.lineTo(30, 16);
    arrow.lineTo(23, 22);
    arrow.lineTo(23, 18);
    arrow.lineTo(16, 18);
    arrow.closeSubpath();
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(red);
    p.drawPath(arrow);
}

// Save: a diskette, on odd units so that it is crisp at 16 pixels as well.
void drawSave(QPainter& p)
{
    QPainterPath body;
    body.moveTo(3, 3);
    body.lineTo(25, 3);
    body.lineTo(29, 7);
    body.lineTo(29, 29);
    body.lineTo(3, 29);
    body.closeSubpath();
    p.setPen(outline());
    p.setBrush(blue);
    p.drawPath(body);
    p.setBrush(paper);
    p.drawRect(QRectF(9, 3, 13, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawRect(QRectF(17, 5, 3, 5));
    p.setPen(outline());
    p.setBrush(mist);
    p.drawRect(QRectF(7, 17, 19, 12));
    line(p, 11, 21, 21, 21, grey);
    line(p, 11, 25, 19, 25, grey);
}

// The main window's background: a faint diagonal lattice that tiles every 128 pixels.
void drawBackground(QPainter& p)
{
    const int size = 128, step = 32;
    p.fillRect(QRect(0, 0, size, size), QColor(0xee, 0xf2, 0xf6));
    p.setPen(QPen(QColor(0xe2, 0xe8, 0xef), 1));
    for (int k = -2 * size; k <= 2 * size; k += step) {
        p.drawLine(QPointF(k, 0) + QPointF(-size, -size), QPointF(k, 0) + QPointF(2 * size, 2 * size));
        p.drawLine(QPointF(k, 0) + QPointF(-size, 2 * size), QPointF(k, 0) + QPointF(2 * size, -size));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd8, 0xe0, 0xea));
    for (int x = 0; x <= size; x += step) {
        for (int y = 0; y <= size; y += step) {
            for (const QPointF at : {QPointF(x, y), QPointF(x + step / 2, y + step / 2)}) {
                QPainterPath diamond;
                diamond.moveTo(at + QPointF(0, -2));
                diamond.lineTo(at + QPointF(2, 0));
                diamond.lineTo(at + QPointF(0, 2));
                diamond.lineTo(at + QPointF(-2, 0));
                diamond.closeSubpath();
                // Drawn at every edge too, so that the tile's borders meet.
                for (const QPointF wrap : {QPointF(0, 0), QPointF(-size, 0), QPointF(0, -size),
                                           QPointF(-size, -size)})
                    p.drawPath(diamond.translated(wrap));
            }
        }
    }
}

// The about box's program picture: a "V" on a rounded square.
void drawProgram(QPainter& p)
{
    const QRectF tile(4, 4, 56, 56);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(0x4a, 0x8a, 0xd4));
    fill.setColorAt(1, deep);
    p.setPen(QPen(ink, 2));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 12, 12);
    QPainterPath shine;
    shine.addRoundedRect(tile.adjusted(3, 3, -3, -30), 9, 9);
    QLinearGradient gloss(0, 7, 0, 30);
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawPath(shine);
    // The two halves of the "V" meet on the middle line.
    QPainterPath left;
    left.moveTo(14, 15);
    left.lineTo(25, 15);
    left.lineTo(32, 33);
    left.lineTo(32, 50);
    left.closeSubpath();
    QPainterPath right;
    right.moveTo(32, 33);
    right.lineTo(39, 15);
    right.lineTo(50, 15);
    right.lineTo(32, 50);
    right.closeSubpath();
    p.setBrush(paper);
    p.drawPath(left);
    p.setBrush(amber);
    p.drawPath(right);
}

// The about box's band under the version line.
void drawBand(QPainter& p)
{
    const qreal w = 220;
    QLinearGradient g(34, 0, w, 0);
    g.setColorAt(0, deep);
    g.setColorAt(0.6, blue);
    g.setColorAt(1, QColor(blue.red(), blue.green(), blue.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(amber);
    p.drawRoundedRect(QRectF(0, 2, 28, 4), 2, 2);
    p.setBrush(g);
    p.drawRect(QRectF(34, 3, w - 34, 2));
}

// The about box's small mark: a seal with a tick.
void drawMark(QPainter& p)
{
    const QPointF c(16, 15);
    QPainterPath seal;
    const int points = 16;
    for (int i = 0; i < points; ++i) {
        const qreal a = 2 * M_PI * i / points - M_PI / 2;
        const qreal r = i % 2 == 0 ? 12 : 10.5;
        const QPointF at = c + QPointF(r * qCos(a), r * qSin(a));
        if (i == 0)
            seal.moveTo(at);
        else
            seal.lineTo(at);
    }
    seal.closeSubpath();
    QPainterPath ribbon;
    ribbon.moveTo(10, 23);
    ribbon.lineTo(8, 31);
    ribbon.lineTo(12, 29);
    ribbon.lineTo(14, 26);
    ribbon.moveTo(22, 23);
    ribbon.lineTo(24, 31);
    ribbon.lineTo(20, 29);
    ribbon.lineTo(18, 26);
    p.setPen(outline());
    p.setBrush(amber);
    p.drawPath(ribbon);
    p.setBrush(blue);
    p.drawPath(seal);
    QPainterPath tick;
    tick.moveTo(11, 15);
    tick.lineTo(15, 19);
    tick.lineTo(21, 11);
    p.setPen(QPen(paper, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pictures OUTPUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString toolbar = out + QLatin1String("/toolbar");
    const QString about = out + QLatin1String("/about");
    QDir().mkpath(toolbar);
    QDir().mkpath(about);
    bool ok = icon(toolbar, QLatin1String("register"), 32, drawRegister)
              && icon(toolbar, QLatin1String("report"), 32, drawReport)
              && icon(toolbar, QLatin1String("calculator"), 32, drawCalculator)
              && icon(toolbar, QLatin1String("calendar"), 32, drawCalendar)
              && icon(toolbar, QLatin1String("settings"), 32, drawSettings)
              && icon(toolbar, QLatin1String("about"), 32, drawAbout)
              && icon(toolbar, QLatin1String("exit"), 32, drawExit);
    // The save picture is 16 pixels, drawn on the 32 grid at half scale.
    const auto save = [](QPainter& p) {
        p.scale(0.5, 0.5);
        drawSave(p);
    };
    ok = ok && icon(out, QLatin1String("save"), 16, save);
    ok = ok && render(out + QLatin1String("/background.png"), 128, 128, 1, drawBackground);
    ok = ok && render(about + QLatin1String("/program.png"), 64, 64, 1, drawProgram);
    ok = ok && render(about + QLatin1String("/band.png"), 220, 8, 1, drawBand);
    ok = ok && render(about + QLatin1String("/mark.png"), 32, 32, 1, drawMark);
    return ok ? 0 : 1;
}
EOF

g++ -std=c++17 -O1 -fPIC "$work/pictures.cpp" -o "$work/pictures" \
    $(pkg-config --cflags --libs Qt6Gui)
mkdir -p "$out"
"$work/pictures" "$out"
echo "pictures written to $out"

# The resource file lists every picture of the default folder.
if [ "$out" = "$root/app/resources/images" ]; then
    {
        echo '<RCC>'
        echo '    <qresource prefix="/">'
        (cd "$root/app/resources" && find images -type f -name '*.png' | LC_ALL=C sort |
            sed 's|.*|        <file>&</file>|')
        echo '    </qresource>'
        echo '</RCC>'
    } >"$root/app/resources/resources.qrc"
fi
