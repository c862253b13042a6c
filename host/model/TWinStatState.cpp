#include "TWinStatState.h"

TWinStatState WinStatState;

void TWinStatState::Reset() {
    ppt = 0;
    winType = 0;
    dialog.Clear();
}
