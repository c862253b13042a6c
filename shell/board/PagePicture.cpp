// Rendering and writing page pictures.
#include "PagePicture.h"

#include "BoardResources.h"
#include "StrokeRender.h"
#include "Utils.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace {

// Paints a page's strokes over a base image and can write the result to disk. RenderPagePicture
// chooses the base, either the page's picture file at scale 1 or a board background sized to the
// ink box, and Render draws on a copy of it. SavePagePicture encodes that result. The failures
// checked along the way throw through Fail, so its callers need no error codes.
[[noreturn]] void Fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QImage NewImage(int width, int height) {
    // QImage leaves new pixels uninitialised, so the caller must fill them.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) Fail(QStringLiteral("页面图片过大: %1 x %2").arg(width).arg(height));
    return image;
}

// A board page's background: the board colour with the grid tiled from the top-left corner
// at the tiles' own size.
QImage BoardBackground(const TPage& page, QSize size) {
    QImage image = NewImage(size.width(), size.height());
    image.fill(BoardColor(page.BackgroundKind));
    const QImage* tile = GridTile(page.GridType, page.GridSize);
    // A null tile has zero width and height, with which the loops below would never advance.
    if (tile && !tile->isNull()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const int tw = tile->width(), th = tile->height();
        for (int y = 0; y < image.height(); y += th) {
            for (int x = 0; x < image.width(); x += tw)
                painter.drawImage(x, y, *tile);
        }
    }
    return image;
}

QImage Render(const TPage& page, const QImage& background, const QImage* picture, int originX, int originY,
              double scale) {
    // Erasing strokes paint from the untouched background or picture, so the ink goes onto a deep
    // copy.
    QImage out = background.copy();
    if (out.isNull()) Fail(QStringLiteral("页面图片过大"));
    TStrokeCanvas canvas(out, picture ? nullptr : &background);
    // Stored order matters, because an erasing stroke covers only ink drawn before it.
    for (const auto& stroke : page.Strokes)
        DrawStroke(canvas, picture, *stroke, originX, originY, scale);
    return out;
}

} // namespace

QImage RenderPagePicture(const TPage& page) {
    if (page.BackgroundKind == 3 && !page.PicturePath.isEmpty()) {
        if (!QFileInfo::exists(page.PicturePath)) Fail(QStringLiteral("指定的背景文件不存在"));
        QImage picture(page.PicturePath);
        if (picture.isNull()) Fail(QStringLiteral("无法读取背景图片: %1").arg(page.PicturePath));
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Page units are the picture's pixels.
        return Render(page, picture, &picture, 0, 0, 1.0);
    }

    // The ink box with a margin of 20; a page without ink keeps the margins alone.
    const bool ink = page.HasInk();
    // Widening first keeps the margin arithmetic from overflowing near the 32-bit limits. Ink from
    // 100 to 500 gives left 80 and width 440.
    const std::int64_t left = ink ? std::int64_t(page.InkLeft) - 20 : -20;
    const std::int64_t top = ink ? std::int64_t(page.InkTop) - 20 : -20;
    const std::int64_t aw = ink ? std::int64_t(page.InkRight) - page.InkLeft + 40 : 40;
    const std::int64_t ah = ink ? std::int64_t(page.InkBottom) - page.InkTop + 40 : 40;
    const std::int32_t maxW = MaxPictureWidth > 0 ? MaxPictureWidth : 5760;
    const std::int32_t maxH = MaxPictureHeight > 0 ? MaxPictureHeight : 3240;

    QSize size(int(std::min<std::int64_t>(aw, INT32_MAX)), int(std::min<std::int64_t>(ah, INT32_MAX)));
    double scale = 1.0;
    if (aw > maxW || ah > maxH) {
        FitSize(size, QSize(maxW, maxH));
        // The scale comes from the unclamped box: 11520 x 1000 within 5760 x 3240 gives min(0.5,
        // 3.24) = 0.5. Boxes within the limits stay at 1 and are not enlarged.
        scale = std::min(double(maxW) / double(aw), double(maxH) / double(ah));
        // A very thin box still gives a picture of at least one pixel each way.
        size = size.expandedTo(QSize(1, 1));
    }
    const QImage background = BoardBackground(page, size);
    return Render(page, background, nullptr, int(std::clamp<std::int64_t>(left, INT32_MIN, INT32_MAX)),
                  int(std::clamp<std::int64_t>(top, INT32_MIN, INT32_MAX)), scale);
}

void SavePagePicture(const TPage& page, const QString& fileName) {
    const QImage image = RenderPagePicture(page).convertToFormat(QImage::Format_RGB32);
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    // The list holds lower-case names, hence the lowering above. Checking before the open means an
    // unsupported or absent extension fails without creating a temporary file.
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        Fail(QStringLiteral("不支持的图片格式: %1").arg(fileName));
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) Fail(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        file.cancelWriting();
        Fail(QStringLiteral("%1: %2").arg(fileName, writer.errorString()));
    }
    // The target is replaced only here, so a failed flush or rename still has to be reported.
    if (!file.commit()) Fail(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
}
