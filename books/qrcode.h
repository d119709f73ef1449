#pragma once

#include <QByteArray>
#include <QImage>

/// QR codes (libqrencode).
namespace QrCode {

/// The QR code of `text` (8-bit mode, error correction level M) as a black on white picture,
/// `scale` pixels a module, with the four-module quiet zone around it. A null image when the
/// text does not fit into a QR code.
QImage image(const QByteArray& text, int scale = 4);
/// The same as PNG bytes (what a picture field holds); empty when it does not fit.
QByteArray png(const QByteArray& text, int scale = 4);

} // namespace QrCode
