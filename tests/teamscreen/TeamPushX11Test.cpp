// Main-screen broadcast end to end on a private Xvfb: six group screens log in to the real
// group-screen server from their own loopback addresses (127.0.0.2 to 127.0.0.7) and report
// the modes they are told; on each address a fake group screen's receiver (a GStreamer RTSP
// server) takes the stream at the push port and reports the H.264 pictures it parses. The
// mode dialog and the stream supervisor drive the real screen push engine.
#include "FormHostStandIn.h"
#include "StatusPeer.h"
#include "TeamScreenFakes.h"

#include "TDmTeamServer.h"

#include "FakeGroupScreen.h"
#include "FormRegistry.h"
#include "ScopedEnv.h"
#include "TBaseForm.h"
#include "TTeamScreenSupervisor.h"
#include "TZkDisplay.h"
#include "TestSession.h"
#include "Waits.h"
#include "forms/teamscreen/TTeamForm.h"

#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr int Screens = 6;

bool RunUntil(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

class TeamPushX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UsePrivateSession();
        TestApp();
        InitDisplayMonitors();
        // One port on six addresses: the first receiver picks it, the others take the same. A
        // test running beside this one may hold that port on one of the other addresses (a
        // client socket bound there): then all six start again on another.
        for (int attempt = 0; attempt < 5 && FPeers.size() < std::size_t(Screens); ++attempt) {
            FPeers.clear();
            FPeers.push_back(std::make_unique<FakeGroupScreen>("rtsp", 0, "127.0.0.2"));
            ASSERT_TRUE(FPeers[0]->Ready());
            FPort = FPeers[0]->Port();
            for (int i = 1; i < Screens && FPeers.back()->Ready(); ++i) {
                const std::string address = "127.0.0." + std::to_string(i + 2);
                FPeers.push_back(std::make_unique<FakeGroupScreen>("rtsp", FPort, address.c_str()));
            }
            if (!FPeers.back()->Ready()) FPeers.pop_back();
        }
        ASSERT_EQ(FPeers.size(), std::size_t(Screens)) << "six receivers on one port";
        FPortEnv = std::make_unique<TScopedEnv>("OMX_GROUP_SCREEN_PUSH_PORT", std::to_string(FPort));
        FServer = new TDmTeamServer();
        DmTeamServer = FServer;
        for (int i = 0; i < Screens; ++i)
            FScreens.push_back(std::make_unique<TStatusPeer>(FServer->ListenPort(),
                                                             QStringLiteral("127.0.0.%1").arg(i + 2), i + 1));
        // Screen 7 logged in once and has gone since: no stream for it.
        FScreens.push_back(
            std::make_unique<TStatusPeer>(FServer->ListenPort(), QStringLiteral("127.0.0.8"), 7));
        ASSERT_TRUE(RunUntil([] {
            for (const auto& screen : FScreens)
                if (!screen->LoggedIn()) return false;
            return true;
        }));
        FScreens.back()->Quit();
        ASSERT_TRUE(RunUntil([] {
            TModelLock lock;
            return TeamScreens.size() == 7 && !TeamScreens.at(7)->connection;
        }));
    }
    static void TearDownTestSuite() {
        RealTeamScreenServices().PushStop();
        FScreens.clear();
        DmTeamServer = nullptr;
        delete FServer;
        FPeers.clear();
        FPortEnv.reset();
    }
    void SetUp() override { TBaseForm::SetHost(&FHost); }
    void TearDown() override {
        delete TeamForm.data();
        TBaseForm::SetHost(nullptr);
    }

    // Opens the dialog, selects the tab and presses OK; true once the dialog has gone.
    bool Apply(const char* tab) {
        QPointer<TTeamForm> form = new TTeamForm();
        form->show();
        form->ModeTab->setCurrentWidget(form->findChild<QWidget*>(QLatin1String(tab)));
        form->OkBtnClick();
        return RunUntil([&] { return form.isNull(); });
    }
    static bool AllPictures(int more, std::chrono::seconds limit) {
        for (auto& peer : FPeers)
            if (!peer->WaitForPictures(int(peer->Pictures().size()) + more, limit)) return false;
        return true;
    }

    // The modes pushed to group screen i (from 0) since the test began.
    std::vector<TToldStatus> PushedSince(std::size_t i) {
        std::vector<TToldStatus> pushed;
        const auto& all = FScreens[i]->Told();
        for (std::size_t k = i < told.size() ? told[i] : 0; k < all.size(); ++k)
            if (all[k].Event == u"status") pushed.push_back(all[k]);
        return pushed;
    }

    std::vector<std::size_t> told; // lines each screen had at the test's mark
    // The dialog's host, with the real services as the program's core has them.
    const TTeamScreenServices FServices = RealTeamScreenServices();
    TFormHostStandIn FHost{&FServices};
    static inline std::vector<std::unique_ptr<FakeGroupScreen>> FPeers;
    static inline std::vector<std::unique_ptr<TStatusPeer>> FScreens;
    static inline TDmTeamServer* FServer = nullptr;
    static inline int FPort = 0;
    static inline std::unique_ptr<TScopedEnv> FPortEnv;
};

