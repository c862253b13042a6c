/*
 * Picks a compiled-in picture by index and returns it at the requested size, with an early null
 * image for an index outside the enum.
 */
#include "FileTypeIcons.h"

#include "Utils.h"

QImage BuiltInFileTypeIcon(int index, QSize size) {
    QImage img;
    switch (index) {
    case FILE_ICON_DOC:
        LoadBitmapFromResource(img, "FILETYPE_DOC");
        break;
    case FILE_ICON_XLS:
        LoadBitmapFromResource(img, "FILETYPE_XLS");
        break;
    case FILE_ICON_PDF:
        LoadBitmapFromResource(img, "FILETYPE_PDF");
        break;
    case FILE_ICON_PPT:
        LoadBitmapFromResource(img, "FILETYPE_PPT");
        break;
    default:
        return {};
    }
    if (img.size() == size) return img;
    // Stretches a picture of other proportions, so the result has exactly the requested size.
    return img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
