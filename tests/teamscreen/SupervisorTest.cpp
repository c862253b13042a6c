// The stream supervisor pass by pass, on stand-ins: its quiet period, the fall-back when the
// mirroring display is gone, the push upkeep of main-screen broadcast with its retry interval
// (also across a wrap of the clock), and its thread's start and stop.
#include "TeamScreenFakes.h"

#include "ScopedEnv.h"
#include "TTeamScreenSupervisor.h"
#include "Waits.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The tests set the team mode, the screens, the clock and the fake's answers, run the supervisor's
// passes by hand, and compare what the fake recorded and the mode that is left. Quiet is counted
// in passes, so pass Quiet + 1 is the first that acts; Retry is measured on the fake's clock.
// Mode, screens and the dialog flag live outside the fixture, which is why it resets screens and
// flag around each test. Only the last test lets the supervisor's own thread make the passes.
constexpr uint32_t Quiet = 5;
constexpr uint32_t Retry = 1000;

class SupervisorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearTeamScreens();
        TeamFormExists = false;
        CacheTeamScreenSize({1280, 720});
    }
    void TearDown() override {
        // The supervisor goes first, before the shared state it works on is cleared.
        supervisor.reset();
        TeamFormExists = false;
        ClearTeamScreens();
    }

    // Each call replaces the supervisor with a new one whose quiet period begins again, so the
    // tests that loop over cases call it once per case.
    TTeamScreenSupervisor& Make(uint32_t tickMs = 1) {
        supervisor =
            std::make_unique<TTeamScreenSupervisor>(fake.Services(), TSupervisorTiming{tickMs, Quiet, Retry});
        return *supervisor;
    }
    void Passes(int n) {
        for (int i = 0; i < n; ++i)
            supervisor->Pass();
    }

    TServicesRecorder fake;
    // Declared after the fake and therefore destroyed before it, since the supervisor works
    // through the services the fake hands out.
    std::unique_ptr<TTeamScreenSupervisor> supervisor;
};

// The lookup count serves as the probe: in mode 4 a pass that acts has to look for the mirroring
// window, so a count of 0 proves that the passes so far did nothing.
TEST_F(SupervisorTest, StaysQuietForItsPeriodAfterStartAndAfterEachIdleSpell) {
    Make();
    SetTeamMode(4, 0, {1, 3});
    Passes(Quiet);
    EXPECT_EQ(fake.windowLookups, 0) << "quiet after start";
    EXPECT_EQ(TeamMode().Mode, 4);

    const struct {
        const char* what;
        std::function<void()> idle, resume;
    } spells[] = {
        {"the dialog exists", [] { TeamFormExists = true; }, [] { TeamFormExists = false; }},
        {"the server does not listen", [this] { fake.serving = false; }, [this] { fake.serving = true; }},
    };
    for (const auto& s : spells) {
        s.idle();
        // Ten times the quiet period: if idle passes counted towards it, the first pass after the
        // spell would already act.
        Passes(50);
        EXPECT_EQ(fake.windowLookups, 0) << s.what;
        s.resume();
        Passes(Quiet);
        EXPECT_EQ(fake.windowLookups, 0) << s.what << ": quiet again afterwards";
    }
    Passes(1);
    EXPECT_EQ(fake.windowLookups, 1) << "the first pass after the quiet period acts";
    EXPECT_EQ(TeamMode().Mode, 1);
    // The first acting pass set mode 1, which has no display to check, so these passes must add no
    // second status.
    Passes(3);
    EXPECT_EQ(fake.StatusModes(), std::vector<int>{1}) << "and from then on every pass";
}

