// Renders SVG masters to PNGs of given pixel sizes. The picture build runs it once for every
// picture of the list (one process, not one per picture: starting Qt was most of the cost):
//   omx_svg_render master.svg out.png width height
//   omx_svg_render --list jobs.txt        a line each, tab-separated: master out width height
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

bool parseSize(const QByteArray& text, int& out) {
    bool ok = false;
    out = text.toInt(&ok);
    return ok && out > 0 && out <= 4096;
}

int render(const QByteArray& inPath, const QByteArray& outPath, const QByteArray& width,
           const QByteArray& height) {
    int w = 0, h = 0;
    if (!parseSize(width, w) || !parseSize(height, h)) {
        std::fprintf(stderr, "bad size %s x %s\n", width.constData(), height.constData());
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(inPath));
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", inPath.constData());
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
    if (!img.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(outPath), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", outPath.constData());
        return 1;
    }
    return 0;
}

int renderList(const char* listPath) {
    QFile list(QString::fromLocal8Bit(listPath));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", listPath);
        return 1;
    }
    int lineNo = 0;
    while (!list.atEnd()) {
        const QByteArray line = list.readLine().trimmed();
        ++lineNo;
        if (line.isEmpty()) continue;
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 4) {
            std::fprintf(stderr, "%s:%d: expected 'master out width height'\n", listPath, lineNo);
            return 2;
        }
        if (const int rc = render(f[0], f[1], f[2], f[3]); rc != 0) return rc;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool listForm = argc == 3 && QByteArray(argv[1]) == "--list";
    if (!listForm && argc != 5) {
        std::fprintf(stderr,
                     "usage: %s master.svg out.png width height\n"
                     "       %s --list jobs.txt\n",
                     argv[0], argv[0]);
        return 2;
    }
    // A build step: never needs, or waits for, a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (listForm) return renderList(argv[2]);
    return render(argv[1], argv[2], argv[3], argv[4]);
}
