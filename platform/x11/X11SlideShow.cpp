/*
 * Looks through the desktop's windows for a slide show by title, and turns its slides by faking
 * arrow keys. A search yields a window id that the caller later hands to the key sender; nothing
 * is kept here between the two, so the window may be gone by then. Reads of 32-bit properties
 * share one helper that turns a failure into an empty list, so a vanished window and an absent
 * property look alike to its callers. Work on other programs' windows runs inside an error trap.
 */
#include "X11SlideShow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// Null before the application object exists and on a platform plugin other than X11. The entry
// points test for that before their first Xlib call.
Display* QtDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};
template <class T> using XPtr = std::unique_ptr<T, XFreeDeleter>;

// A window property of the given type in 32-bit items (as Xlib hands them: longs).
std::vector<unsigned long> Longs(Display* display, Window window, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* raw = nullptr;
    const Atom property = XInternAtom(display, name, False);
    // Offset and length count 32-bit units, so at most 65536 items are read.
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual, &format, &count,
                           &rest, &raw) != Success)
        return {};
    XPtr<unsigned char> data(raw);
    // A window without the property still answers Success, but with type None and no items; the
    // type test turns that into an empty list.
    if (!data || actual != type || format != 32) return {};
    const auto* items = reinterpret_cast<const unsigned long*>(data.get());
    // The items are copied before data gives Xlib's buffer back.
    return {items, items + count};
}

// The window manager's own window when one runs and says so (EWMH), else 0.
Window ManagerCheck(Display* display) {
    const Window root = DefaultRootWindow(display);
    const auto check = Longs(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty()) return 0;
    // A stale property of a manager that has gone: the child must point at itself.
    const auto self = Longs(display, Window(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    // If the id has since gone to an ordinary window, that window lacks the property, self is
    // empty and the answer is 0.
    return !self.empty() && self[0] == check[0] ? Window(check[0]) : 0;
}

bool ManagerSupports(Display* display, const char* name) {
    // The _NET_SUPPORTED list can outlive the manager that wrote it on the root, so it counts only
    // while a live one is found.
    if (!ManagerCheck(display)) return false;
    const Atom wanted = XInternAtom(display, name, False);
    for (unsigned long atom : Longs(display, DefaultRootWindow(display), "_NET_SUPPORTED", XA_ATOM))
        if (Atom(atom) == wanted) return true;
    return false;
}

// Top-level windows, bottom to top.
std::vector<Window> StackingOrder(Display* display) {
    const Window root = DefaultRootWindow(display);
    if (ManagerCheck(display)) {
        const auto list = Longs(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        if (!list.empty()) return {list.begin(), list.end()};
    }
    Window rootReturn = 0;
    Window parent = 0;
    Window* raw = nullptr;
    unsigned int count = 0;
    // XQueryTree lists children bottom to top as well, so callers see one order from either
    // source. With no children the pointer is null and count 0, which gives an empty list.
    if (!XQueryTree(display, root, &rootReturn, &parent, &raw, &count)) return {};
    XPtr<Window> children(raw);
    return {children.get(), children.get() + count};
}

QString Title(Display* display, Window window) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* raw = nullptr;
    // The length of 1024 is in 32-bit units, so up to 4096 bytes are read, well over the 256
    // characters the search keeps.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False, utf8,
                           &actual, &format, &count, &rest, &raw) == Success) {
        XPtr<unsigned char> data(raw);
        if (data && actual == utf8 && format == 8 && count > 0)
            return QString::fromUtf8(reinterpret_cast<const char*>(data.get()), qsizetype(count));
    }
    // The older WM_NAME carries its own encoding, so Xlib has to convert it to UTF-8.
    XTextProperty property{};
    if (!XGetWMName(display, window, &property) || !property.value) return {};
    XPtr<unsigned char> value(property.value);
    char** list = nullptr;
    int items = 0;
    QString title;
    // A positive result counts characters that could not be converted; the list is still usable
    // then, and only negative results are failures.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &items) >= Success && list && items > 0)
        title = QString::fromUtf8(list[0]);
    if (list) XFreeStringList(list);
    return title;
}

