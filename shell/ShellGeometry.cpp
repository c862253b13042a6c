/*
 * Computes positions from the primary monitor's rectangles and scale alone.
 */
#include "ShellGeometry.h"

QPoint TrayMenuPoint(int cursorX, const TDisplayMonitor& primary) {
    return QPoint(cursorX, primary.WorkRect.Bottom - 60 * primary.Scale / 100);
}

// At scale 150 a barHeight of 60 puts case 2 (60 + 181) * 150 / 100 = 361 pixels above the work
// area's bottom. *top is untouched on false.
bool BarTopFor(qint64 lParam, int barHeight, const TDisplayMonitor& primary, int* top) {
    const int s = primary.Scale;
    switch (lParam) {
    case 1:
        *top = primary.MonitorRect.Bottom - barHeight * s / 100;
        return true;
    case 2:
        *top = primary.WorkRect.Bottom - (barHeight + 181) * s / 100;
        return true;
    case 3:
        *top = primary.WorkRect.Bottom - barHeight * s / 100;
        return true;
    default:
        return false;
    }
}
