// The tree's worker type: run, stop and join; a body that throws; a stop before the start; an
// owner that goes while its worker runs.
#include "thread/Worker.h"

#include "Waits.h"

#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using omx::platform::TWorker;
using omx::platform::TWorkerStart;
using namespace std::chrono_literals;

namespace {

constexpr auto Bound = 20s; // never reached unless the worker is broken

// A gate a body waits behind, so that a test decides when the body may end.
class TGate {
public:
    void Open() {
        {
            std::lock_guard lock(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    void Wait() {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// The log lines written while it lives.
class TLogCapture {
public:
    TLogCapture() {
        Lines().clear();
        FPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard lock(Lock());
            Lines().push_back(text);
        });
    }
    ~TLogCapture() { qInstallMessageHandler(FPrevious); }
    QStringList Taken() {
        std::lock_guard lock(Lock());
        return Lines();
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }
    QtMessageHandler FPrevious = nullptr;
};

TEST(Worker, RunsOnceUntilStoppedAndJoins) {
    TWorker worker(QStringLiteral("poller"));
    std::atomic<int> runs{0};
    std::atomic<bool> polling{false};
    EXPECT_TRUE(worker.Done());
    ASSERT_TRUE(worker.Start([&] {
        ++runs;
        while (!worker.StopAsked()) {
            polling = true;
            std::this_thread::yield();
        }
    }));
    EXPECT_TRUE(worker.Started());
    EXPECT_FALSE(worker.Start([&] { ++runs; })) << "a worker runs once";
    ASSERT_TRUE(WaitUntil([&] { return polling.load(); }, Bound));
    EXPECT_FALSE(worker.Done());
    worker.Stop();
    worker.Join();
    EXPECT_TRUE(worker.Done());
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(worker.Failure().isEmpty());
    worker.Join(); // joined already: nothing more
}

TEST(Worker, SleepForEndsAtTheStopRequest) {
    TWorker worker(QStringLiteral("sleeper"));
    std::atomic<bool> sleeping{false};
    std::atomic<bool> slept{true};
    worker.Start([&] {
        sleeping = true;
        slept = worker.SleepFor(std::chrono::hours(1));
    });
    ASSERT_TRUE(WaitUntil([&] { return sleeping.load(); }, Bound));
    worker.Stop();
    worker.Join();
    EXPECT_FALSE(slept.load()) << "SleepFor tells that the stop cut it short";
    EXPECT_FALSE(worker.SleepFor(1h)) << "a stopped worker sleeps no more";
}

// A body that waits in poll on its own descriptor ends because the start's wake writes it.
TEST(Worker, WakeReachesABodyWaitingOnItsOwnDescriptor) {
    const int event = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(event, 0);
    auto worker = std::make_unique<TWorker>(QStringLiteral("poll"));
    std::atomic<int> wakes{0};
    TWorkerStart start;
    start.wake = [&] {
        ++wakes;
        const quint64 one = 1;
        ASSERT_EQ(::write(event, &one, sizeof one), ssize_t(sizeof one));
    };
    std::atomic<bool> woke{false};
    worker->Start(
        [&, self = worker.get()] {
            pollfd fd = {event, POLLIN, 0};
            while (::poll(&fd, 1, -1) < 0) {
            }
            woke = self->StopAsked();
        },
        start);
    // Destroyed while it runs: the destructor's stop wakes it and its join waits for it.
    worker.reset();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(wakes.load(), 1);
    ::close(event);
}

TEST(Worker, StopBeforeStartIsSeenAtTheFirstTest) {
    TWorker worker(QStringLiteral("early"));
    worker.Stop();
    std::atomic<bool> sawStop{false};
    std::atomic<int> wakes{0};
    TWorkerStart start;
    start.wake = [&] { ++wakes; };
    ASSERT_TRUE(worker.Start([&] { sawStop = worker.StopAsked(); }, start));
    worker.Join();
    EXPECT_TRUE(sawStop.load());
    EXPECT_EQ(wakes.load(), 0) << "no wake before there was a body to wake";
}

TEST(Worker, NeverStartedIsDoneAndGoesQuietly) {
    auto worker = std::make_unique<TWorker>();
    EXPECT_FALSE(worker->Started());
    EXPECT_TRUE(worker->Done());
    worker->Join();
    EXPECT_TRUE(worker->JoinFor(0ms));
    worker->Stop();
    worker.reset();
}

// What a body may throw, and the failure text the owner gets for it.
struct TThrowCase {
    const char* name;
    std::function<void()> body;
    QString failure;
};

class WorkerThrows : public testing::TestWithParam<TThrowCase> {};

TEST_P(WorkerThrows, EndsTheWorkerLoggedAndToldNeverTheProcess) {
    const TThrowCase& c = GetParam();
    TLogCapture log;
    TWorker worker(QStringLiteral("thrower"));
    const std::thread::id testThread = std::this_thread::get_id();
    std::mutex lock;
    QString told;
    bool toldOnWorker = false;
    bool doneWhenTold = true;
    TWorkerStart start;
    start.failed = [&, testThread](const QString& failure) {
        std::lock_guard guard(lock);
        told = failure;
        toldOnWorker = worker.Started() && std::this_thread::get_id() != testThread;
        doneWhenTold = worker.Done();
        // A notice that throws itself is logged, not fatal.
        throw std::runtime_error("the notice failed too");
    };
    ASSERT_TRUE(worker.Start(c.body, start));
    worker.Join();
    EXPECT_TRUE(worker.Done());
    EXPECT_EQ(worker.Failure(), c.failure);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(told, c.failure);
        EXPECT_TRUE(toldOnWorker) << "the notice runs on the worker's thread";
        EXPECT_FALSE(doneWhenTold) << "the owner hears of it before the worker counts as done";
    }
    const QStringList lines = log.Taken();
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.contains(QStringLiteral("thrower")) && line.contains(c.failure);
    });
    EXPECT_TRUE(named) << "the log names the worker and what it threw: " << lines.join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, WorkerThrows,
    testing::Values(
        TThrowCase{"StdException", [] { throw std::runtime_error("磁盘已满"); }, QStringLiteral("磁盘已满")},
        TThrowCase{"EmptyText", [] { throw std::runtime_error(""); },
                   QStringLiteral("an exception without a text")},
        TThrowCase{"NotAnException", [] { throw 42; }, QStringLiteral("an exception of unknown type")}),
    [](const testing::TestParamInfo<TThrowCase>& info) { return std::string(info.param.name); });

// What the body captured goes before the worker counts as done: an owner that waits for Done
// may free what those captures point at.
TEST(Worker, TheBodyIsReleasedBeforeDone) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    TWorker worker(QStringLiteral("holder"));
    std::atomic<bool> releasedAtDone{false};
    worker.Start([held = std::move(held)] { (void)*held; });
    ASSERT_TRUE(WaitUntil([&] { return worker.Done(); }, Bound));
    releasedAtDone = watch.expired();
    worker.Join();
    EXPECT_TRUE(releasedAtDone.load());
}

