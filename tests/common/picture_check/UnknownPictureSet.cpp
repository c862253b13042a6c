// Must not compile: CLOSE has no CONFUSED state in any scale set.
#include "Utils.h"

PictureName PickUnknownSet(int scale) {
    constexpr PictureSet set("CLOSE_{}_CONFUSED");
    return set.At(scale);
}