TEST_F(TeamPushX11, MainScreenBroadcastReachesEveryConnectedScreenAndSurvivesAStalledOne) {
    told.clear();
    SetTeamMode(1);
    ASSERT_TRUE(Apply("MainItem"));
    EXPECT_EQ(TeamMode().Mode, 2);
    // Each screen is told to show the teacher's stream as it would show a group's.
    for (std::size_t i = 0; i < Screens; ++i) {
        ASSERT_TRUE(RunUntil([&] { return !PushedSince(i).empty(); })) << i;
        EXPECT_EQ(PushedSince(i)[0].Mode, 3) << i;
        EXPECT_EQ(PushedSince(i)[0].Ids, std::vector<int>{0}) << i;
    }
    FScreens[0]->Ask();
    ASSERT_TRUE(RunUntil([] { return FScreens[0]->Told().back().Event == u"answer"; }));
    EXPECT_EQ(FScreens[0]->Told().back().Mode, 2) << "asked, the mode is 2";
    for (auto& peer : FPeers) {
        EXPECT_TRUE(peer->WaitFor("session", 1, 30s)) << peer->Url().toStdString();
        ASSERT_TRUE(peer->WaitForPictures(10, 30s)) << peer->Url().toStdString();
        const PeerPicture last = peer->Pictures().back();
        // The screen as captured, even-sized, within 1920 x 1080.
        EXPECT_EQ(last.Width, 1280) << peer->Url().toStdString();
        EXPECT_EQ(last.Height, 720) << peer->Url().toStdString();
    }
    {
        TModelLock lock;
        for (int i = 1; i <= Screens; ++i)
            EXPECT_EQ(TeamScreens.at(quint32(i))->LastPushTry, 0u);
    }

    // One receiver stalls: the other five go on at the push's pace (10 a second); it catches up
    // once it runs again. A busy machine only slows them, so the pace is bounded from above
    // alone: 20 pictures take at least a second.
    FakeGroupScreen& stalled = *FPeers[2];
    stalled.Pause();
    std::this_thread::sleep_for(1s);
    for (auto& peer : FPeers) {
        if (peer.get() == &stalled) continue;
        const int before = int(peer->Pictures().size());
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(peer->WaitForPictures(before + 20, 60s))
            << peer->Url().toStdString() << ": pictures with one receiver stalled";
        EXPECT_GE(std::chrono::steady_clock::now() - begin, 1000ms) << peer->Url().toStdString();
    }
    stalled.Resume();
    const std::size_t atResume = stalled.Pictures().size();
    EXPECT_TRUE(stalled.WaitForPictures(int(atResume) + 20, 30s)) << "pictures after the receiver ran again";

    // Back to independent display: mode 1 twice, every stream torn down, at least a second
    // between the stop and the close while the event loop keeps running.
    std::vector<std::size_t> before;
    for (const auto& screen : FScreens)
        before.push_back(screen->Told().size());
    told = before;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(Apply("AloneItem"));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1000ms);
    EXPECT_GE(ticks, 10);
    for (std::size_t i = 0; i < Screens; ++i) {
        ASSERT_TRUE(RunUntil([&] { return PushedSince(i).size() >= 2; })) << i;
        EXPECT_EQ(PushedSince(i)[0].Mode, 1) << i << ": told before the stop";
        EXPECT_EQ(PushedSince(i)[1].Mode, 1) << i << ": and after the apply";
    }
    for (auto& peer : FPeers)
        EXPECT_TRUE(peer->WaitFor("teardown", 1, 30s)) << peer->Url().toStdString();
}

TEST_F(TeamPushX11, TheSupervisorStartsTheStreamsOfMainScreenBroadcastAndALateScreen) {
    SetTeamMode(2);
    CacheTeamScreenSize({1280, 720});
    std::vector<int> sessions;
    for (auto& peer : FPeers)
        sessions.push_back(peer->Count("session"));
    // Short constants: quiet for 20 passes of 10 ms, retries after 2 s.
    TTeamScreenServices services = RealTeamScreenServices();
    services.Serving = [] { return true; };
    TTeamScreenSupervisor supervisor(services, {10, 20, 2000});
    supervisor.Start();
    for (std::size_t i = 0; i < Screens; ++i)
        EXPECT_TRUE(FPeers[i]->WaitFor("session", sessions[i] + 1, 30s)) << i;
    EXPECT_TRUE(AllPictures(10, 30s));

    // Screen 7 comes back, with its receiver: it gets its stream without a dialog.
    FakeGroupScreen late("rtsp", FPort, "127.0.0.8");
    ASSERT_TRUE(late.Ready());
    TStatusPeer seven(FServer->ListenPort(), QStringLiteral("127.0.0.8"), 7);
    ASSERT_TRUE(RunUntil([&] { return seven.LoggedIn(); }));
    EXPECT_TRUE(late.WaitForPictures(10, 30s));

    // While the dialog exists the supervisor leaves the streams alone, even stopped ones.
    TeamFormExists = true;
    std::vector<int> teardowns;
    for (auto& peer : FPeers)
        teardowns.push_back(peer->Count("teardown"));
    RealTeamScreenServices().PushStop();
    for (std::size_t i = 0; i < FPeers.size(); ++i)
        EXPECT_TRUE(FPeers[i]->WaitFor("teardown", teardowns[i] + 1, 30s)) << i;
    const int before = FPeers[0]->Count("session");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(FPeers[0]->Count("session"), before);
    TeamFormExists = false;
    supervisor.Stop();
    seven.Quit();
}

} // namespace