TEST(Worker, JoinForWaitsOnlyItsBound) {
    TGate gate;
    TWorker worker(QStringLiteral("gated"));
    worker.Start([&] { gate.Wait(); });
    EXPECT_FALSE(worker.JoinFor(1ms)) << "the body cannot end before the gate opens";
    EXPECT_FALSE(worker.Done());
    gate.Open();
    EXPECT_TRUE(worker.JoinFor(Bound));
    EXPECT_TRUE(worker.Done());
}

// The owner's Stop may be called from inside the body (a unit that ends itself): its join
// there returns instead of waiting for itself; the owner's thread joins later.
TEST(Worker, JoinOnItsOwnThreadReturns) {
    TWorker worker(QStringLiteral("self"));
    std::atomic<bool> returned{false};
    worker.Start([&] {
        worker.Stop();
        worker.Join();
        returned = !worker.JoinFor(1ms);
    });
    worker.Join();
    EXPECT_TRUE(returned.load());
}

TEST(Worker, TwoJoinersBothReturn) {
    TGate gate;
    TWorker worker(QStringLiteral("joined"));
    worker.Start([&] { gate.Wait(); });
    std::atomic<int> joined{0};
    std::thread other([&] {
        worker.Join();
        ++joined;
    });
    gate.Open();
    worker.Join();
    ++joined;
    other.join();
    EXPECT_EQ(joined.load(), 2);
}

TEST(Worker, RunsOnTheStackItWasGiven) {
    constexpr std::size_t Stack = 512 * 1024;
    TWorker worker(QStringLiteral("small stack"));
    std::size_t size = 0;
    QByteArray name;
    TWorkerStart start;
    start.stack = Stack;
    worker.Start(
        [&] {
            pthread_attr_t attributes;
            if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
                ::pthread_attr_getstacksize(&attributes, &size);
                ::pthread_attr_destroy(&attributes);
            }
            char text[16] = {};
            ::pthread_getname_np(::pthread_self(), text, sizeof text);
            name = text;
        },
        start);
    worker.Join();
    EXPECT_GE(size, Stack);
    EXPECT_LT(size, 2 * Stack) << "not the default 8 MiB";
    EXPECT_EQ(name, QByteArray("small stack"));
}

// Freeing a worker on its own thread would need a thread to join itself: the process ends
// with a message naming the worker instead of hanging or going on with a freed object.
TEST(WorkerDeathTest, DestroyedOnItsOwnThreadEndsWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* worker = new TWorker(QStringLiteral("self-deleting"));
            worker->Start([worker] { delete worker; });
            std::this_thread::sleep_for(Bound);
        },
        "self-deleting destroyed on its own thread");
}

} // namespace
