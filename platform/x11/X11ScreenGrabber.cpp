#include "X11ScreenGrabber.h"

#include <QLoggingCategory>

// X headers after Qt's: their macros clash with it.
#include "X11Handles.h"
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

Q_LOGGING_CATEGORY(lcX11Grab, "omx.platform.x11.grab")

namespace {

// Whether the image's pixels are 32-bit words with red, green and blue in bytes 2, 1, 0:
// then a row is B, G, R, x in memory and only the fourth byte needs setting.
bool IsBgrx(const XImage* img) {
    return img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
           img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
}

int ShiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

uint8_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    const int shift = ShiftOf(mask);
    const unsigned long max = mask >> shift;
    return uint8_t(((pixel & mask) >> shift) * 255 / max);
}

void CopyRows(XImage* img, int width, int height, uint8_t* out) {
    const size_t row = size_t(width) * 4;
    if (IsBgrx(img)) {
        for (int y = 0; y < height; ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(img->data + size_t(y) * img->bytes_per_line);
            auto* dst = reinterpret_cast<uint32_t*>(out + size_t(y) * row);
            for (int x = 0; x < width; ++x)
                dst[x] = src[x] | 0xFF000000u;
        }
        return;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = out + size_t(y) * row;
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            dst[4 * x + 0] = Channel(p, img->blue_mask);
            dst[4 * x + 1] = Channel(p, img->green_mask);
            dst[4 * x + 2] = Channel(p, img->red_mask);
            dst[4 * x + 3] = 255;
        }
    }
}

} // namespace

struct X11ScreenGrabber::Impl {
    XDisplayPtr FDisplay;
    std::string FName;
    Window FRoot = 0;
    bool FUseShm = false;
    // The shared segment and its image, kept while the grabbed size stays the same.
    XShmSegmentInfo FShm{};
    XImage* FShmImage = nullptr;
    int FShmWidth = 0;
    int FShmHeight = 0;

    void DropShm() {
        if (!FShmImage) return;
        XShmDetach(FDisplay.get(), &FShm);
        XSync(FDisplay.get(), False);
        FShmImage->data = nullptr;
        XDestroyImage(FShmImage);
        shmdt(FShm.shmaddr);
        FShmImage = nullptr;
        FShm = {};
    }

    bool MakeShm(int width, int height) {
        DropShm();
        Display* dpy = FDisplay.get();
        const int screen = DefaultScreen(dpy);
        XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)),
                                      ZPixmap, nullptr, &FShm, unsigned(width), unsigned(height));
        if (!img) return false;
        FShm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (FShm.shmid < 0) {
            XDestroyImage(img);
            return false;
        }
        FShm.shmaddr = static_cast<char*>(shmat(FShm.shmid, nullptr, 0));
        // Marked for removal at once: the segment goes with the last detach, also after a crash.
        shmctl(FShm.shmid, IPC_RMID, nullptr);
        if (FShm.shmaddr == reinterpret_cast<char*>(-1)) {
            XDestroyImage(img);
            FShm = {};
            return false;
        }
        img->data = FShm.shmaddr;
        FShm.readOnly = False;
        if (!XShmAttach(dpy, &FShm)) {
            img->data = nullptr;
            XDestroyImage(img);
            shmdt(FShm.shmaddr);
            FShm = {};
            return false;
        }
        FShmImage = img;
        FShmWidth = width;
        FShmHeight = height;
        return true;
    }

    // The picture of the last grab without shared memory, and the last one converted from
    // another pixel layout: what a view shows until the next grab.
    XImagePtr FPlainImage;
    std::vector<uint8_t> FConverted;

    // The area grabbed into the shared image, else into FPlainImage; null when the area leaves
    // the screen or the server refused.
    XImage* Fetch(int x, int y, int width, int height);

    ~Impl() { DropShm(); }
};

X11ScreenGrabber::X11ScreenGrabber(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}
X11ScreenGrabber::~X11ScreenGrabber() = default;

