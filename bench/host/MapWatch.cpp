// The start-up benchmark's watcher: waits on the X server's events, without polling, for a
// top-level window of the given name to be mapped, and prints the moment it saw the map on
// CLOCK_MONOTONIC (seconds, the clock of Python's time.monotonic). It prints "ready" once it
// listens, so the program it times is started after that. Ends with 1 after the timeout.
//   host_map_watch NAME [timeout_seconds]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::string NameOf(Display* display, Window window) {
    XTextProperty text{};
    std::string name;
    if (XGetWMName(display, window, &text) && text.value) {
        name.assign(reinterpret_cast<const char*>(text.value), text.nitems);
        XFree(text.value);
    }
    return name;
}

// The window or, behind a window manager's frame, one of its children carries the name.
bool Named(Display* display, Window window, const std::string& wanted) {
    if (NameOf(display, window) == wanted) return true;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = NameOf(display, children[i]) == wanted;
        if (children) XFree(children);
    }
    return found;
}

int Ignore(Display*, XErrorEvent*) {
    return 0; // a window gone before it was asked about
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s NAME [timeout_seconds]\n", argv[0]);
        return 2;
    }
    const std::string wanted = argv[1];
    const double timeout = argc > 2 ? std::atof(argv[2]) : 30;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(Ignore);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask | PropertyChangeMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    const double end = Now() + timeout;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify) continue;
            const double seen = Now();
            if (Named(display, event.xmap.window, wanted)) {
                std::printf("%.6f\n", seen);
                return 0;
            }
        }
        const double left = end - Now();
        if (left <= 0) return 1;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left * 1000) + 1);
    }
}
