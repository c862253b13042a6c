// The file-type pictures that the file cards show, by the index of the main window's list:
// 0 Word document, 1 spreadsheet, 2 PDF, 3 presentation.
#pragma once

#include <QImage>
#include <QSize>

#include <functional>

enum FileTypeIcon { FILE_ICON_DOC = 0, FILE_ICON_XLS = 1, FILE_ICON_PDF = 2, FILE_ICON_PPT = 3 };

// Gives the picture of an index rendered at a size. The main window hands its list in; the
// default draws the compiled-in pictures.
using FileTypeIconSource = std::function<QImage(int index, QSize size)>;

// The compiled-in picture of an index (FILETYPE_DOC, ...) scaled smoothly to size; a null
// image for an unknown index.
QImage BuiltInFileTypeIcon(int index, QSize size);