// A window that states no process id counts as another program's.
bool OwnWindow(Display* display, Window window) {
    const auto pid = Longs(display, window, "_NET_WM_PID", XA_CARDINAL);
    return !pid.empty() && pid[0] == static_cast<unsigned long>(getpid());
}

// An X error (a window that went away between the list and the look) must not end the
// program: Xlib's default handler would. Errors are only noted while this lives.
class TErrorTrap {
public:
    explicit TErrorTrap(Display* display) : FDisplay(display) {
        // Errors of requests made earlier still go to the handler that was set before the trap.
        XSync(FDisplay, False);
        FOld = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~TErrorTrap() {
        // Waits for the replies to everything sent inside the trap. Without it a late error would
        // reach the restored handler, which may end the program.
        XSync(FDisplay, False);
        XSetErrorHandler(FOld);
    }
    TErrorTrap(const TErrorTrap&) = delete;
    TErrorTrap& operator=(const TErrorTrap&) = delete;

private:
    Display* FDisplay;
    XErrorHandler FOld;
};

} // namespace

// The 1 only marks a match and is no window id; X11FindSlideShow replaces it with the real one.
// The comparison is case-sensitive and at the start only, so a title with a document name in front
// does not match.
TSlideShowMatch MatchSlideShowTitle(const QString& title) {
    if (title.startsWith(QLatin1String("PowerPoint"))) return {1, false};
    if (title.startsWith(QStringLiteral("WPS演示 幻灯片放映"))) return {1, true};
    return {};
}

bool X11WindowManagerRunning() {
    Display* display = QtDisplay();
    if (!display) return false;
    TErrorTrap trap(display);
    return ManagerCheck(display) != 0;
}

TSlideShowMatch X11FindSlideShow() {
    Display* display = QtDisplay();
    if (!display) return {};
    TErrorTrap trap(display);
    const std::vector<Window> order = StackingOrder(display);
    // The order runs bottom to top, so going backwards makes the first match the front-most one.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Window window = *it;
        XWindowAttributes attributes{};
        // A window that has just gone fails the call and is skipped. IsViewable also needs its
        // ancestors mapped, so minimised windows drop out.
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            continue;
        Window owner = 0;
        if (XGetTransientForHint(display, window, &owner) && owner != 0) continue;
        if (OwnWindow(display, window)) continue;
        // As the other system reads a title: at most 256 characters.
        const TSlideShowMatch match = MatchSlideShowTitle(Title(display, window).left(256));
        if (match.window) return {quintptr(window), match.wps};
    }
    return {};
}

bool X11SendSlideKey(quintptr window, bool forward) {
    Display* display = QtDisplay();
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!display || !window || !XTestQueryExtension(display, &event, &error, &major, &minor)) return false;
    // Looked up before the focus is touched: when the keyboard map has no such key, the desktop
    // stays as it was.
    const KeyCode key = XKeysymToKeycode(display, forward ? XK_Right : XK_Left);
    if (key == 0) return false;
    {
        TErrorTrap trap(display);
        const Window root = DefaultRootWindow(display);
        if (ManagerSupports(display, "_NET_ACTIVE_WINDOW")) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = Window(window);
            message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
            message.xclient.format = 32;
            message.xclient.data.l[0] = 2; // a pager's request: the user asked for it
            message.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        } else {
            XRaiseWindow(display, Window(window));
            // The server answers with an error if the window is not viewable; the trap absorbs it
            // and the wait below runs out.
            XSetInputFocus(display, Window(window), RevertToParent, CurrentTime);
        }
    }
    // The manager moves the focus in its own time; keys sent before would reach the window
    // that had it. Wait a little for the focus, and send anyway after that.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // A program may give the focus to a child window, whose id never equals this one; the 500
        // ms bound ends that wait too. The calling thread is blocked meanwhile.
        if (focus == Window(window) || waited.elapsed() > 500) break;
        QThread::msleep(10);
    }
    // XTest keys go to whatever holds the focus, not to a named window. Press and release belong
    // together, or the key would stay held and repeat.
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XFlush(display);
    return true;
}
