// The desktop capture the screen push and the live screen worker share: every active monitor
// of the X screen, keyed by its RandR output name, copied on request into the caller's
// buffer as B,G,R,A rows.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class X11ScreenGrabber;
struct X11GrabView;

struct TDxgiOutput {
    QString Name;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

class TDxgiCapture {
public:
    // Connects to the X display and lists its monitors. Raises TMediaException
    // ("CreateDXGIFactory1 FAILED") when there is no display to capture.
    TDxgiCapture();
    ~TDxgiCapture();
    TDxgiCapture(const TDxgiCapture&) = delete;
    TDxgiCapture& operator=(const TDxgiCapture&) = delete;

    // Copies the current picture of the monitor `deviceName` (empty: the one at the origin)
    // into `buffer` as width × 4-byte rows and stores its size. Every grab copies. False,
    // with nothing written, when the picture does not fit `capacity` bytes or the copy
    // failed. Raises TMediaException ("DeviceName NOT found") for a name that is no monitor.
    bool GrabFrame(const QString& deviceName, uint8_t* buffer, size_t capacity, int* width, int* height);

    // Grabs the monitor `deviceName` (empty: the one at the origin) and hands `use` the picture
    // where the grab left it (B, G, R, x rows; see X11GrabView), under the grab lock: a
    // consumer that converts the picture anyway reads it there, uncopied. False when the grab
    // failed (`use` not called). Raises TMediaException ("DeviceName NOT found") as GrabFrame.
    bool GrabFrameInPlace(const QString& deviceName, const std::function<void(const X11GrabView&)>& use);

    const QString& DefaultDevice() const { return FDefaultDevice; }
    const std::map<QString, TDxgiOutput>& Outputs() const { return FOutputs; }

private:
    // Guards FGrabber and the picture it holds: the pusher and the live screen worker may grab
    // from different threads, and one X connection serves one request at a time. Taken only
    // inside GrabFrame and GrabFrameInPlace, the latter holding it while its consumer reads
    // the picture; nothing else is locked or waited for while it is held.
    std::mutex FGrabLock;
    std::unique_ptr<X11ScreenGrabber> FGrabber;
    QString FDefaultDevice;
    std::map<QString, TDxgiOutput> FOutputs;
    size_t FRefusedSize = 0; // the last oversize picture logged, so the log says it once
};

// The capturing thread needs no desktop of its own on X11.
inline bool AttachInputDesktop() {
    return true;
}

// The process-wide capture object. Users hold a shared_ptr for the duration of a grab, so a
// re-creation by another user never frees an object in use.
std::shared_ptr<TDxgiCapture> DxgiCapture();
// The capture object, created first when there is none. Raises TMediaException
// ("初始化Dxgi失败1") when it cannot be created.
std::shared_ptr<TDxgiCapture> DxgiCaptureEnsure();
// Drops the capture object and creates a new one; on failure none is left and
// TMediaException ("初始化Dxgi失败1") is raised.
std::shared_ptr<TDxgiCapture> DxgiCaptureRecreate();
