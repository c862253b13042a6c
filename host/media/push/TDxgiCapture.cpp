#include "TDxgiCapture.h"

#include "AvError.h"
#include "PushLog.h"
#include "X11ScreenGrabber.h"

namespace {

// Guards the process-wide capture pointer. Taken to read, create or replace it; the creation
// (an X connection and a RandR query) runs under it, a grab never does. Allocated once and
// never freed: the pusher, made before the first capture, is joined while statics made after
// it are already gone, and its last grab must still find these.
std::mutex& CaptureLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::shared_ptr<TDxgiCapture>& CaptureSlot() {
    static auto* slot = new std::shared_ptr<TDxgiCapture>;
    return *slot;
}

std::shared_ptr<TDxgiCapture> MakeCapture() {
    try {
        return std::make_shared<TDxgiCapture>();
    } catch (const TMediaException& e) {
        qCWarning(lcPush).noquote() << "desktop capture unavailable:" << e.Message();
        throw TMediaException(QStringLiteral("初始化Dxgi失败1"));
    }
}

} // namespace

TDxgiCapture::TDxgiCapture() {
    FGrabber = X11ScreenGrabber::Open();
    if (!FGrabber) throw TMediaException(QStringLiteral("CreateDXGIFactory1 FAILED"));
    for (const X11Monitor& m : FGrabber->Monitors()) {
        const QString name = QString::fromStdString(m.Name);
        FOutputs.emplace(name, TDxgiOutput{name, m.X, m.Y, m.Width, m.Height});
        if (m.X == 0 && m.Y == 0) FDefaultDevice = name;
    }
}

TDxgiCapture::~TDxgiCapture() = default;

bool TDxgiCapture::GrabFrame(const QString& deviceName, uint8_t* buffer, size_t capacity, int* width,
                             int* height) {
    const QString& name = deviceName.isEmpty() ? FDefaultDevice : deviceName;
    if (!AttachInputDesktop()) return false;
    const auto it = FOutputs.find(name);
    if (it == FOutputs.end()) throw TMediaException(QStringLiteral("DeviceName NOT found"));
    const TDxgiOutput& out = it->second;
    const size_t need = size_t(out.Width) * size_t(out.Height) * 4;
    std::lock_guard guard(FGrabLock);
    if (need > capacity) {
        if (FRefusedSize != need)
            qCWarning(lcPush) << "monitor" << name << out.Width << "x" << out.Height
                              << "does not fit the capture buffer of" << capacity << "bytes";
        FRefusedSize = need;
        return false;
    }
    if (!FGrabber->Grab(out.Left, out.Top, out.Width, out.Height, buffer, capacity)) return false;
    *width = out.Width;
    *height = out.Height;
    return true;
}

bool TDxgiCapture::GrabFrameInPlace(const QString& deviceName,
                                    const std::function<void(const X11GrabView&)>& use) {
    const QString& name = deviceName.isEmpty() ? FDefaultDevice : deviceName;
    if (!AttachInputDesktop()) return false;
    const auto it = FOutputs.find(name);
    if (it == FOutputs.end()) throw TMediaException(QStringLiteral("DeviceName NOT found"));
    const TDxgiOutput& out = it->second;
    std::lock_guard guard(FGrabLock);
    X11GrabView view;
    if (!FGrabber->GrabInPlace(out.Left, out.Top, out.Width, out.Height, &view)) return false;
    use(view);
    return true;
}

std::shared_ptr<TDxgiCapture> DxgiCapture() {
    std::lock_guard guard(CaptureLock());
    return CaptureSlot();
}

std::shared_ptr<TDxgiCapture> DxgiCaptureEnsure() {
    std::lock_guard guard(CaptureLock());
    if (!CaptureSlot()) CaptureSlot() = MakeCapture();
    return CaptureSlot();
}

std::shared_ptr<TDxgiCapture> DxgiCaptureRecreate() {
    std::lock_guard guard(CaptureLock());
    CaptureSlot().reset();
    CaptureSlot() = MakeCapture();
    return CaptureSlot();
}