std::unique_ptr<X11ScreenGrabber> X11ScreenGrabber::Open() {
    auto impl = std::make_unique<Impl>();
    impl->FDisplay.reset(XOpenDisplay(nullptr));
    if (!impl->FDisplay) {
        qCWarning(lcX11Grab) << "no X display to grab from";
        return {};
    }
    impl->FName = DisplayString(impl->FDisplay.get());
    impl->FRoot = DefaultRootWindow(impl->FDisplay.get());
    // Shared memory only works when the server runs on this machine; a remote DISPLAY
    // (host:0) gets plain XGetImage.
    impl->FUseShm = XShmQueryExtension(impl->FDisplay.get()) && !impl->FName.empty() && impl->FName[0] == ':';
    return std::unique_ptr<X11ScreenGrabber>(new X11ScreenGrabber(std::move(impl)));
}

const std::string& X11ScreenGrabber::DisplayName() const {
    return FImpl->FName;
}

std::vector<X11Monitor> X11ScreenGrabber::Monitors() const {
    Display* dpy = FImpl->FDisplay.get();
    std::vector<X11Monitor> out;
    int event = 0, error = 0;
    if (XRRQueryExtension(dpy, &event, &error)) {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, FImpl->FRoot);
        if (res) {
            for (int i = 0; i < res->noutput; ++i) {
                XRROutputInfo* info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
                if (!info) continue;
                if (info->crtc) {
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, info->crtc)) {
                        if (crtc->width > 0 && crtc->height > 0)
                            out.push_back({std::string(info->name, size_t(info->nameLen)), crtc->x, crtc->y,
                                           int(crtc->width), int(crtc->height)});
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(info);
            }
            XRRFreeScreenResources(res);
        }
    }
    if (out.empty()) {
        // No RandR (or no active output): the whole screen is the one monitor.
        const int screen = DefaultScreen(dpy);
        out.push_back({"default", 0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)});
    }
    return out;
}

XImage* X11ScreenGrabber::Impl::Fetch(int x, int y, int width, int height) {
    Display* dpy = FDisplay.get();
    // An area leaving the root window is a BadMatch, which Xlib's default handler turns into
    // the end of the process: check against the root's current size first.
    XWindowAttributes root{};
    if (!XGetWindowAttributes(dpy, FRoot, &root)) return nullptr;
    if (x < 0 || y < 0 || x + width > root.width || y + height > root.height) return nullptr;
    if (FUseShm) {
        if (!FShmImage || FShmWidth != width || FShmHeight != height) {
            if (!MakeShm(width, height)) {
                qCInfo(lcX11Grab) << "no shared memory image; grabbing without it";
                FUseShm = false;
            }
        }
        if (FUseShm) return XShmGetImage(dpy, FRoot, FShmImage, x, y, AllPlanes) ? FShmImage : nullptr;
    }
    FPlainImage.reset(XGetImage(dpy, FRoot, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap));
    return FPlainImage.get();
}

bool X11ScreenGrabber::Grab(int x, int y, int width, int height, uint8_t* buffer, size_t capacity) {
    if (width <= 0 || height <= 0 || size_t(width) * size_t(height) * 4 > capacity) return false;
    XImage* img = FImpl->Fetch(x, y, width, height);
    if (!img) return false;
    CopyRows(img, width, height, buffer);
    return true;
}

bool X11ScreenGrabber::GrabInPlace(int x, int y, int width, int height, X11GrabView* view) {
    if (width <= 0 || height <= 0) return false;
    XImage* img = FImpl->Fetch(x, y, width, height);
    if (!img) return false;
    if (IsBgrx(img)) {
        *view = {reinterpret_cast<const uint8_t*>(img->data), width, height, img->bytes_per_line};
        return true;
    }
    std::vector<uint8_t>& converted = FImpl->FConverted;
    converted.resize(size_t(width) * size_t(height) * 4);
    CopyRows(img, width, height, converted.data());
    *view = {converted.data(), width, height, width * 4};
    return true;
}
