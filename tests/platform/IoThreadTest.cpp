// The messaging's I/O thread as the process exits: what waits goes out, every connection is
// dropped (so no send waits for a reply nobody reads), and nothing starts again.
#include "ipc/IoThread.h"

#include "Waits.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace omx::platform::detail;
using namespace std::chrono_literals;

namespace {

class TCountingSink final : public FrameSink {
public:
    bool OnFrame(const std::shared_ptr<Connection>&, const Frame&) override { return true; }
    void OnDropped(const std::shared_ptr<Connection>& conn) override {
        EXPECT_TRUE(conn->dead.load());
        ++dropped;
    }
    std::atomic<int> dropped{0};
};

// Reads the far end of a connection until its end: the frames it got, -1 when it never ended.
int FramesUntilEnd(int fd) {
    int frames = 0;
    qsizetype bytes = 0;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) return -1;
        Frame f;
        const ssize_t n = ::recv(fd, &f, sizeof f, MSG_WAITALL);
        if (n == 0) return frames;
        if (n < 0) return -1;
        bytes += n;
        frames = int(bytes / qsizetype(sizeof f));
    }
}

TEST(IpcIoThread, StopSendsWhatWaitsDropsEveryConnectionAndStartsNothingMore) {
    TCountingSink sink;
    IoThread io(sink);
    QString error;
    ASSERT_TRUE(io.Start(&error)) << error.toStdString();

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    auto conn = std::make_shared<Connection>(pair[0], true, 7);
    {
        // A frame left for the I/O thread, as a write the socket did not take at once leaves it.
        Frame f;
        f.kind = quint32(Kind::Post);
        std::lock_guard lock(conn->outMutex);
        conn->outbox.append(reinterpret_cast<const char*>(&f), qsizetype(sizeof f));
    }
    io.Add(conn);
    io.Stop();
    EXPECT_TRUE(conn->dead.load());
    EXPECT_EQ(sink.dropped.load(), 1);
    EXPECT_EQ(FramesUntilEnd(pair[1]), 1) << "the frame that waited went out before the end";
    ::close(pair[1]);

    EXPECT_FALSE(io.Start(&error));
    EXPECT_FALSE(error.isEmpty());
    // A connection made by a late sender is finished at once: its send fails, never waits.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    auto late = std::make_shared<Connection>(pair[0], true, 8);
    io.Add(late);
    EXPECT_TRUE(late->dead.load());
    EXPECT_EQ(FramesUntilEnd(pair[1]), 0);
    ::close(pair[1]);
    EXPECT_EQ(sink.dropped.load(), 1) << "a connection no thread read is not handed back";
}

} // namespace