TEST_F(SupervisorTest, FallsBackWhenTheMirroringDisplayIsGoneInTheModesThatShowIt) {
    // The modes are written as mode, synchronised number and compared numbers. A fall-back clears
    // all three, so {4, 2, {1, 3}} becomes {1, 0, {}}; mode 3 with number 0 shows no display and
    // is not even looked up.
    const struct {
        const char* what;
        TModeValues before;
        bool shown;
        bool looksUp;
        TModeValues after;
    } cases[] = {
        {"compare, display gone", {4, 2, {1, 3}}, false, true, {1, 0, {}}},
        {"compare, display shown", {4, 0, {1, 3}}, true, true, {4, 0, {1, 3}}},
        {"group broadcast, display gone", {3, 2, {}}, false, true, {1, 0, {}}},
        {"group broadcast, display shown", {3, 2, {}}, true, true, {3, 2, {}}},
        {"group broadcast of no group", {3, 0, {5}}, false, false, {3, 0, {5}}},
        {"main-screen broadcast", {2, 2, {1}}, false, false, {2, 2, {1}}},
        {"independent display", {1, 2, {1}}, false, false, {1, 2, {1}}},
    };
    for (const auto& c : cases) {
        Make();
        // The fake outlives the rows, so what earlier rows recorded must go before this one is
        // counted.
        fake.Clear();
        fake.windowLookups = 0;
        fake.windowShown = c.shown;
        SetTeamMode(c.before.Mode, c.before.SyncNum, c.before.CompareNums);
        Passes(Quiet + 1);
        EXPECT_EQ(fake.windowLookups > 0, c.looksUp) << c.what;
        EXPECT_EQ(TeamMode(), c.after) << c.what;
        const bool fellBack = c.after.Mode != c.before.Mode;
        EXPECT_EQ(fake.StatusModes(), fellBack ? std::vector<int>{1} : std::vector<int>{}) << c.what;
        Passes(2);
        EXPECT_EQ(fake.StatusModes().size(), fellBack ? 1u : 0u) << c.what << ": one push each";
    }
}

TEST_F(SupervisorTest, AModeChangedDuringTheWindowLookupIsKept) {
    Make();
    SetTeamMode(4, 0, {2});
    // The hook runs inside the lookup, after the supervisor saw mode 4 and before it can fall
    // back. It must notice the change: writing mode 1 now would undo the newer choice, and a
    // status would announce it to the screens.
    fake.duringLookup = [] { SetTeamMode(2); }; // the handheld applied main-screen broadcast meanwhile
    Passes(Quiet + 1);
    fake.duringLookup = nullptr;
    EXPECT_EQ(TeamMode(), (TModeValues{2, 0, {}}));
    EXPECT_TRUE(fake.StatusModes().empty());
}

TEST_F(SupervisorTest, KeepsMainScreenBroadcastPushedAndRetriesAFailedStartAfterTheInterval) {
    AddTeamScreen(2, QStringLiteral("127.0.0.2"));
    AddTeamScreen(3, QString()); // logged in once, gone since
    AddTeamScreen(5, QStringLiteral("127.0.0.5"));
    const std::string two = "rtsp://127.0.0.2:5000/", five = "rtsp://127.0.0.5:5000/";
    fake.refused = {five};
    SetTeamMode(2);
    Make();
    Passes(Quiet);
    EXPECT_TRUE(fake.Starts().empty());

    fake.clock = 5000;
    Passes(1);
    EXPECT_EQ(fake.StartUrls(), (std::vector<std::string>{two, five}))
        << "ascending, the gone screen skipped";
    {
        // The lock covers the direct look at the screens and ends with the block, before the next
        // passes work on them.
        TModelLock lock;
        EXPECT_EQ(TeamScreens.at(2)->LastPushTry, 0u) << "a start resets it";
        EXPECT_EQ(TeamScreens.at(5)->LastPushTry, 5000u) << "a failure stamps it";
    }
    // At 5999 only 999 ticks have passed since the failure stamped at 5000; at 6000 the full 1000
    // have.
    fake.clock = 5000 + Retry - 1;
    Passes(3);
    EXPECT_EQ(fake.Starts().size(), 2u) << "not before the interval, and the pushed screen is left alone";
    fake.clock = 5000 + Retry;
    Passes(1);
    EXPECT_EQ(fake.StartUrls().back(), five);
    EXPECT_EQ(fake.Starts().size(), 3u);

    // A push that ended is started again at once; a screen that connected since is pushed.
    fake.EndPush(two);
    AddTeamScreen(3, QStringLiteral("127.0.0.3"));
    fake.refused.clear();
    // Screen 5 failed again at 6000, so at 6010 it is not due although it would now be accepted.
    // That leaves screens 2 and 3 as the fourth and fifth start.
    fake.clock = 5000 + Retry + 10;
    Passes(1);
    const std::vector<std::string> urls = fake.StartUrls();
    ASSERT_EQ(urls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(urls.begin() + 3, urls.end()),
              (std::vector<std::string>{two, "rtsp://127.0.0.3:5000/"}));
    Passes(5);
    EXPECT_EQ(fake.Starts().size(), 5u);
    EXPECT_TRUE(fake.StatusModes().empty()) << "the upkeep tells the screens nothing";
    EXPECT_TRUE(fake.Stops().empty()) << "and stops nothing";
}

