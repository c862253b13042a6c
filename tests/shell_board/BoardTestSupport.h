// Shared by the whiteboard tests: the application, the resources, and small builders for
// strokes and canvases.
#pragma once

#include "BoardResources.h"
#include "StrokeRender.h"
#include "TPage.h"

#include <QGuiApplication>
#include <QImage>

#include <initializer_list>
#include <memory>
#include <vector>

// Gives the board tests one application object, drawing resources loaded once, and helpers that
// build strokes and measure the pixels they leave. Loading goes through the application first, and
// both live in function statics shared by the whole test program. A test builds a stroke from
// points, draws it on an image of a known colour, then asks which pixels no longer have that
// colour.
inline QGuiApplication& BoardApp() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *app;
    // Qt keeps references to argc and argv, so they must outlive the application.
    static int argc = 1;
    static char arg0[] = "board_test";
    static char* argv[] = {arg0, nullptr};
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

// Stamps, pens and grid tiles, once per test program.
inline void LoadBoardDrawing() {
    BoardApp();
    // The lambda runs on the first call only, so a test that frees the stamps has to load them
    // again itself.
    static const bool loaded = [] {
        LoadDotStamps();
        LoadBoardPens();
        LoadGridTiles();
        return true;
    }();
    (void)loaded;
}

inline TStrokePoint Pt(float x, float y, std::uint32_t time = 0) {
    return TStrokePoint{time, x, y, 0, 0};
}

// Packs two opposite corners into one point; the tests pass them in either order.
inline TStrokePoint Rect(float x, float y, float x2, float y2) {
    return TStrokePoint{0, x, y, x2, y2};
}

inline std::unique_ptr<TStroke> MakeStroke(std::int32_t kind, std::int32_t width, std::int32_t color,
                                           std::initializer_list<std::vector<TStrokePoint>> segments) {
    auto stroke = std::make_unique<TStroke>();
    stroke->Kind = kind;
    stroke->Width = width;
    stroke->Color = color;
    for (const auto& points : segments) {
        auto segment = std::make_unique<TStrokeSegment>();
        segment->Points = points;
        stroke->Segments.push_back(std::move(segment));
    }
    return stroke;
}

inline QImage Filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // The value is stored as a premultiplied pixel, so a translucent colour must already be
    // multiplied by its alpha.
    image.fill(colour);
    return image;
}

// Draws one stroke on image (no picture, background as the erasers' source).
inline void Draw(QImage& image, const TStroke& stroke, int panX = 0, int panY = 0, double zoom = 1.0,
                 const QImage* picture = nullptr, const QImage* background = nullptr, bool plain = false) {
    TStrokeCanvas canvas(image, background);
    canvas.SetPlain(plain);
    DrawStroke(canvas, picture, stroke, panX, panY, zoom);
}

// The bounding box of the pixels that differ from colour.
inline QRect InkBox(const QImage& image, QRgb colour) {
    // A null rectangle united with a pixel gives that pixel, so an image with no other colour
    // returns an empty box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != colour) box = box.united(QRect(x, y, 1, 1));
    return box;
}

inline int InkInRow(const QImage& image, int y, QRgb colour) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x)
        n += image.pixel(x, y) != colour;
    return n;
}

inline int InkInColumn(const QImage& image, int x, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixel(x, y) != colour;
    return n;
}
