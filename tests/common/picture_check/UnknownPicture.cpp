// Must not compile: the name is not in resources/pictures.list.
#include "Utils.h"

#include <QImage>

void LoadsAnUnknownPicture(QImage& img) {
    LoadBitmapFromResource(img, "NO_SUCH_PICTURE");
}
