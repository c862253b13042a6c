/*
 * Runs a Python script as a child process and turns the JSON lines it prints into events and
 * pictures that a test can count, wait for and time. The constructor puts the child's standard
 * output on a pipe and starts a reader thread. That thread fills the port and both lists under
 * FLock and signals FChanged, on which the waiting methods sleep. Times are those of arrival here,
 * not the child's own.
 */
#include "FakeGroupScreen.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <unistd.h>

extern char** environ;

#ifndef OMX_TEST_PEERS_DIR
#error "OMX_TEST_PEERS_DIR must name tests/peers"
#endif

FakeGroupScreen::FakeGroupScreen(const char* mode, int port, const char* address) : FAddress(address) {
    int fds[2];
    // Close-on-exec keeps both ends out of other spawned programs, where a stray write end would
    // hold back end of file. The child's copy on descriptor 1 doesn't inherit the flag and stays
    // open.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string script = std::string(OMX_TEST_PEERS_DIR) + "/fake_group_screen.py";
    std::string modeText = mode;
    std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>("/usr/bin/python3"),
                    script.data(),
                    modeText.data(),
                    portText.data(),
                    FAddress.data(),
                    nullptr};
    const int rc = posix_spawn(&FPid, "/usr/bin/python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, read() would never report end of file and the reader
    // could not finish.
    close(fds[1]);
    if (rc != 0) {
        FPid = -1;
        close(fds[0]);
        return;
    }
    FOut = fds[0];
    FReader = std::thread([this] { Read(); });
    // A receiver that cannot listen says so and exits: no need to wait out the bound then.
    std::unique_lock lock(FLock);
    FChanged.wait_for(lock, std::chrono::seconds(20), [&] {
        return FPort > 0 || FGone ||
               std::any_of(FEvents.begin(), FEvents.end(), [](const auto& e) { return e.first == "error"; });
    });
}

FakeGroupScreen::~FakeGroupScreen() {
    // The order matters: the child's death closes its end of the pipe, which ends Read(), so the
    // join returns; only then is FOut free to close.
    if (FPid > 0) {
        kill(FPid, SIGCONT);
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    if (FReader.joinable()) FReader.join();
    if (FOut >= 0) close(FOut);
}

void FakeGroupScreen::Read() {
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(FOut, chunk, sizeof chunk);
        if (n <= 0) break;
        // A chunk may end in mid-line, so the tail waits in pending for the next read.
        pending.append(chunk, size_t(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            const QJsonObject o =
                QJsonDocument::fromJson(QByteArray::fromStdString(pending.substr(0, nl))).object();
            pending.erase(0, nl + 1);
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard guard(FLock);
            const std::string event = o.value(QStringLiteral("event")).toString().toStdString();
            if (event == "ready") FPort = o.value(QStringLiteral("port")).toInt();
            // Read as a double because a 32-bit unsigned value can exceed what toInt() holds. A
            // picture also enters FEvents, so it can be counted as an event too.
            if (event == "picture")
                FPictures.push_back({uint32_t(o.value(QStringLiteral("rtp")).toDouble()),
                                     o.value(QStringLiteral("width")).toInt(),
                                     o.value(QStringLiteral("height")).toInt(), now});
            FEvents.emplace_back(event, now);
            FChanged.notify_all();
        }
    }
    std::lock_guard guard(FLock);
    FGone = true;
    FChanged.notify_all();
}

int FakeGroupScreen::Count(const std::string& event) {
    std::lock_guard guard(FLock);
    int n = 0;
    for (const auto& e : FEvents)
        n += e.first == event;
    return n;
}

std::vector<PeerPicture> FakeGroupScreen::Pictures() {
    std::lock_guard guard(FLock);
    return FPictures;
}

int FakeGroupScreen::PicturesWithin(std::chrono::milliseconds window) {
    const auto since = std::chrono::steady_clock::now() - window;
    std::lock_guard guard(FLock);
    int n = 0;
    for (const PeerPicture& p : FPictures)
        n += p.At >= since;
    return n;
}

// Counts from the child's start, not from this call: after one "accepted", asking for 1 returns at
// once and asking for 2 waits for the next.
bool FakeGroupScreen::WaitFor(const std::string& event, int times, std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, [&] {
        int n = 0;
        for (const auto& e : FEvents)
            n += e.first == event;
        return n >= times;
    });
}

bool FakeGroupScreen::WaitForPictures(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, [&] { return int(FPictures.size()) >= count; });
}

// n starts at 1 and drops only on a matching name: for accepted, closed, accepted, n = 2 gives the
// third entry's time. Too few matches give the clock's zero point.
std::chrono::steady_clock::time_point FakeGroupScreen::When(const std::string& event, int n) {
    std::lock_guard guard(FLock);
    for (const auto& e : FEvents)
        if (e.first == event && --n == 0) return e.second;
    return {};
}

void FakeGroupScreen::Pause() {
    // The stopped process keeps its sockets open, so its peers see silence rather than a
    // disconnect.
    kill(FPid, SIGSTOP);
}
void FakeGroupScreen::Resume() {
    kill(FPid, SIGCONT);
}

int ClosedPort() {
    // Bound to take a port no one else gets, never listening: a connect is refused.
    static int holder = -1;
    // The socket is held until the process exits, so later calls return the same port. Port 0 in
    // the bind lets the system choose, and getsockname reads the choice back.
    if (holder < 0) {
        holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}
