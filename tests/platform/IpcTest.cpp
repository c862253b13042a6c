// The IPC layer between the programs, with a second real process (IpcPeer) on the other end.
#include "IpcPeerMessages.h"
#include "PeerGang.h"
#include "PrivateSession.h"
#include "SpawnedProcess.h"
#include "ipc/AddressableWindow.h"
#include "ipc/Guard.h"
#include "ipc/Messaging.h"
#include "ipc/RegisteredMessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace omx::platform;

namespace {

// One private runtime folder for this test run, inherited by every peer.
void SetUpSession() {
    // SpawnedProcess passes on the environment as it stands at the moment of the spawn, so the
    // session has to be set up before a test starts its first peer.
    UsePrivateSession();
    TestCoreApp();
}

// A window, guard or broadcast peer: IpcPeer with the given arguments.
class Peer : public SpawnedProcess {
public:
    // IPC_PEER has to expand to a string literal, as QStringLiteral needs one, and has to be a
    // path, as posix_spawn does not search PATH.
    explicit Peer(const QStringList& args) : SpawnedProcess(QStringLiteral(IPC_PEER), args) {}
    // Takes one line of output, waiting as long as ReadLine does. The prefix is six characters, so
    // "ready 4294967297" gives 4294967297. A time-out, another line or text that is not a number
    // gives 0, which the tests take as no window.
    WindowHandle ReadyHandle() {
        const QString line = ReadLine();
        if (!line.startsWith(QStringLiteral("ready "))) return 0;
        return line.mid(6).toULongLong();
    }
};

// Runs the event loop until `done` or the time is up.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    // `done` is asked before the clock, so a condition that already holds succeeds without running
    // a single event.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        // processEvents returns at once when nothing is pending, hence the sleep, which keeps the
        // loop from using a whole core. The 20 ms limit brings control back to `done` even while
        // events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// The tests of a run share one runtime folder, so the guard and lookup tests use names and
// captions that no other test here takes.
class Ipc : public ::testing::Test {
protected:
    void SetUp() override { SetUpSession(); }
};

// ---- guard -----------------------------------------------------------------------------------

TEST_F(Ipc, GuardHeldByPeerIsProbedAndFreedByKill9) {
    const QString name = QStringLiteral("GuardKill9");
    EXPECT_EQ(ProbeGuard(name), GuardProbe::Absent);
    Peer holder({QStringLiteral("guard"), name});
    // The peer starts on its own time; without waiting for this line the probe below could run
    // before the guard is taken.
    ASSERT_EQ(holder.ReadLine(), QStringLiteral("ready"));

    QString error;
    EXPECT_EQ(ProbeGuard(name, &error), GuardProbe::Held) << error.toStdString();
    // A refused Take leaves the object untaken, so the same one can try again after the holder has
    // died.
    Guard second;
    EXPECT_EQ(second.Take(name), Guard::Result::Held);
    EXPECT_FALSE(second.IsTaken());

    // Kill9 also reaps the child, so the process is gone when the probe runs and no retry is
    // needed. SIGKILL gives the peer no chance to clean up: the guard must come free without its
    // help.
    holder.Kill9();
    EXPECT_EQ(ProbeGuard(name), GuardProbe::Absent);
    EXPECT_EQ(second.Take(name), Guard::Result::Taken);
    // The holder is now this very process, and the probe has to say Held for that just as it does
    // for a foreign holder.
    EXPECT_EQ(ProbeGuard(name), GuardProbe::Held);
}

TEST_F(Ipc, ProbingCreatesNothing) {
    const QString name = QStringLiteral("NeverTaken");
    EXPECT_EQ(ProbeGuard(name), GuardProbe::Absent);
    QString error;
    // The file that a guard of this name would use must still be missing after the probe. The path
    // is asserted first because an empty one would let the last check pass without testing
    // anything.
    const QString path = GuardPath(name, &error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// Error has to stay distinct from Held, or a caller would take a bad name or an unusable runtime
// folder for another running instance. Each case must fail in the probe, with a text, and in Take.
TEST_F(Ipc, GuardErrorsAreReportedNotTakenForAHolder) {
    QTemporaryDir scratch;
    const QString plainFile = scratch.path() + QStringLiteral("/file");
    // The temporary QFile creates the empty file and closes it again at the end of the statement.
    QFile(plainFile).open(QIODevice::WriteOnly);
    const QString openDir = scratch.path() + QStringLiteral("/open");
    // The mode is set by chmod afterwards, since what mkdir gives depends on the umask; 0755 lets
    // group and others read and enter.
    QDir().mkdir(openDir);
    ::chmod(QFile::encodeName(openDir).constData(), 0755);
    // The link leads to the folder of QTemporaryDir, which is the owner's alone, so it is the link
    // that sets this case apart and not the mode of its target.
    const QString link = scratch.path() + QStringLiteral("/link");
    QFile::link(scratch.path(), link);

    struct Case {
        const char* what;
        QString runtimeDir; // empty: the session's
        QString name;
    };
    const Case cases[] = {
        {"empty name", {}, QString()},
        {"name with a slash", {}, QStringLiteral("a/b")},
        {"name climbing out", {}, QStringLiteral("../x")},
        {"hidden name", {}, QStringLiteral(".x")},
        {"runtime folder is a file", plainFile, QStringLiteral("G")},
        {"runtime folder open to others", openDir, QStringLiteral("G")},
        {"runtime folder is a link", link, QStringLiteral("G")},
        {"runtime folder relative", QStringLiteral("relative/dir"), QStringLiteral("G")},
    };
    // Put back at the end of each round, so that cases without a folder of their own use the
    // session's and later tests find it again. The checks in the loop are EXPECT, which does not
    // leave the loop before the restore.
    const QByteArray session = qgetenv("OMX_RUNTIME_DIR");
    for (const Case& c : cases) {
        if (!c.runtimeDir.isEmpty()) qputenv("OMX_RUNTIME_DIR", QFile::encodeName(c.runtimeDir));
        QString error;
        EXPECT_EQ(ProbeGuard(c.name, &error), GuardProbe::Error) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        Guard g;
        EXPECT_EQ(g.Take(c.name), Guard::Result::Error) << c.what;
        qputenv("OMX_RUNTIME_DIR", session);
    }
}

// ---- registered messages -----------------------------------------------------------------------

TEST_F(Ipc, RegisteredIdIsTheSameInBothProcesses) {
    const unsigned mine = RegisterWindowMessage(QStringLiteral("WM_PALLWORK_OMX"));
    Peer peer({QStringLiteral("register"), QStringLiteral("WM_PALLWORK_OMX")});
    // toUInt makes 0 of an empty or garbled line, and 0 is outside the range checked next, so a
    // peer that failed to start cannot pass for one that agrees.
    EXPECT_EQ(peer.ReadLine().toUInt(), mine);
    // Win32 keeps 0xC000 to 0xFFFF for registered messages, apart from the WM_USER and WM_APP
    // numbers that programs choose themselves.
    EXPECT_GE(mine, 0xC000u);
    EXPECT_LE(mine, 0xFFFFu);

    // Case does not make another message; another name does.
    EXPECT_EQ(RegisterWindowMessage(QStringLiteral("wm_pallwork_omx")), mine);
    const unsigned other = RegisterWindowMessage(QStringLiteral("WM_OTHER_NAME"));
    EXPECT_NE(other, mine);
    EXPECT_GE(other, 0xC000u);
    Peer peer2({QStringLiteral("register"), QStringLiteral("WM_OTHER_NAME")});
    EXPECT_EQ(peer2.ReadLine().toUInt(), other);
}

TEST_F(Ipc, UnusableMessageNamesGetZero) {
    // A null name, one with a line break and one of 256 characters are all turned down. Zero
    // cannot be mistaken for an id, since real ones start at 0xC000.
    const QString names[] = {QString(), QStringLiteral("two\nlines"), QString(256, u'x')};
    for (const QString& n : names)
        EXPECT_EQ(RegisterWindowMessage(n), 0u) << n.left(20).toStdString();
}

// ---- finding windows --------------------------------------------------------------------------

TEST_F(Ipc, FindWindowByClassAndByCaption) {
    Peer host({QStringLiteral("window"), QStringLiteral("FMTRoomMainForm"), QStringLiteral("RoomMainForm")});
    const WindowHandle h = host.ReadyHandle();
    ASSERT_NE(h, 0u);
    Peer view({QStringLiteral("window"), QStringLiteral("FMTAnswerDetailForm"), QStringLiteral("答案")});
    const WindowHandle v = view.ReadyHandle();
    ASSERT_NE(v, 0u);
    // This third window belongs to the test process, so the table also covers a caller finding its
    // own window. It is only looked up, so it gets no handler.
    AddressableWindow own(QStringLiteral("FMTNavMainForm"), QStringLiteral("NavMainForm"), {});
    ASSERT_NE(own.Handle(), 0u);

    struct Case {
        // A null string, written {}, leaves that criterion out. QStringLiteral("") is empty but
        // not null, so it counts as a class name, one that no window here has.
        QString cls, caption;
        WindowHandle expected;
    };
    // Case is ignored, but the whole text must match: "RoomMainFor" and the caption with a
    // trailing blank find nothing. Class and caption must belong to the same window, so the host's
    // class with the caption of our own window gives 0.
    const Case cases[] = {
        {{}, QStringLiteral("RoomMainForm"), h},
        {{}, QStringLiteral("roommainform"), h},
        {QStringLiteral("fmtroommainform"), {}, h},
        {QStringLiteral("FMTRoomMainForm"), QStringLiteral("RoomMainForm"), h},
        {QStringLiteral("FMTAnswerDetailForm"), QStringLiteral("答案"), v},
        {{}, QStringLiteral("NavMainForm"), own.Handle()},
        {QStringLiteral("FMTRoomMainForm"), QStringLiteral("NavMainForm"), 0},
        {{}, QStringLiteral("RoomMainFor"), 0},
        {{}, QStringLiteral("RoomMainForm "), 0},
        {QStringLiteral(""), QStringLiteral("RoomMainForm"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindWindow(c.cls, c.caption), c.expected)
            << c.cls.toStdString() << " / " << c.caption.toStdString();
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(IsWindow(own.Handle()));

    // A peer that ends normally takes its windows along.
    bool ok = false;
    // Sent rather than posted, so the answer 1 shows that the peer handled it before Finish starts
    // waiting for the exit.
    EXPECT_EQ(SendMessage(h, ipcpeer::Quit, 0, 0, &ok), 1);
    EXPECT_TRUE(ok);
    int code = -1;
    ASSERT_TRUE(host.Finish(&code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(FindWindow({}, QStringLiteral("RoomMainForm")), 0u);
    EXPECT_FALSE(IsWindow(h));

    // One that is killed leaves its files behind; they are skipped and never reused.
    view.Kill9();
    EXPECT_EQ(FindWindow({}, QStringLiteral("答案")), 0u);
    EXPECT_FALSE(IsWindow(v));
    Peer again({QStringLiteral("window"), QStringLiteral("FMTRoomMainForm"), QStringLiteral("RoomMainForm")});
    const WindowHandle h2 = again.ReadyHandle();
    EXPECT_NE(h2, 0u);
    // Both older handles are stale by now. If the new window got one of them, whoever still kept
    // it would reach the wrong window.
    EXPECT_NE(h2, h);
    EXPECT_NE(h2, v);
    EXPECT_EQ(FindWindow({}, QStringLiteral("RoomMainForm")), h2);
}

// ---- sending -----------------------------------------------------------------------------------

TEST_F(Ipc, SendReturnsTheHandlersResultFromAnyThread) {
    Peer peer({QStringLiteral("window"), QStringLiteral("FMTPeer"), QStringLiteral("Send")});
    const WindowHandle h = peer.ReadyHandle();
    ASSERT_NE(h, 0u);
    bool ok = false;
    // Echo answers the sum of its parameters, 2 + 3 = 5. The send after it brings back -9: a
    // negative number is an ordinary result, and failure is told by `ok` alone.
    EXPECT_EQ(SendMessage(h, ipcpeer::Echo, 2, 3, &ok), 5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(SendMessage(h, ipcpeer::Echo, 0, -9), -9);

    LResult fromWorker = 0;
    bool workerOk = false;
    // This thread goes straight into join and runs no event loop, so the worker has to get its
    // reply without help from here. The join also makes its writes visible, which is why plain
    // variables do.
    std::thread worker([&] { fromWorker = SendMessage(h, ipcpeer::Echo, 40, 2, &workerOk); });
    worker.join();
    EXPECT_TRUE(workerOk);
    EXPECT_EQ(fromWorker, 42);
}

TEST_F(Ipc, NestedSendWhileWaitingBothReturn) {
    // A (here) sends to B (the peer); B's handler sends back to A while A still waits.
    const QThread* mainThread = QThread::currentThread();
    const QThread* servedOn = nullptr;
    AddressableWindow a(QStringLiteral("FMTNested"), QStringLiteral("A"),
                        [&](unsigned msg, WParam w, LParam) {
                            servedOn = QThread::currentThread();
                            // Any message other than Echo gives -1, which would spoil the sum that
                            // B returns.
                            return msg == ipcpeer::Echo ? LResult(w) * 10 : -1;
                        });
    Peer peer({QStringLiteral("window"), QStringLiteral("FMTNested"), QStringLiteral("B")});
    const WindowHandle b = peer.ReadyHandle();
    ASSERT_NE(b, 0u);
    bool ok = false;
    // B passes the 4 on to A, A answers 4 * 10 = 40, and B returns one more: 41.
    EXPECT_EQ(SendMessage(b, ipcpeer::Nested, 4, LParam(a.Handle()), &ok), 41);
    EXPECT_TRUE(ok);
    // A's handler must run on the thread that owns A, the one waiting in SendMessage, and not on
    // some helper thread. The pointer would still be null if the handler had not run.
    EXPECT_EQ(servedOn, mainThread);
}

TEST_F(Ipc, AWaitingSendServesSendsButNotPosts) {
    int posted = 0;
    AddressableWindow own(QStringLiteral("FMTWaiter"), QStringLiteral("Waiter"),
                          [&](unsigned msg, WParam w, LParam) {
                              if (msg == ipcpeer::Record) ++posted;
                              return LResult(w) * 10;
                          });
    Peer peer({QStringLiteral("window"), QStringLiteral("FMTPeer"), QStringLiteral("Busy")});
    const WindowHandle b = peer.ReadyHandle();
    ASSERT_NE(b, 0u);
    // Posted before the send begins, so the message is already on its way when the wait starts and
    // could be picked up there by mistake.
    ASSERT_TRUE(PostMessage(own.Handle(), ipcpeer::Record, 0, 0));
    // The nested send back to us is served inside the wait; the post waits for the event loop.
    EXPECT_EQ(SendMessage(b, ipcpeer::Nested, 3, LParam(own.Handle())), 31);
    // No event loop has run since the post. The 31 above is 3 * 10 from our handler plus the
    // peer's 1, so the handler did run during the wait, but for the send alone.
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(SpinUntil([&] { return posted == 1; }));
}

TEST_F(Ipc, TimeoutDiscardsTheLateReply) {
    Peer peer({QStringLiteral("window"), QStringLiteral("FMTPeer"), QStringLiteral("Slow")});
    const WindowHandle h = peer.ReadyHandle();
    ASSERT_NE(h, 0u);
    // A marker: a send that times out must leave it alone, so a caller has to go by the return
    // value.
    LResult result = 123;
    QElapsedTimer t;
    t.start();
    // The handler is asked to take 1500 ms and the send allows 100. The bound of 1400 below leaves
    // room for a loaded machine and still lies before the handler's answer.
    EXPECT_FALSE(SendMessageTimeout(h, ipcpeer::Slow, 1500, 0, 100, &result));
    EXPECT_LT(t.elapsed(), 1400); // gave up before the handler answered
    EXPECT_EQ(result, 123);

    // The next answers are the right ones, not the late 7.
    bool ok = false;
    // The peer may still be busy with the slow message, so the abandoned reply can arrive while
    // this send waits. It has to be matched to its own request and dropped, or this would return 7
    // and not 2.
    EXPECT_EQ(SendMessage(h, ipcpeer::Echo, 1, 1, &ok), 2);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(SendMessageTimeout(h, ipcpeer::Echo, 5, 5, 5000, &result));
    EXPECT_EQ(result, 10);
}

TEST_F(Ipc, PostsArriveInOrder) {
    Peer peer({QStringLiteral("window"), QStringLiteral("FMTPeer"), QStringLiteral("Post")});
    const WindowHandle h = peer.ReadyHandle();
    ASSERT_NE(h, 0u);
    QStringList expected;
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(PostMessage(h, ipcpeer::Record, WParam(i), 0));
        expected << QString::number(i);
    }
    // Report is posted too, so it queues behind the 500 records; the peer then prints them all on
    // one line, "recorded 0,1,2" and so on up to 499. A lost, doubled or swapped post changes that
    // text.
    ASSERT_TRUE(PostMessage(h, ipcpeer::Report, 0, 0));
    const QString want = QStringLiteral("recorded ") + expected.join(u',');
    EXPECT_TRUE(peer.WaitFor(want, 1)) << peer.Output().toStdString();
}

TEST_F(Ipc, BroadcastFromAShortLivedProcessReachesEveryWindow) {
    const QString name = QStringLiteral("OMX_TEST_BROADCAST");
    const unsigned id = RegisterWindowMessage(name);
    ASSERT_NE(id, 0u);
    int ownGot = 0;
    AddressableWindow own(QStringLiteral("FMTBroadcast"), QStringLiteral("Own"),
                          [&](unsigned msg, WParam w, LParam l) {
                              // Counts a broadcast only if its number equals the count so far,
                              // which checks the order as well: if number 3 were lost, the count
                              // would stay at 3 and the wait at the end would time out.
                              if (msg == id && w == WParam(ownGot) && l == 0) ++ownGot;
                              return LResult(0);
                          });
    Peer listener(
        {QStringLiteral("window"), QStringLiteral("FMTBroadcast"), QStringLiteral("Listener"), name});
    // The listener must have its window before the first sender starts, as a broadcast goes to the
    // windows that exist at the time.
    ASSERT_NE(listener.ReadyHandle(), 0u);

    // Each sender posts and exits at once; none of its posts may be lost on the way.
    constexpr int senders = 10;
    for (int i = 0; i < senders; ++i) {
        Peer sender({QStringLiteral("broadcast"), name, QString::number(i), QStringLiteral("0")});
        int code = -1;
        // Waiting for each sender to end before the next one starts is what fixes the order 0 to 9
        // that both receivers expect.
        ASSERT_TRUE(sender.Finish(&code));
        EXPECT_EQ(code, 0) << sender.Output().toStdString();
    }
    for (int i = 0; i < senders; ++i)
        EXPECT_EQ(listener.ReadLine(), QStringLiteral("got %1 %2 0").arg(name).arg(i));
    // Neither Finish nor ReadLine runs the event loop, so the posts to our own window are handled
    // only now.
    EXPECT_TRUE(SpinUntil([&] { return ownGot == senders; }));
}

TEST_F(Ipc, PeerDyingMidSendFailsTheSend) {
    Peer peer({QStringLiteral("window"), QStringLiteral("FMTPeer"), QStringLiteral("Dies")});
    const WindowHandle h = peer.ReadyHandle();
    ASSERT_NE(h, 0u);
    QElapsedTimer t;
    t.start();
    // Starts out true, so the false expected below must have been written by the send.
    bool ok = true;
    EXPECT_EQ(SendMessage(h, ipcpeer::Die, 0, 0, &ok), 0);
    EXPECT_FALSE(ok);
    // The call was given no time limit, so a quick return shows that the loss of the peer ended
    // the wait.
    EXPECT_LT(t.elapsed(), 5000);

    // Whatever follows fails at once as well.
    EXPECT_EQ(SendMessage(h, ipcpeer::Echo, 1, 1, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(PostMessage(h, ipcpeer::Record, 1, 0));
    LResult r = 0;
    EXPECT_FALSE(SendMessageTimeout(h, ipcpeer::Echo, 1, 1, 100, &r));
}

TEST_F(Ipc, CrowdedByConnectionsAProcessKeepsDescriptorsForItsOwnWork) {
    // A process with 64 descriptors, and nearly a hundred connections waiting for it.
    SpawnedProcess peer(QStringLiteral("/usr/bin/prlimit"),
                        {QStringLiteral("--nofile=64:64"), QStringLiteral(IPC_PEER), QStringLiteral("window"),
                         QStringLiteral("FMTPeer"), QStringLiteral("Crowded")});
    // Peer would start IPC_PEER directly. Here prlimit sets the soft and hard limit to 64 and then
    // runs the peer, so the ready line is taken apart by hand.
    const QString ready = peer.ReadLine();
    ASSERT_TRUE(ready.startsWith(QStringLiteral("ready "))) << ready.toStdString();
    const WindowHandle h = ready.mid(6).toULongLong();
    bool ok = false;
    EXPECT_EQ(SendMessage(h, ipcpeer::Echo, 1, 1, &ok), 2); // our connection comes before the crowd
    // Twelve children with 8 connections each try for 96, more than 64 descriptors can hold.
    // Without a target they send nothing and just hold on, and the gang lives to the end of the
    // test, so the pressure lasts through the send below.
    PeerGang crowd(EndpointOf(h), 12, 8);
    // The peer must have reported the shortage first; otherwise Spare could be answered while
    // descriptors were still free and would prove nothing.
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("out of descriptors"), 1)) << peer.Output().toStdString();
    EXPECT_EQ(SendMessage(h, ipcpeer::Spare, 0, 0, &ok), 1) << peer.Output().toStdString();
    EXPECT_TRUE(ok);
}

TEST_F(Ipc, HandlerThatThrowsStillAnswersZero) {
    Peer peer({QStringLiteral("window"), QStringLiteral("FMTPeer"), QStringLiteral("Throws")});
    const WindowHandle h = peer.ReadyHandle();
    ASSERT_NE(h, 0u);
    bool ok = false;
    // The result is 0 as with a dead peer, but `ok` is true: the message was delivered and
    // answered. The Echo after it, 3 + 4 = 7, shows that the peer goes on serving.
    EXPECT_EQ(SendMessage(h, ipcpeer::Throw, 0, 0, &ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(SendMessage(h, ipcpeer::Echo, 3, 4, &ok), 7);
    EXPECT_TRUE(ok);

    // The same in-process, on the caller's own thread.
    AddressableWindow own(
        QStringLiteral("FMTThrow"), QStringLiteral("Own"),
        [](unsigned, WParam, LParam) -> LResult { throw std::runtime_error("on purpose"); });
    // The exception must not come out of SendMessage into the caller, even where the handler runs
    // on the caller's own stack.
    EXPECT_EQ(SendMessage(own.Handle(), ipcpeer::Echo, 1, 1, &ok), 0);
    EXPECT_TRUE(ok);
}

TEST_F(Ipc, HandlesThatLeadNowhereFail) {
    // The shift binds tighter than the |, which makes 0xFFFFFFF000000001, so a handle that is not
    // zero is tried as well.
    const WindowHandle nowhere[] = {0, WindowHandle(0xFFFFFFF0ull) << 32 | 1};
    for (WindowHandle h : nowhere) {
        bool ok = true;
        EXPECT_EQ(SendMessage(h, ipcpeer::Echo, 1, 1, &ok), 0);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(PostMessage(h, ipcpeer::Echo, 1, 1));
        EXPECT_FALSE(IsWindow(h));
        EXPECT_FALSE(IsWindowVisible(h));
        QRect r;
        EXPECT_FALSE(GetWindowRect(h, &r));
    }
    // A window of this process that is gone.
    WindowHandle gone = 0;
    {
        // The inner block destroys the window while its handle is kept. The process lives on, so
        // the failure must come from the window being gone and not from an unreachable process.
        AddressableWindow w(QStringLiteral("FMTGone"), QStringLiteral("Gone"), {});
        gone = w.Handle();
    }
    bool ok = true;
    SendMessage(gone, ipcpeer::Echo, 1, 1, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(IsWindow(gone));
}

TEST_F(Ipc, WindowOperationsAcrossProcesses) {
    Peer peer({QStringLiteral("window"), QStringLiteral("FMTBtnForm"), QStringLiteral("Tolvane")});
    const WindowHandle h = peer.ReadyHandle();
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(IsWindowVisible(h));
    // True means that the call worked. Win32 would return the earlier visibility instead, which is
    // false here, as the window was hidden.
    EXPECT_TRUE(ShowWindow(h, true));
    EXPECT_TRUE(IsWindowVisible(h));
    QRect r;
    EXPECT_TRUE(GetWindowRect(h, &r));
    // QRect takes position and size, so this is a window at 10, 20 that is 300 wide and 400 high,
    // and not one whose far corner is at 300, 400.
    EXPECT_EQ(r, QRect(10, 20, 300, 400));
    EXPECT_TRUE(ShowWindow(h, false));
    EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(Ipc, SendToAWindowOfAnotherThreadInTheSameProcess) {
    // The owner (this thread) keeps its event loop running; a worker sends and waits.
    AddressableWindow own(QStringLiteral("FMTLocal"), QStringLiteral("Local"),
                          [](unsigned, WParam w, LParam l) { return LResult(w) * LResult(l); });
    // Set last by the worker, to end the spinning. The result and `ok` are plain variables, read
    // only after the join.
    std::atomic<bool> done{false};
    LResult result = 0;
    bool ok = false;
    std::thread worker([&] {
        result = SendMessage(own.Handle(), ipcpeer::Echo, 6, 7, &ok);
        done = true;
    });
    // The worker's send is served by this thread's event loop, so the loop has to run before the
    // join: joining first would leave both threads waiting for each other.
    EXPECT_TRUE(SpinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, 42);
}

} // namespace
