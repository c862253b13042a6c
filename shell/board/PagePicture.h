// Page pictures: one page rendered at page resolution, independent of the view, and written
// to an image file (exported pages, and the annotated picture handed back to the host).
#pragma once

#include "TPage.h"

#include <QImage>
#include <QString>

#include <cstdint>

// The largest page picture; the board form copies the settings' maxWidth and maxHeight here.
inline std::int32_t MaxPictureWidth = 5760;
inline std::int32_t MaxPictureHeight = 3240;

// The page's picture. A picture page: the picture at its own size with the strokes over it;
// throws "指定的背景文件不存在" when its file is gone, and std::runtime_error when it cannot
// be decoded. A board page: the ink with a margin of 20 in the board colour with its grid,
// fitted into the largest picture; without ink, the margins alone (40 x 40).
QImage RenderPagePicture(const TPage& page);

// Writes RenderPagePicture to fileName, in the format its extension names, through a
// temporary file and a rename: a reader never sees half a picture. Throws std::runtime_error
// when it cannot be written; the file is then left as it was.
void SavePagePicture(const TPage& page, const QString& fileName);
