// Where the shell puts its tray menu and its button bar, in physical pixels. Integer
// arithmetic as the system's own: multiply first, then divide by 100, truncating.
#pragma once

#include "TZkDisplay.h"

#include <QPoint>

// The tray menu's top-left: the cursor's x, 60 scaled pixels above the work area's bottom.
QPoint TrayMenuPoint(int cursorX, const TDisplayMonitor& primary);

// The bar's new top for WM_SHELL_NOTIFY (0, lParam): 1 over the whole monitor's bottom, 2 181
// scaled pixels higher than 3, 3 on the work area's bottom. False for any other lParam.
// barHeight is in the bar's own (unscaled) units.
bool BarTopFor(qint64 lParam, int barHeight, const TDisplayMonitor& primary, int* top);
