// File cards: white 384 by 216 pictures with the file-type icon and, for Word and
// presentation files, the file's name and size. They write nothing to disk.
#pragma once

#include "FileTypeIcons.h"

#include <QImage>
#include <QString>

// The two text lines of a name-and-size card: "文件名称: <name>" and "文件大小: <KB> KB", the
// size rounded up to whole KiB, 0 for a file that cannot be read.
QString FileCardNameLine(const QString& path);
QString FileCardSizeLine(const QString& path);

QImage MakeWordThumbnail(const QString& path, const FileTypeIconSource& icons = BuiltInFileTypeIcon);
QImage MakePptThumbnail(const QString& path, const FileTypeIconSource& icons = BuiltInFileTypeIcon);
// Icon-only cards: the path is not looked at.
QImage MakeExcelThumbnail(const QString& path, const FileTypeIconSource& icons = BuiltInFileTypeIcon);
QImage MakePdfThumbnail(const QString& path, const FileTypeIconSource& icons = BuiltInFileTypeIcon);