TEST_F(SupervisorTest, TheRetryIntervalHoldsAcrossAWrapOfTheClock) {
    AddTeamScreen(4, QStringLiteral("127.0.0.4"));
    fake.refused = {"rtsp://127.0.0.4:5000/"};
    SetTeamMode(2);
    Make();
    Passes(Quiet);
    // The elapsed time has to be taken as an unsigned 32-bit difference: 744 - 0xFFFFFF00 gives
    // 1000, so the retry is due, while 743 gives 999. Comparing the clock with a due time that did
    // not wrap would hold the retry back. The last step is 999 ticks after the retry at 744, so it
    // adds no start.
    const struct {
        uint32_t clock;
        std::size_t starts;
    } steps[] = {
        {0xFFFFFF00u, 1},                // failed just before the wrap
        {0xFFFFFF00u + Retry / 2, 1},    // still before the wrap
        {Retry - 0x101u, 1},             // wrapped, one tick short of the interval
        {Retry - 0x100u, 2},             // the interval has passed
        {Retry - 0x100u + Retry - 1, 2}, // the next one counts from the retry
    };
    for (const auto& s : steps) {
        fake.clock = s.clock;
        Passes(1);
        EXPECT_EQ(fake.Starts().size(), s.starts) << std::hex << s.clock;
    }
}

TEST_F(SupervisorTest, PushesTheTeachersScreenAtMost1920By1080) {
    AddTeamScreen(1, QStringLiteral("127.0.0.2"));
    SetTeamMode(2);
    const struct {
        // Each side is capped on its own: 1920x1200 becomes 1920x1080, where keeping its shape
        // would give 1728x1080. A smaller screen is not enlarged.
        QSize screen, pushed;
    } cases[] = {{{2560, 1440}, {1920, 1080}}, {{1366, 768}, {1366, 768}}, {{1920, 1200}, {1920, 1080}}};
    for (const auto& c : cases) {
        CacheTeamScreenSize(c.screen);
        fake.Clear();
        Make();
        Passes(Quiet + 1);
        ASSERT_EQ(fake.Starts().size(), 1u);
        EXPECT_EQ(QSize(fake.Starts()[0].Width, fake.Starts()[0].Height), c.pushed) << c.screen.width();
    }
}

TEST_F(SupervisorTest, ThePushTargetNamesTheScreensAddressAndThePushPort) {
    // Text that is no number and a number above 65535 both give the default 5000. An IPv6 address
    // needs brackets, or its colons would run into the one before the port.
    const struct {
        const char* port; // OMX_GROUP_SCREEN_PUSH_PORT, null when unset
        const char* ip;
        const char* url;
    } cases[] = {
        {nullptr, "127.0.0.7", "rtsp://127.0.0.7:5000/"},
        {"15000", "127.0.0.7", "rtsp://127.0.0.7:15000/"},
        {"not a port", "127.0.0.7", "rtsp://127.0.0.7:5000/"},
        {"70000", "127.0.0.7", "rtsp://127.0.0.7:5000/"},
        {nullptr, "::1", "rtsp://[::1]:5000/"},
    };
    for (const auto& c : cases) {
        // The override lasts for one turn of the loop, so a row with a null port sees the variable
        // as the test run inherited it; it must not be set there.
        std::unique_ptr<TScopedEnv> env;
        if (c.port) env = std::make_unique<TScopedEnv>("OMX_GROUP_SCREEN_PUSH_PORT", c.port);
        EXPECT_EQ(TeamPushUrl(QString::fromLatin1(c.ip)).toStdString(), c.url) << (c.port ? c.port : "unset");
    }
    TScopedEnv receiverPort("OMX_PORT_5000", "15001");
    EXPECT_EQ(TeamPushUrl(QStringLiteral("127.0.0.7")), QStringLiteral("rtsp://127.0.0.7:5000/"))
        << "the receiver's override leaves the push port alone";
}

TEST_F(SupervisorTest, ItsThreadActsAfterTheQuietPeriodAndStopsPromptly) {
    SetTeamMode(4, 0, {1});
    Make(2).Start();
    // With a tick of 2 ms the quiet period is over after about 10 ms; the 20 s only bound a slow
    // machine.
    EXPECT_TRUE(WaitUntil([] { return TeamMode().Mode == 1; }, 20s));
    EXPECT_EQ(fake.StatusModes(), std::vector<int>{1});
    const auto before = std::chrono::steady_clock::now();
    supervisor->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    SetTeamMode(4, 0, {1});
    // About 25 ticks, far beyond the quiet period, so a thread that still ran would have changed
    // the mode back to 1.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(TeamMode().Mode, 4) << "nothing acts after the stop";
}

} // namespace
