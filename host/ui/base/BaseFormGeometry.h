// The dialog base's arithmetic, kept free of windows so it can be checked case by case: the
// edge hit test, the two placements on the primary monitor, and the conversion between the
// physical pixels that window rectangles are exchanged in and Qt's logical ones.
#pragma once

#include "TRect.h"
#include "TZkDisplay.h"

#include <QPoint>
#include <QSize>

#include <optional>

// Answers of the edge hit test, as the window system numbers them; HT_PASS: no edge, the
// window's own handling applies.
enum THitTest : int {
    HT_PASS = 0,
    HT_LEFT = 10,
    HT_RIGHT = 11,
    HT_TOP = 12,
    HT_TOPLEFT = 13,
    HT_TOPRIGHT = 14,
    HT_BOTTOM = 15,
    HT_BOTTOMLEFT = 16,
    HT_BOTTOMRIGHT = 17,
};

// The edge under the cursor of a sizeable dialog. cursor and topLeft are physical screen
// pixels (negative above or left of the primary monitor), size is the dialog's logical size,
// scale the primary monitor's percent. The border is 5 units wide, the bottom-right corner 5
// pixels deeper.
THitTest BaseFormHitTest(QPoint cursor, QPoint topLeft, QSize size, int scale);

// A dialog's place: its top-left corner in physical screen pixels, its size in logical units.
struct TFormPlacement {
    QPoint Pos;
    QSize Size;
    friend bool operator==(const TFormPlacement&, const TFormPlacement&) = default;
};

// 520 x 624 beside the shell's button bar (its window rectangle, physical pixels), on the
// side away from the monitor's edge it stands at, top-aligned with it unless the dialog would
// then leave the work area below; centred in the work area without a bar.
TFormPlacement PlaceBesideBar(const TDisplayMonitor& monitor, const std::optional<TRect>& bar);

// 80 % by 90 % of the work area, centred in it.
TFormPlacement PlaceCentredOn(const TDisplayMonitor& monitor);

// Physical screen pixels to Qt's logical ones on the monitor and back: Qt keeps a screen's
// top-left corner in physical pixels and scales only the distance from it.
QPoint PhysicalToLogical(QPoint physical, const TDisplayMonitor& monitor);
QPoint LogicalToPhysical(QPoint logical, const TDisplayMonitor& monitor);
