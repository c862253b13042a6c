// Main-screen broadcast end to end on a private Xvfb: the mode dialog and the stream
// supervisor drive the real screen push engine to six fake group screens, each a GStreamer
// RTSP receiver on its own loopback address (127.0.0.2 to 127.0.0.7) at the push port. The
// receivers report the H.264 pictures they parse. The group-screen server is stood in for by
// screens entered in the model with their addresses, and its status push by a recorder.
#include "TeamScreenFakes.h"

#include "FakeGroupScreen.h"
#include "FormRegistry.h"
#include "ScopedEnv.h"
#include "TTeamScreenSupervisor.h"
#include "TZkDisplay.h"
#include "TestSession.h"
#include "Waits.h"
#include "forms/TTeamForm.h"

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
        // One port on six addresses: the first receiver picks it, the others take the same.
        FPeers.push_back(std::make_unique<FakeGroupScreen>("rtsp", 0, "127.0.0.2"));
        ASSERT_TRUE(FPeers[0]->Ready());
        FPort = FPeers[0]->Port();
        for (int i = 1; i < Screens; ++i) {
            const std::string address = "127.0.0." + std::to_string(i + 2);
            FPeers.push_back(std::make_unique<FakeGroupScreen>("rtsp", FPort, address.c_str()));
            ASSERT_TRUE(FPeers.back()->Ready()) << address;
        }
        FPortEnv = std::make_unique<TScopedEnv>("OMX_GROUP_SCREEN_PUSH_PORT", std::to_string(FPort));
    }
    static void TearDownTestSuite() {
        TeamScreenServices().PushStop();
        FPeers.clear();
        FPortEnv.reset();
    }
    void SetUp() override {
        ClearTeamScreens();
        for (int i = 0; i < Screens; ++i)
            AddTeamScreen(quint32(i + 1), QStringLiteral("127.0.0.%1").arg(i + 2));
        AddTeamScreen(7, QString()); // logged in once, gone since: no stream for it
        TTeamScreenServices services = RealTeamScreenServices();
        services.PushStatus = recorder.Services().PushStatus;
        TeamScreenServices() = services;
    }
    void TearDown() override {
        delete TeamForm.data();
        TeamScreenServices() = RealTeamScreenServices();
        ClearTeamScreens();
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

    TServicesRecorder recorder;
    static inline std::vector<std::unique_ptr<FakeGroupScreen>> FPeers;
    static inline int FPort = 0;
    static inline std::unique_ptr<TScopedEnv> FPortEnv;
};

TEST_F(TeamPushX11, MainScreenBroadcastReachesEveryConnectedScreenAndSurvivesAStalledOne) {
    SetTeamMode(1);
    ASSERT_TRUE(Apply("MainItem"));
    EXPECT_EQ(TeamMode().Mode, 2);
    EXPECT_EQ(recorder.StatusModes(), std::vector<int>{2});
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

    // One receiver stalls: the other five keep their pace; it catches up once it runs again.
    FakeGroupScreen& stalled = *FPeers[2];
    stalled.Pause();
    std::this_thread::sleep_for(1s);
    for (auto& peer : FPeers) {
        if (peer.get() == &stalled) continue;
        const std::size_t before = peer->Pictures().size();
        std::this_thread::sleep_for(2s);
        const std::size_t got = peer->Pictures().size() - before;
        EXPECT_GE(got, 10u) << peer->Url().toStdString() << ": pictures in 2 s with one receiver stalled";
        EXPECT_LE(got, 30u) << peer->Url().toStdString();
    }
    stalled.Resume();
    const std::size_t atResume = stalled.Pictures().size();
    EXPECT_TRUE(stalled.WaitForPictures(int(atResume) + 20, 30s)) << "pictures after the receiver ran again";

    // Back to independent display: mode 1 twice, every stream torn down, at least a second
    // between the stop and the close while the event loop keeps running.
    recorder.Clear();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(Apply("AloneItem"));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 1000ms);
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(recorder.StatusModes(), (std::vector<int>{1, 1}));
    for (auto& peer : FPeers)
        EXPECT_TRUE(peer->WaitFor("teardown", 1, 30s)) << peer->Url().toStdString();
}

TEST_F(TeamPushX11, TheSupervisorStartsTheStreamsOfMainScreenBroadcastAndALateScreen) {
    SetTeamMode(2);
    CacheTeamScreenSize({1280, 720});
    // Short constants: quiet for 20 passes of 10 ms, retries after 2 s.
    TTeamScreenServices services = TeamScreenServices();
    services.Serving = [] { return true; };
    TTeamScreenSupervisor supervisor(services, {10, 20, 2000});
    std::vector<int> sessions;
    for (auto& peer : FPeers)
        sessions.push_back(peer->Count("session"));
    // Only screens 1 and 2 at first; the others log in later.
    {
        TModelLock lock;
        for (int i = 3; i <= Screens; ++i)
            TeamScreens.at(quint32(i))->connection.reset();
    }
    supervisor.Start();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(FPeers[std::size_t(i)]->WaitFor("session", sessions[std::size_t(i)] + 1, 30s)) << i;
    for (int i = 3; i <= Screens; ++i)
        AddTeamScreen(quint32(i), QStringLiteral("127.0.0.%1").arg(i + 1));
    for (int i = 2; i < Screens; ++i)
        EXPECT_TRUE(FPeers[std::size_t(i)]->WaitFor("session", sessions[std::size_t(i)] + 1, 30s)) << i;
    EXPECT_TRUE(AllPictures(10, 30s));
    EXPECT_TRUE(recorder.StatusModes().empty()) << "the upkeep tells the screens nothing";

    // While the dialog exists the supervisor leaves the streams alone, even stopped ones.
    TeamFormExists = true;
    std::vector<int> teardowns;
    for (auto& peer : FPeers)
        teardowns.push_back(peer->Count("teardown"));
    TeamScreenServices().PushStop();
    for (std::size_t i = 0; i < FPeers.size(); ++i)
        EXPECT_TRUE(FPeers[i]->WaitFor("teardown", teardowns[i] + 1, 30s)) << i;
    const int before = FPeers[0]->Count("session");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(FPeers[0]->Count("session"), before);
    TeamFormExists = false;
    supervisor.Stop();
}

} // namespace
