// Window 14: the image viewer. The handheld only closes it (fun and opt 0): a plain close, which
// skips the shrinking that a click on the picture plays; its report has no sub-message.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry ImgWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TImgForm");
    entry.reference = ReferenceOf(ImgForm);
    return entry;
}
