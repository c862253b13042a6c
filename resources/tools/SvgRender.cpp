// Renders one SVG master to a PNG of a given pixel size; the picture build runs it once per
// picture and scale.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s master.svg out.png width height\n", argv[0]);
        return 2;
    }
    // A build step: never needs, or waits for, a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    bool okW = false, okH = false;
    const int w = QByteArray(argv[3]).toInt(&okW);
    const int h = QByteArray(argv[4]).toInt(&okH);
    if (!okW || !okH || w <= 0 || h <= 0 || w > 4096 || h > 4096) {
        std::fprintf(stderr, "bad size %s x %s\n", argv[3], argv[4]);
        return 2;
    }
    QSvgRenderer svg(in);
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // 16 bits a channel while drawing: faint colours (a grid line at 10 % opacity) keep their
    // exact red, green and blue through premultiplication.
    QImage img(w, h, QImage::Format_RGBA64_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        svg.render(&p, QRectF(0, 0, w, h));
    }
    if (!img.convertToFormat(QImage::Format_ARGB32).save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
