// Preview pictures of files, 384 by 216: a fitted copy of an image, or a file card for an
// office or PDF document. The image thumbnails are also kept as "tmp_small.jpg" in the
// program folder, where the push dialog takes them from. UI thread only.
#pragma once

#include "FileTypeIcons.h"

#include <QImage>
#include <QRect>
#include <QString>

inline constexpr int THUMB_WIDTH = 384;
inline constexpr int THUMB_HEIGHT = 216;

// Where a w by h source lands in the thumbnail: the ratios are single precision, so some
// exact 16:9 sizes come out one pixel short. An empty size gives an empty rectangle.
QRect ThumbnailTargetRect(int w, int h);

// By the extension, case-insensitive: images fitted, office and PDF files as cards,
// ".bmp" included;
// anything else (no extension included) a plain white picture.
QImage MakeThumbnail(const QString& path, const FileTypeIconSource& icons = BuiltInFileTypeIcon);

// The image file fitted on transparent margins; writes "tmp_small.jpg". Throws
// std::runtime_error when the image cannot be read or the file cannot be written; the old
// "tmp_small.jpg" then stays as it was.
QImage MakeImageThumbnail(const QString& path);

// The same for a picture in memory, which is left as it is. An empty picture throws.
QImage ScaleToThumbnail(const QImage& source);
