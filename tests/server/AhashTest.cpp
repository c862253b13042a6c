// The average hash of pictures whose 8 by 8 reduction is known.
#include "Ahash.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage Filled(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}
// Black in the first half (left or top), white in the other.
QImage Halves(int side, bool leftRight) {
    QImage image = Filled(side, side, Qt::white);
    QPainter painter(&image);
    painter.fillRect(leftRight ? QRect(0, 0, side / 2, side) : QRect(0, 0, side, side / 2), Qt::black);
    return image;
}

} // namespace

TEST(Ahash, KnownPictures) {
    struct Case {
        const char* name;
        QImage picture;
        quint64 hash;
    };
    const Case cases[] = {
        {"black", Filled(100, 60, Qt::black), 0},
        {"white: every grey equals the mean", Filled(33, 17, Qt::white), 0},
        // 64 equal bits: the single-precision sum of 64 greys of 136.9 falls short of the mean.
        {"one colour", Filled(64, 64, QColor(30, 200, 90)), ~0ull},
        {"left black, right white", Halves(8, true), 0xFFFFFFFF00000000ull},
        {"top black, bottom white", Halves(8, false), 0xF0F0F0F0F0F0F0F0ull},
        {"larger halves scale alike", Halves(64, true), 0xFFFFFFFF00000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quint64 hash = 0x1234; // every bit is written
        AverageHash(c.picture, hash);
        EXPECT_EQ(hash, c.hash);
    }
}

TEST(Ahash, ScaleBitmapDrawsTheWholeSource) {
    const QImage scaled = ScaleBitmap(Halves(40, true), 8, 8);
    ASSERT_EQ(scaled.size(), QSize(8, 8));
    EXPECT_EQ(qGray(scaled.pixel(0, 4)), 0);
    EXPECT_EQ(qGray(scaled.pixel(7, 4)), 255);
}

TEST(Ahash, UnreadablePictureKeepsTheCallersValue) {
    quint64 hash = 0;
    AverageHash(QImage(), hash);
    EXPECT_EQ(hash, 0u);
}
