// A program standing in for slide shows and other desktop windows, for the slide-show
// tests. Each argument makes one top-level window, later ones in front:
//     FLAGS:TITLE   FLAGS: any of u (left unmapped), t (transient for the first window),
//                   l (title only in WM_NAME, Latin-1), or - for none
// It prints "ready ID..." (the X ids in argument order) once its mapped windows are up, then
// "key N press|release Right|Left" for every arrow key that window N receives. On stdin,
// "close N" destroys window N ("closed N" answers); end of input ends it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    std::vector<Window> windows;
    std::vector<bool> waiting;
    for (int i = 1; i < argc; ++i) {
        const std::string spec = argv[i];
        const std::size_t colon = spec.find(':');
        const std::string flags = spec.substr(0, colon);
        const std::string title = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
        const Window w = XCreateSimpleWindow(display, root, 40 * i, 40 * i, 320, 240, 0, 0, 0xFFFFFF);
        XSelectInput(display, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        if (flags.find('l') != std::string::npos) {
            XStoreName(display, w, title.c_str());
        } else {
            XChangeProperty(display, w, netName, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
        }
        XChangeProperty(display, w, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        if (flags.find('t') != std::string::npos && !windows.empty())
            XSetTransientForHint(display, w, windows[0]);
        const bool map = flags.find('u') == std::string::npos;
        if (map) XMapRaised(display, w);
        windows.push_back(w);
        waiting.push_back(map);
    }
    XFlush(display);
    auto pending = [&] {
        for (bool w : waiting)
            if (w) return true;
        return false;
    };
    bool announced = false;
    auto announce = [&] {
        if (announced || pending()) return;
        announced = true;
        std::printf("ready");
        for (Window w : windows)
            std::printf(" %lu", static_cast<unsigned long>(w));
        std::printf("\n");
        std::fflush(stdout);
    };
    announce();
    std::string input;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            int index = -1;
            for (std::size_t i = 0; i < windows.size(); ++i)
                if (windows[i] == event.xany.window) index = int(i);
            if (index < 0) continue;
            if (event.type == MapNotify) {
                waiting[std::size_t(index)] = false;
                announce();
            } else if (event.type == KeyPress || event.type == KeyRelease) {
                const KeySym sym = XLookupKeysym(&event.xkey, 0);
                const char* name = sym == XK_Right ? "Right" : sym == XK_Left ? "Left" : "other";
                std::printf("key %d %s %s\n", index, event.type == KeyPress ? "press" : "release", name);
                std::fflush(stdout);
            }
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0) break;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t n = read(0, buffer, sizeof buffer);
            if (n <= 0) break;
            input.append(buffer, std::size_t(n));
            std::size_t end;
            while ((end = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                int index = -1;
                if (std::sscanf(line.c_str(), "close %d", &index) == 1 && index >= 0 &&
                    std::size_t(index) < windows.size()) {
                    XDestroyWindow(display, windows[std::size_t(index)]);
                    XSync(display, False);
                    std::printf("closed %d\n", index);
                    std::fflush(stdout);
                }
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
