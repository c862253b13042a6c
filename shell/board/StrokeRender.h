// Turning stored strokes into pixels: the soft pen as stamps of the brush tip, the hard pen as
// a smoothed line, the erasers as the background painted back. Strokes are always drawn
// again from their points, on screen and into page pictures alike.
#pragma once

#include "TPage.h"

#include <QImage>
#include <QPainter>

// Where strokes are drawn: an image in physical pixels with a painter begun on it.
class TStrokeCanvas {
public:
    // background: an image aligned with this one that erasers paint back when a stroke is
    // drawn without a page picture (the board's background cache); may be null.
    TStrokeCanvas(QImage& image, const QImage* background);

    QImage& Image() { return FImage; }
    QPainter& Painter() { return FPainter; }
    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    const QImage* Background() const { return FBackground; }
    // The image's pixels, for writing beside the painter.
    uchar* Bits() const { return FBits; }
    qsizetype BytesPerLine() const { return FImage.bytesPerLine(); }

    // Plain drawing: every stamp through the painter, no shortcut. The pixels are the same
    // either way; tests and the benchmark compare the two.
    void SetPlain(bool plain) { FPlain = plain; }
    bool Plain() const { return FPlain; }

private:
    QImage& FImage;
    const QImage* FBackground;
    uchar* FBits;
    bool FPlain = false;
    QPainter FPainter;
};

// Draws one stroke. picture: the page's picture in page units, or null to paint erasers back
// from the canvas's background. A page point p lands at (p - pan) * zoom.
void DrawStroke(TStrokeCanvas& canvas, const QImage* picture, const TStroke& stroke, int panX, int panY,
                double zoom);

// Stamps the brush tip of colour c and the given size at every pixel step of the line a-b
// (page points). Nothing is drawn when either end falls off the canvas.
void StampLine(TStrokeCanvas& canvas, int c, const TStrokePoint& a, const TStrokePoint& b, float size,
               int panX, int panY, double zoom);

// The turn in degrees (0..180) between the directions a->b and c->d; 0 when a equals b or c
// equals d.
float TurnAngle(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c, const TStrokePoint& d);

// The side of the square a stamp of this size covers at this zoom: odd, at least 3.
int StampSide(float size, double zoom);
