// Processes that crowd a process's IPC endpoint: children of the test that each hold a few
// connections to it until killed, optionally flooding a window with sends they never read.
#pragma once

#include "ipc/IpcFrame.h"
#include "ipc/Messaging.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The endpoint of the process that owns the window.
inline QByteArray EndpointOf(omx::platform::WindowHandle h) {
    return QFile::encodeName(qEnvironmentVariable("OMX_RUNTIME_DIR") + QStringLiteral("/procs/") +
                             QString::number(omx::platform::detail::SerialOf(h)) + QStringLiteral(".sock"));
}

// Child processes of the test, each holding `perChild` connections to an endpoint until
// killed; with a target, each connection first sends sends to it until the socket takes no
// more, and never reads a reply.
class PeerGang {
public:
    PeerGang(const QByteArray& endpoint, int children, int perChild, omx::platform::WindowHandle target = 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, endpoint.constData(), size_t(endpoint.size()));
        omx::platform::detail::Frame frame;
        frame.kind = quint32(omx::platform::detail::Kind::Send);
        frame.op = quint32(omx::platform::detail::Op::IsVisible);
        frame.target = target;
        for (int c = 0; c < children; ++c) {
            const pid_t pid = ::fork();
            if (pid < 0) break;
            if (pid == 0) {
                // Only system calls from here on: the test process has threads.
                ::close(fds[0]);
                for (int k = 0; k < perChild; ++k) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                        continue;
                    [[maybe_unused]] ssize_t w = ::write(fds[1], "c", 1);
                    for (quint64 id = 1; target != 0 && id < 100000; ++id) {
                        frame.id = id;
                        if (::send(fd, &frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof frame)
                            break;
                    }
                }
                [[maybe_unused]] ssize_t w = ::write(fds[1], "d", 1);
                for (;;)
                    ::pause();
            }
            FChildren.push_back(pid);
        }
        ::close(fds[1]);
        // Every child reports when its connections are made (and flooded).
        int done = 0;
        char buf[256];
        pollfd p{fds[0], POLLIN, 0};
        while (done < int(FChildren.size()) && ::poll(&p, 1, 30000) > 0) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i)
                buf[i] == 'c' ? ++FConnected : ++done;
        }
        ::close(fds[0]);
    }
    ~PeerGang() { Close(); }
    PeerGang(const PeerGang&) = delete;
    PeerGang& operator=(const PeerGang&) = delete;

    int Connected() const { return FConnected; }
    // Ends the children, which closes their connections.
    void Close() {
        for (pid_t pid : FChildren) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        FChildren.clear();
    }

private:
    std::vector<pid_t> FChildren;
    int FConnected = 0;
};
