// The media module loaded on a thread of its own, with what starts first from it: the caller's
// thread runs on while the loader works, the questions and the stops meanwhile load nothing, and
// the starts that need the engines wait for that same load. A module whose initialiser waits at
// a gate this program holds keeps the load open. Its own program: a loaded module stays for the
// process.
#include "MediaModule.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The gate and the module's notes. Lock guards the four; the module's initialiser waits on
// Changed, under Lock, until the gate opens; nothing else waits while holding it.
std::mutex Lock;
std::condition_variable Changed;
bool GateOpen = false;
int GateReached = 0;
std::vector<std::string> Notes;

int Reached() {
    std::lock_guard lock(Lock);
    return GateReached;
}

std::vector<std::string> SortedNotes() {
    std::lock_guard lock(Lock);
    std::vector<std::string> notes = Notes;
    std::sort(notes.begin(), notes.end());
    return notes;
}

void OpenGate() {
    std::lock_guard lock(Lock);
    GateOpen = true;
    Changed.notify_all();
}

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "app_module_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// What the loader handed back, and on which thread.
struct TDone {
    bool called = false;
    QString error;
    bool onContextThread = false;
};

std::function<void(const QString&)> Record(TDone& done, const QObject& context) {
    return [&done, &context](const QString& error) {
        done.called = true;
        done.error = error;
        done.onContextThread = QThread::currentThread() == context.thread();
    };
}

// Serves this thread's events until pred holds, at most 30 s.
template <typename Pred> bool ServeUntil(Pred pred) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return pred();
}

} // namespace

extern "C" __attribute__((visibility("default"))) void OmxTestModuleGate() {
    std::unique_lock lock(Lock);
    ++GateReached;
    Changed.notify_all();
    Changed.wait(lock, [] { return GateOpen; });
}

extern "C" __attribute__((visibility("default"))) void OmxTestModuleNote(const char* call) {
    std::lock_guard lock(Lock);
    Notes.emplace_back(call);
}

// First in this program: a failed load must not find the module loaded already.
TEST(MediaModuleLoader, AFailedLoadHandsItsReasonToTheCallersThreadAndLeavesNothingLoaded) {
    App();
    TScopedEnv missing("OMX_MEDIA_MODULE", "/nonexistent/OmbrixMedia.so");
    QObject context;
    TDone done;
    bool thenRan = false;
    {
        TMediaModuleLoader loader;
        loader.Start(
            &context, [&thenRan] { thenRan = true; }, Record(done, context));
        EXPECT_TRUE(ServeUntil([&] { return done.called; }));
    }
    EXPECT_FALSE(thenRan) << "the start after a failed load ran";
    EXPECT_TRUE(done.error.contains(QStringLiteral("/nonexistent/OmbrixMedia.so")))
        << done.error.toStdString();
    EXPECT_TRUE(done.onContextThread);
    EXPECT_EQ(TMediaModule::Loaded(), nullptr);
    EXPECT_EQ(Reached(), 0);
}

TEST(MediaModuleLoader, WhileItLoadsTheCallerRunsOnTheQuestionsLoadNothingAndTheStartsWaitForTheSameLoad) {
    App();
    TScopedEnv gated("OMX_MEDIA_MODULE", OMX_GATED_MODULE);
    QObject context;
    TDone done;
    TMediaModuleLoader loader;
    std::thread::id thenThread;
    loader.Start(
        &context,
        [&thenThread] {
            thenThread = std::this_thread::get_id();
            TMediaModule::BroadcastStart();
        },
        Record(done, context));
    {
        std::unique_lock lock(Lock);
        ASSERT_TRUE(Changed.wait_for(lock, std::chrono::seconds(30), [] { return GateReached > 0; }))
            << "the module's initialiser never ran";
    }

    // The load is under way: this thread serves its events, and asking loads nothing.
    bool served = false;
    QTimer::singleShot(0, &context, [&served] { served = true; });
    EXPECT_TRUE(ServeUntil([&] { return served; }));
    EXPECT_EQ(TMediaModule::Loaded(), nullptr);
    EXPECT_FALSE(TMediaModule::IsBroadcasting());
    EXPECT_FALSE(TMediaModule::IsPushing(TPushEngine::Grab, QStringLiteral("rtsp://127.0.0.1:9/")));
    TMediaModule::BroadcastStop();
    TMediaModule::PushStopAll();
    TLazyMirrorReceiver receiver;
    EXPECT_FALSE(receiver.IsRunning());
    receiver.Shutdown();

    // A lesson's broadcast and the receiver's start meanwhile: they wait for this load.
    std::thread broadcast([] { TMediaModule::BroadcastStart(); });
    std::thread mirror([&receiver] {
        const uint8_t mac[6] = {};
        receiver.Start("ZELKO_MAIN", mac, 640, 480, {}, {});
    });
    EXPECT_EQ(SortedNotes(), std::vector<std::string>{}) << "an engine ran before its module was in";
    OpenGate();
    broadcast.join();
    mirror.join();
    EXPECT_TRUE(ServeUntil([&] { return done.called; }));
    EXPECT_EQ(done.error, QString());
    EXPECT_TRUE(done.onContextThread);
    EXPECT_NE(thenThread, std::thread::id());
    EXPECT_NE(thenThread, std::this_thread::get_id()) << "the first start ran on the caller's thread";
    EXPECT_NE(TMediaModule::Loaded(), nullptr);
    EXPECT_EQ(SortedNotes(), (std::vector<std::string>{"BroadcastStart", "BroadcastStart", "ReceiverStart"}));
    EXPECT_TRUE(receiver.IsRunning());

    // A later load finds it in and loads nothing again; a start that fails says why.
    TDone again;
    TMediaModuleLoader second;
    second.Start(
        &context, [] { throw std::runtime_error("no port for the receiver"); }, Record(again, context));
    EXPECT_TRUE(ServeUntil([&] { return again.called; }));
    EXPECT_EQ(again.error, QStringLiteral("no port for the receiver"));
    EXPECT_TRUE(again.onContextThread);
    EXPECT_EQ(Reached(), 1);
    receiver.Shutdown();
}
