// The handheld's round trips on loopback: a START_OPT whose switch runs on the host's UI
// thread, and a PUSH_WIN_STAT from the UI thread's call to its arrival, each as p50/p99 beside
// a reference (a HEART_BEAT round trip, answered on the connection thread; a raw loopback
// write of the same bytes).
#include "ControllerFixture.h"
#include "TestSession.h"

#include "FormRegistry.h"
#include "LessonBiz.pb.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "THostCore.h"
#include "TLessonBiz.pb.h"
#include "TTeacher.h"
#include "WinStatReport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Us(TClock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct TPercentiles {
    double p50 = 0, p99 = 0;
};
// Sorts its own copy and picks by rank, without interpolation: 1000 samples give indexes 500 and
// 990, 10 samples give 5 and 9. An empty list, as when the client thread stops early, gives zeros,
// which main tests for before it divides.
TPercentiles Of(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return {};
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of a SIGPIPE, so the failure surfaces as an exception.
void SendAll(int s, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(s, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += std::size_t(n);
    }
}
// Returns only when exactly size bytes are in, since a stream may deliver a frame in pieces. The
// end of the stream throws just as an error does; size 0 returns without touching the socket.
void ReadAll(int s, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(s, data, size, 0);
        if (n <= 0) throw std::runtime_error("the host closed the connection");
        data += n;
        size -= std::size_t(n);
    }
}
qint32 ReadInt(int s) {
    quint32 v = 0;
    ReadAll(s, reinterpret_cast<char*>(&v), 4);
    return qint32(ntohl(v));
}
// Four big-endian words come before the body: command, sequence (1 here), body length and
// attachment length (0 here). A null body, as for HEART_BEAT, gives a bare 16-byte frame.
std::string Request(qint32 cmd, const google::protobuf::Message* body) {
    const std::string bytes = body ? body->SerializeAsString() : std::string();
    std::string frame(16, '\0');
    const quint32 head[4] = {htonl(quint32(cmd)), htonl(1), htonl(quint32(bytes.size())), 0};
    std::memcpy(frame.data(), head, 16);
    return frame + bytes;
}
// One frame: true for a push (its command is PUSH_WIN_STAT), false for an answer.
bool ReadFrame(int s) {
    // A push has a 16-byte header and an answer 20, the extra word being the sequence, so the
    // command must be read first to know how many words follow. Body and files are read and
    // dropped to leave the socket at the start of the next frame.
    const qint32 cmd = ReadInt(s);
    const bool push = cmd == omx3::PUSH_WIN_STAT;
    if (!push) ReadInt(s); // seq
    ReadInt(s);            // counter or status
    const qint32 body = ReadInt(s);
    const qint32 files = ReadInt(s);
    std::vector<char> skip(std::size_t(body + files));
    ReadAll(s, skip.data(), skip.size());
    return push;
}
int Connect(quint16 port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("connect failed");
    // Otherwise Nagle's algorithm could hold small frames back, and that wait would be counted in
    // the round trips.
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}
// Round trips of one request, sequentially, skipping any push in between.
std::vector<double> RoundTrips(int s, const std::string& frame, int rounds) {
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = TClock::now();
        SendAll(s, frame);
        while (ReadFrame(s)) {
        }
        samples.push_back(Us(TClock::now() - t0));
    }
    return samples;
}
// A plain loopback pair: one write of size bytes until the reader has them all.
std::vector<double> RawWrites(std::size_t size, int rounds) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    // Sized before the thread starts, so the reader fills slots in place and nothing reallocates.
    std::vector<double> samples(std::size_t(rounds), 0.0);
    std::vector<char> buffer(size);
    std::atomic<TClock::time_point> sentAt;
    std::atomic<int> received{0};
    std::thread reader([&] {
        for (int i = 0; i < rounds; ++i) {
            ReadAll(pair[1], buffer.data(), size);
            samples[std::size_t(i)] = Us(TClock::now() - sentAt.load());
            ++received;
        }
    });
    std::string data(size, 'x');
    for (int i = 0; i < rounds; ++i) {
        // Stored before the write, as the reader may have all the bytes before SendAll returns.
        // Waiting for received to pass i keeps one write in flight, so sentAt still belongs to the
        // write being timed.
        sentAt = TClock::now();
        SendAll(pair[0], data);
        while (received.load() <= i)
            std::this_thread::yield();
    }
    reader.join();
    ::close(pair[0]);
    ::close(pair[1]);
    return samples;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;
    // Set before the core is built; the client later asks the server for its actual TCP port.
    TScopedEnv discovery("OMX_PORT_9529", "0"), tcp("OMX_PORT_1234", "0"),
        broadcast("OMX_BROADCAST_ADDRESS", "127.0.0.1");
    UsePrivateSession();
    TestApp();
    QTemporaryDir dir;
    const QString appDir = dir.path() + u'/';
    WriteSysBin(appDir);
    THostCore core({.appDir = appDir, .deviceServer = true});
    TDmMain& controller = *core.Controller();
    TDmServer& server = *core.Server();
    QDir(dir.path()).mkdir(QStringLiteral("course"));
    if (!controller.StartLesson(MakeCourse(dir.filePath(QStringLiteral("course")), 30))) return 1;
    ReplaceCurrentTeacher(
        std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));

    omx3::LessonLoginReq login;
    login.set_id("T01");
    omx3::StartOptReq opt; // the option chart while none is open: -1, nothing deferred
    opt.set_win(13);
    opt.set_fun(2);
    opt.set_opt(0);

    std::vector<double> startOpt, beat, push;
    std::atomic<int> pushesRead{0};
    std::atomic<bool> clientDone{false};
    std::atomic<TClock::time_point> pushedAt;
    std::atomic<bool> measurePushes{false};
    std::thread client([&] {
        try {
            const int s = Connect(server.TcpPort());
            SendAll(s, Request(omx3::T_LESSON_LOGIN, &login));
            ReadFrame(s);
            startOpt = RoundTrips(s, Request(omx3::START_OPT, &opt), rounds);
            beat = RoundTrips(s, Request(omx3::HEART_BEAT, nullptr), rounds);
            measurePushes = true;
            for (int i = 0; i < rounds; ++i) {
                if (ReadFrame(s)) push.push_back(Us(TClock::now() - pushedAt.load()));
                ++pushesRead;
            }
            ::close(s);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "client: %s\n", e.what());
        }
        // Reached after a caught exception too, so the loop on the UI thread ends even when the
        // client gives up early.
        clientDone = true;
    });
    // The UI thread serves the switch; then it pushes one report at a time.
    int pushed = 0;
    // Events have to be processed throughout: the switch of a START_OPT runs on this thread, and
    // the client blocks until its answer comes.
    while (!clientDone) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The next push goes out only once the client has counted the last one, so pushedAt is not
        // overwritten while it is still needed. With both counts at 3 the fourth push is sent;
        // until pushesRead reaches 4 the loop only handles events.
        if (measurePushes && pushed == pushesRead && pushed < rounds) {
            pushedAt = TClock::now();
            PushTState();
            ++pushed;
        }
    }
    client.join();
    controller.EndLesson();

    omx3::PushWinStat report;
    TDmServer::FillWinStat(*report.mutable_winstat());
    const std::size_t pushBytes = 16 + report.ByteSizeLong();
    const TPercentiles s = Of(startOpt), b = Of(beat), p = Of(push), r = Of(RawWrites(pushBytes, rounds));
    std::printf("%d rounds each\n", rounds);
    std::printf("START_OPT round trip (switch on the UI thread): p50 %.0f us, p99 %.0f us\n", s.p50, s.p99);
    std::printf("HEART_BEAT round trip (reference):             p50 %.0f us, p99 %.0f us  (ratio p50 %.1f)\n",
                b.p50, b.p99, b.p50 > 0 ? s.p50 / b.p50 : 0);
    std::printf("PUSH_WIN_STAT, PushTState to arrival (%zu bytes): p50 %.0f us, p99 %.0f us\n", pushBytes,
                p.p50, p.p99);
    std::printf(
        "raw loopback write of the same bytes (reference): p50 %.0f us, p99 %.0f us  (ratio p50 %.1f)\n",
        r.p50, r.p99, r.p50 > 0 ? p.p50 / r.p50 : 0);
    return 0;
}
