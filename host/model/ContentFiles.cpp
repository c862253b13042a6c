#include "ContentFiles.h"

#include "ModelLog.h"
#include "Thumbnails.h"
#include "Utils.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

QString LowerExtOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : u'.' + suffix.toLower();
}

namespace {

// False when the picture cannot be read (or "tmp_small.jpg" cannot be written).
bool WriteThumbnail(const QString& copy, const QString& source) {
    const QFileInfo copied(copy);
    const QString thumbnail = QStringLiteral("%1/%2_small.jpg").arg(copied.path(), copied.completeBaseName());
    if (QFileInfo::exists(thumbnail)) return true;
    QImage picture;
    try {
        picture = MakeImageThumbnail(source);
    } catch (const std::exception&) {
        return false;
    }
    // The picture just rendered, not a copy of the shared "tmp_small.jpg" that another
    // render may be rewriting.
    QSaveFile file(thumbnail);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "JPG") || !file.commit())
        qCWarning(lcModel, "push: no thumbnail %s", qPrintable(thumbnail));
    return true;
}

} // namespace

TContentFileCopy CopyContentFile(const QString& folder, const QString& source) {
    const QString ext = LowerExtOf(source);
    const QString target = QStringLiteral("%1/%2%3").arg(folder, NewGuidString(), ext);
    QFile::remove(target);
    if (!QFile::copy(source, target)) return {{}, TCopyFailure::Copy};
    if (IsImageExt(ext) && !WriteThumbnail(target, source)) {
        QFile::remove(target);
        return {{}, TCopyFailure::Picture};
    }
    return {QFileInfo(target).fileName(), TCopyFailure::None};
}
