// Window 14: the image viewer. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry ImgWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TImgForm");
    entry.reference = ReferenceOf(ImgForm);
    return entry;
}
