#include "EndSignals.h"

#include "Global.h"

#include <QSocketNotifier>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
int GSignalWrite = -1; // written by the handler only: the one thing it may do

void OnEndSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // A full channel already holds an unhandled signal: this one adds nothing.
    if (::write(GSignalWrite, &byte, 1) < 0) {
    }
    errno = saved;
}

} // namespace

bool WatchEndSignals(QObject* owner, std::function<void()> onEnd) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) < 0) {
        qCWarning(lcShell) << "end signals:" << std::strerror(errno);
        return false;
    }
    GSignalWrite = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, owner);
    auto busy = std::make_shared<bool>(false);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [read = ends[0], onEnd, busy] {
        char bytes[16];
        ssize_t n;
        int last = 0;
        while ((n = ::read(read, bytes, sizeof bytes)) > 0)
            last = bytes[n - 1];
        // The exit waits for the host in a nested loop: a second signal meanwhile is the
        // same request.
        if (last == 0 || *busy) return;
        qCInfo(lcShell) << "end signal" << last;
        *busy = true;
        onEnd();
        *busy = false;
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int number : kEndSignals) {
        // One the starter chose to ignore (nohup, a background job) stays ignored.
        struct sigaction before {};
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
    return true;
}
