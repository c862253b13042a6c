// Window 0: the slide show in front of the main window. The handheld turns its slides.
#include "TWinEntry.h"

#include "TRoomMainForm.h"

TWinEntry SlideShowWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TRoomMainForm");
    entry.reference = [] { return static_cast<QWidget*>(RoomMainForm); };
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        static_cast<TRoomMainForm&>(form).SendSlideKey(request.opt());
        return 0;
    };
    return entry;
}
