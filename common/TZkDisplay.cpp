#include "TZkDisplay.h"

#include "Utils.h"

#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

TDisplayMonitor* TMonitorList::Add(bool primary, int scale, const TRect& monitorRect, const TRect& workRect) {
    TDisplayMonitor& m = FRecords.emplace_back();
    m.Id = ++FCounter;
    m.Primary = primary;
    m.Scale = scale;
    m.MonitorRect = monitorRect;
    m.WorkRect = workRect;
    AllMonitors.push_back(&m);
    if (primary) return &m;

    // 64-bit products: a monitor rectangle never overflows them.
    const qint64 w = monitorRect.Width();
    const qint64 h = monitorRect.Height();
    if (w * 9 > h * 16) {
        m.Kind = 2;
        m.WideIndex = int(WideMonitors.size()) + 1;
        WideMonitors.push_back(&m);
    } else if (h <= 1200) {
        m.Kind = 1;
        StandardMonitors.push_back(&m);
    } else {
        m.Kind = 3;
        TallMonitors.push_back(&m);
    }
    return &m;
}

int ScaleFromFactor(double factor) {
    if (!(factor > 0.0)) return 100;
    const float f = float(factor);
    return int(f * 100.0f);
}

namespace {

// Qt's logical screen rectangles are rounded, so they cannot give back exact physical pixels;
// the platform screen has them. Platforms that scale on their own (a platform ratio other
// than 1) report sizes in their own units.
TRect Physical(const QRect& r, QPoint origin, qreal platformRatio) {
    const int left = origin.x() + qRound((r.x() - origin.x()) * platformRatio);
    const int top = origin.y() + qRound((r.y() - origin.y()) * platformRatio);
    return TRect{left, top, left + qRound(r.width() * platformRatio),
                 top + qRound(r.height() * platformRatio)};
}

} // namespace

TRect ScreenPhysicalRect(const QScreen& screen) {
    const QPlatformScreen* p = screen.handle();
    const QRect g = p->geometry();
    return Physical(g, g.topLeft(), p->devicePixelRatio());
}

TRect ScreenPhysicalWorkRect(const QScreen& screen) {
    const QPlatformScreen* p = screen.handle();
    return Physical(p->availableGeometry(), p->geometry().topLeft(), p->devicePixelRatio());
}

void FillMonitorList(TMonitorList& list, const std::vector<QScreen*>& screens, const QScreen* primary) {
    for (QScreen* s : screens) {
        const TRect r = ScreenPhysicalRect(*s);
        DebugLogFmt("Monitor Device: %s LeftTop:%d,%d \n", s->name(), r.Left, r.Top);
        list.Add(s == primary, ScaleFromFactor(s->devicePixelRatio()), r, ScreenPhysicalWorkRect(*s));
    }
}

namespace {

TMonitorList& ProcessList() {
    static TMonitorList list;
    return list;
}

} // namespace

const TMonitorList& InitDisplayMonitors() {
    // Built once, and only once the application's screens exist: an early call made without
    // them must not leave the process with an empty list for good.
    static std::atomic<bool> built{false};
    static std::mutex buildLock;
    if (built.load(std::memory_order_acquire)) return ProcessList();
    std::lock_guard<std::mutex> lock(buildLock);
    if (!built.load(std::memory_order_relaxed) &&
        qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        FillMonitorList(ProcessList(), std::vector<QScreen*>(screens.begin(), screens.end()),
                        QGuiApplication::primaryScreen());
        built.store(true, std::memory_order_release);
    }
    return ProcessList();
}

TDisplayMonitor* GetPrimaryMonitor(const TMonitorList& list) {
    for (TDisplayMonitor* m : list.AllMonitors) {
        if (m->Primary) return m;
    }
    throw std::runtime_error("");
}

TDisplayMonitor* GetPrimaryMonitor() {
    return GetPrimaryMonitor(InitDisplayMonitors());
}

namespace {

// Scale is never 0 in a record built here; a hand-made record with 0 keeps its size.
TRect LogicalOf(const TRect& r, int scale) {
    if (scale <= 0) return r;
    return TRect{r.Left, r.Top, r.Left + r.Width() * 100 / scale, r.Top + r.Height() * 100 / scale};
}

} // namespace

TRect MonitorLogicalRect(const TDisplayMonitor& monitor) {
    return LogicalOf(monitor.MonitorRect, monitor.Scale);
}

TRect MonitorLogicalWorkRect(const TDisplayMonitor& monitor) {
    return LogicalOf(monitor.WorkRect, monitor.Scale);
}
