/*
 * Encodes bytes with libqrencode and paints each dark module of the result as a square of pixels.
 * The PNG form goes through the same picture, so text that cannot be encoded ends as a null image
 * or as empty bytes.
 */
#include "books/qrcode.h"

#include <QBuffer>

#include <memory>
#include <qrencode.h>

namespace QrCode {

QImage image(const QByteArray& text, int scale)
{
    // The length is passed along, so zero bytes in the text are encoded too; version 0 lets the
    // library choose the size.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(text.size()),
                          reinterpret_cast<const unsigned char*>(text.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || scale < 1)
        return {};
    const int quiet = 4;
    // 21 modules at scale 4 give (21 + 8) * 4 = 116 pixels a side.
    const int side = (code->width + 2 * quiet) * scale;
    QImage img(side, side, QImage::Format_Mono);
    img.setColor(0, qRgb(255, 255, 255));
    img.setColor(1, qRgb(0, 0, 0));
    img.fill(0);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of a module is its colour: 1 is dark.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx)
                    img.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy, 1);
            }
        }
    }
    return img;
}

QByteArray png(const QByteArray& text, int scale)
{
    const QImage img = image(text, scale);
    if (img.isNull())
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return out;
}

} // namespace QrCode
