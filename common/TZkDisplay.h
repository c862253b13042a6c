// The display monitors of the session, each with its rectangles in physical pixels and its
// scale in percent. The list is built once and never changes; records stay valid for the
// whole process, so callers may keep the pointers.
#pragma once

#include "TRect.h"

#include <deque>
#include <vector>

class QScreen;

struct TDisplayMonitor {
    int Id = 0; // position in the enumeration, from 1
    bool Primary = false;
    int Scale = 100;   // percent; 100 is 96 DPI
    TRect MonitorRect; // physical pixels of the virtual screen
    TRect WorkRect;    // the monitor without panels and docks
    int Kind = 0;      // non-primary only: 1 standard, 2 wide, 3 tall
    int WideIndex = 0; // kind 2 only: its number among the wide monitors, from 1
};

// One enumeration of the monitors. Records are owned here and never move.
class TMonitorList {
public:
    // Appends the next monitor in enumeration order and files it by its shape.
    TDisplayMonitor* Add(bool primary, int scale, const TRect& monitorRect, const TRect& workRect);

    std::vector<TDisplayMonitor*> AllMonitors;
    std::vector<TDisplayMonitor*> StandardMonitors;
    std::vector<TDisplayMonitor*> WideMonitors;
    std::vector<TDisplayMonitor*> TallMonitors;

private:
    std::deque<TDisplayMonitor> FRecords;
    int FCounter = 0;
};

// Scale in percent from a device pixel ratio, truncated as the system does (1.25 gives 125).
int ScaleFromFactor(double factor);

// Physical rectangles of a Qt screen (its whole area and its area without panels).
TRect ScreenPhysicalRect(const QScreen& screen);
TRect ScreenPhysicalWorkRect(const QScreen& screen);

// The list of the given screens in order; primary marks the primary one.
void FillMonitorList(TMonitorList& list, const std::vector<QScreen*>& screens, const QScreen* primary);

// The process-wide list, built from the application's screens on the first call after the
// application object exists (empty before that). Start-up calls it once on the UI thread,
// before other threads ask for monitors.
const TMonitorList& InitDisplayMonitors();

// The first primary record of a list; throws std::runtime_error with an empty message when
// none is flagged primary.
TDisplayMonitor* GetPrimaryMonitor(const TMonitorList& list);
// The same on the process-wide list.
TDisplayMonitor* GetPrimaryMonitor();

// The monitor's rectangles with only the size converted to logical units (x 100 / Scale);
// the top-left corner stays in physical pixels.
TRect MonitorLogicalRect(const TDisplayMonitor& monitor);
TRect MonitorLogicalWorkRect(const TDisplayMonitor& monitor);
