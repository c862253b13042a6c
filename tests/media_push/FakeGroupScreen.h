// The fake group screen (tests/peers/fake_group_screen.py) run as a child process: what it
// reports on stdout is collected by a reader thread and waited on with bounded waits.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerPicture {
    uint32_t Rtp = 0;
    int Width = 0;
    int Height = 0;
    std::chrono::steady_clock::time_point At;
};

class FakeGroupScreen {
public:
    // "rtsp" (the receiver) or "silent" (accepts, never answers), on a free loopback port, or
    // on `port` of the loopback `address` when given.
    explicit FakeGroupScreen(const char* mode = "rtsp", int port = 0, const char* address = "127.0.0.1");
    ~FakeGroupScreen();

    bool Ready() const { return FPort > 0; }
    int Port() const { return FPort; }
    QString Url() const {
        return QStringLiteral("rtsp://%1:%2/").arg(QLatin1String(FAddress.c_str())).arg(FPort);
    }

    int Count(const std::string& event);
    std::vector<PeerPicture> Pictures();
    // Pictures that arrived in the last `window`.
    int PicturesWithin(std::chrono::milliseconds window);
    // Waits (bounded) until `event` has been seen `times` times.
    bool WaitFor(const std::string& event, int times, std::chrono::milliseconds limit);
    bool WaitForPictures(int count, std::chrono::milliseconds limit);
    // When `event` was seen the n-th time (1-based); a default time point when not yet.
    std::chrono::steady_clock::time_point When(const std::string& event, int n);

    void Pause();  // SIGSTOP: the receiver stalls with its connections open
    void Resume(); // SIGCONT

private:
    void Read();

    std::string FAddress;
    int FPid = -1;
    int FOut = -1;
    int FPort = 0;
    std::thread FReader;
    std::mutex FLock; // guards the lists below; the reader appends, the test reads
    std::condition_variable FChanged;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> FEvents;
    bool FGone = false; // the receiver's output ended (it exited)
    std::vector<PeerPicture> FPictures;
};

// A loopback port with nothing listening on it: connections are refused.
int ClosedPort();
