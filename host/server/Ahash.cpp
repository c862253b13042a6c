/*
 * Reduces a picture to a 64-bit hash: it is shrunk to 8 by 8 pixels, and each pixel brighter than
 * the mean grey sets its bit.
 */
#include "Ahash.h"

#include <QPainter>

namespace {

constexpr int HashSide = 8;

double Grey(QRgb pixel) {
    // The weights add up to 1, so grey stays within 0 to 255.
    return 0.59 * qGreen(pixel) + 0.3 * qRed(pixel) + 0.11 * qBlue(pixel);
}

} // namespace

QImage ScaleBitmap(const QImage& source, int width, int height) {
    QImage scaled(width, height, QImage::Format_ARGB32);
    if (scaled.isNull()) return scaled;
    // A new QImage has uninitialised pixels, which would show through transparent parts of the
    // source.
    scaled.fill(0);
    QPainter painter;
    if (!painter.begin(&scaled)) return scaled;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setOpacity(1.0);
    painter.drawImage(QRect(0, 0, width, height), source, source.rect());
    painter.end();
    return scaled;
}

void AverageHash(const QImage& source, quint64& hash) {
    const QImage picture = ScaleBitmap(source, HashSide, HashSide);
    // On failure the caller's hash keeps its former value.
    if (picture.isNull()) return;
    // The sum is kept in single precision, as the hashes other hosts compute are.
    float sum = 0;
    for (int x = 0; x < HashSide; ++x)
        for (int y = 0; y < HashSide; ++y)
            sum = float(sum + Grey(picture.pixel(x, y)));
    const double mean = double(sum) / (HashSide * HashSide);
    quint64 bits = 0;
    // Bits run down the columns: the pixel at x 2, y 3 is bit 19. The comparison is strict, so an
    // all-black picture hashes to 0.
    for (int x = 0; x < HashSide; ++x)
        for (int y = 0; y < HashSide; ++y)
            if (Grey(picture.pixel(x, y)) > mean) bits |= quint64(1) << (x * HashSide + y);
    hash = bits;
}
