// Compiles: the same calls with listed names.
#include "Utils.h"

#include <QImage>

void LoadsKnownPictures(QImage& img, int scale) {
    LoadBitmapFromResource(img, "FILETYPE_DOC");
    constexpr PictureSet set("CLOSE_{}_OVER");
    LoadBitmapFromResource(img, set.At(scale));
}
