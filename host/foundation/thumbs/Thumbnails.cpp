#include "Thumbnails.h"

#include "FileCards.h"
#include "Utils.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>

#include <stdexcept>

QRect ThumbnailTargetRect(int w, int h) {
    if (w <= 0 || h <= 0) return {};
    // The ratios are held in single precision and the division by them is done wide: 640 x 480
    // gives 287 x 216, not 288, and 1024 x 576 comes out one pixel short.
    const float rw = float(double(w) / THUMB_WIDTH);
    const float rh = float(double(h) / THUMB_HEIGHT);
    int tw, th;
    if (rh >= rw) {
        th = THUMB_HEIGHT;
        tw = int(double(w) / double(rh));
    } else {
        tw = THUMB_WIDTH;
        th = int(double(h) / double(rw));
    }
    return QRect((THUMB_WIDTH - tw) / 2, (THUMB_HEIGHT - th) / 2, tw, th);
}

namespace {

QImage Fitted(const QImage& source) {
    const QRect target = ThumbnailTargetRect(source.width(), source.height());
    if (target.isEmpty()) throw std::runtime_error("empty picture");
    QImage thumb(THUMB_WIDTH, THUMB_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(Qt::transparent);
    QPainter p(&thumb);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, source);
    return thumb;
}

// Written whole through a temporary file: a failed write leaves the old thumbnail in place.
void SaveSmallJpeg(const QImage& thumb) {
    const QString path = GetAppDir() + QStringLiteral("tmp_small.jpg");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !thumb.save(&file, "JPG") || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

QImage MakeImageThumbnail(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage source = reader.read();
    if (source.isNull())
        throw std::runtime_error("cannot read the image " + path.toStdString() + ": " +
                                 reader.errorString().toStdString());
    QImage thumb = Fitted(source);
    SaveSmallJpeg(thumb);
    return thumb;
}

QImage ScaleToThumbnail(const QImage& source) {
    QImage thumb = Fitted(source);
    SaveSmallJpeg(thumb);
    return thumb;
}

QImage MakeThumbnail(const QString& path, const FileTypeIconSource& icons) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString ext = suffix.isEmpty() ? QString() : QLocale().toLower(u'.' + suffix);
    // ".bmp" too: every caller counts it as an image (IsImageExt), so a white picture for it
    // would hide the picture.
    if (ext == u".jpg" || ext == u".jpeg" || ext == u".png" || ext == u".bmp")
        return MakeImageThumbnail(path);
    if (ext == u".doc" || ext == u".docx") return MakeWordThumbnail(path, icons);
    if (ext == u".ppt" || ext == u".pptx") return MakePptThumbnail(path, icons);
    if (ext == u".xls" || ext == u".xlsx") return MakeExcelThumbnail(path, icons);
    if (ext == u".pdf") return MakePdfThumbnail(path, icons);
    QImage blank(THUMB_WIDTH, THUMB_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    blank.fill(QColor::fromRgba(0xFFFFFFFF));
    return blank;
}
