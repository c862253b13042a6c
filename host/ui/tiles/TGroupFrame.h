// The layout of a group tile: a gradient bar with the group picture over it. It has no
// behaviour of its own.
#pragma once

#include "TControl.h"

class TGroupFrame : public TFrame {
public:
    explicit TGroupFrame(QWidget* owner);

    TShape* BkgPanel;
    TShape* StudentBkgRect;
    TImageControl* GroupImg;
};
