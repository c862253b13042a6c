// The teacher's screen as a device asks for it, on a real X display: its size with the group
// screen's, and screen shots whose files go once sent.
#include "GroupFixture.h"

#include "../server/DeviceServerFixture.h"
#include "Exception.pb.h"
#include "ModelPaths.h"

#include <QProcess>

namespace {

// A group screen's connection that says it is live.
class TLiveScreen : public TUserConnection {
public:
    bool IsConnected() const override { return connected; }
    QString PeerIp() const override { return QStringLiteral("10.1.2.3"); }
    bool connected = true;
};

QJsonObject Shot() {
    return Req(omx3::GET_SCREENSHOT, "GetScreenshotReq");
}
QJsonObject Resolution() {
    return Req(omx3::SCREEN_RESOLUTION, "ScreenResolutionReq");
}
// Width and height of a JPEG as ffprobe reads it.
QSize ProbeSize(const QByteArray& jpeg, const QString& scratch) {
    QFile file(scratch);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size()) return {};
    file.close();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=width,height"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                 scratch});
    if (!probe.waitForFinished(60000)) return {};
    const QList<QByteArray> parts = probe.readAllStandardOutput().trimmed().split(',');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}
QStringList Shots() {
    return QDir(PrivateTempPath() + QStringLiteral("shots")).entryList(QDir::Files);
}

} // namespace

TEST_F(GroupTest, ScreenShotsOfTheWorkArea) {
    Start(2);
    const TRect work = GetPrimaryMonitor()->WorkRect;
    SysConfig->screenshotStat = 3;
    const QJsonObject report = Run({Login(1), Shot()});
    const TAnswerView answer = AnswerAt(report, 1);
    ASSERT_EQ(answer.error, 0);
    EXPECT_EQ(report[QStringLiteral("responses")][1][QStringLiteral("bodyLength")].toInt(), 0);
    EXPECT_EQ(ProbeSize(answer.files, dir.filePath(QStringLiteral("shot.jpg"))),
              QSize(work.Width(), work.Height()));
    EXPECT_TRUE(Shots().isEmpty());

    // Not allowed: refused, nothing written; allowed again: the next one comes.
    SysConfig->screenshotStat = 2;
    EXPECT_EQ(AnswerAt(Run({Login(1), Shot()}), 1).error, omx3::NO_PERMISSION);
    EXPECT_TRUE(Shots().isEmpty());
    SysConfig->screenshotStat = 1;

    // Two devices at once get two pictures, and no file stays behind.
    QJsonArray devices;
    for (int i = 1; i <= 2; ++i)
        devices.append(QJsonObject{{QStringLiteral("frames"), QJsonArray{Login(i), Shot()}},
                                   {QStringLiteral("closeWait"), 0.1}});
    const QJsonObject both = RunPeerScript("swarm", port, {{QStringLiteral("devices"), devices}});
    for (const QJsonValue& device : both[QStringLiteral("devices")].toArray()) {
        EXPECT_EQ(AnswerAt(device.toObject(), 1).error, 0);
        EXPECT_GT(AnswerAt(device.toObject(), 1).files.size(), 0);
    }
    EXPECT_TRUE(Shots().isEmpty());
}

TEST_F(GroupTest, OneScreenShotAtATimePerConnection) {
    Start(2);
    SysConfig->screenshotStat = 1;
    RawDevice device(port);
    ASSERT_TRUE(device.connected);
    omx3::LessonLoginReq login;
    login.set_id("s1");
    login.set_versioncode(2);
    device.Send(omx3::SIGN_IN, 1, login.SerializeAsString());
    ASSERT_EQ(device.AnswerTo(omx3::SIGN_IN).value_or(std::array<qint32, 5>{0, 0, -1})[2], 0);
    {
        // While a shot of this connection runs, a second one is refused as a shot that cannot
        // be made, and nothing is written for it; another device gets its own meanwhile.
        const auto running = TDmServerTestHooks::HoldScreenShot(*server, device.LocalPort());
        ASSERT_TRUE(running);
        device.Send(omx3::GET_SCREENSHOT, 2);
        std::string body;
        const auto refused = device.AnswerTo(omx3::GET_SCREENSHOT, &body);
        ASSERT_TRUE(refused);
        EXPECT_EQ((*refused)[2], omx3::EXCEPTION);
        EXPECT_EQ((*refused)[4], 0);
        omx3::STCException error;
        ASSERT_TRUE(error.ParseFromString(body));
        EXPECT_EQ(error.type(), omx3::SYSTEM);
        EXPECT_TRUE(Shots().isEmpty());
        const TAnswerView other = AnswerAt(Run({Login(2), Shot()}), 1);
        EXPECT_EQ(other.error, 0);
        EXPECT_GT(other.files.size(), 0);
    }
    // Once it ended the connection gets the next one.
    device.Send(omx3::GET_SCREENSHOT, 3);
    const auto served = device.AnswerTo(omx3::GET_SCREENSHOT);
    ASSERT_TRUE(served);
    EXPECT_EQ((*served)[2], 0);
    EXPECT_GT((*served)[4], 0);
    EXPECT_TRUE(Shots().isEmpty());
}

TEST_F(GroupTest, ScreenShotsAtMostAtTheirRatePerConnection) {
    Start(2);
    SysConfig->screenshotStat = 1;
    RawDevice device(port);
    ASSERT_TRUE(device.connected);
    omx3::LessonLoginReq login;
    login.set_id("s1");
    login.set_versioncode(2);
    device.Send(omx3::SIGN_IN, 1, login.SerializeAsString());
    ASSERT_EQ(device.AnswerTo(omx3::SIGN_IN).value_or(std::array<qint32, 5>{0, 0, -1})[2], 0);
    // Shots asked in a row: the burst is served, the rest refused as shots that cannot be made
    // (well before the next comes back at its rate), nothing written for them.
    const int asked = int(ScreenShotBurst) + 3;
    int served = 0;
    int refused = 0;
    for (int i = 0; i < asked; ++i) {
        device.Send(omx3::GET_SCREENSHOT, 10 + i);
        std::string body;
        const auto answer = device.AnswerTo(omx3::GET_SCREENSHOT, &body);
        ASSERT_TRUE(answer) << i;
        if ((*answer)[2] == 0) {
            ++served;
            continue;
        }
        omx3::STCException error;
        ASSERT_TRUE(error.ParseFromString(body));
        EXPECT_EQ(error.type(), omx3::SYSTEM);
        ++refused;
    }
    EXPECT_GE(served, int(ScreenShotBurst));
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(Shots().isEmpty());
    // Another connection has a rate of its own.
    const TAnswerView other = AnswerAt(Run({Login(2), Shot()}), 1);
    EXPECT_EQ(other.error, 0);
}

TEST_F(GroupTest, ResolutionNamesTheGroupScreenWhileItIsConnected) {
    struct Case {
        const char* name;
        bool grouped;
        bool screen;
        bool connected;
        bool expected;
    };
    const Case cases[] = {
        {"lesson without groups", false, false, false, false},
        {"group without a screen", true, false, false, false},
        {"screen gone", true, true, false, false},
        {"screen connected", true, true, true, true},
    };
    auto live = std::make_shared<TLiveScreen>();
    TTeamScreen screen;
    screen.Width = 1920;
    screen.Height = 1200;
    screen.connection = live;
    const TRect work = GetPrimaryMonitor()->WorkRect;
    const QSize capped = TDmServer::CappedScreenSize({work.Width(), work.Height()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(2);
        if (c.grouped) Teams(2, 2, 6, {{1, {1}}});
        {
            TModelLock lock;
            live->connected = c.connected;
            if (c.screen) CurrentLesson->teams->at(1)->screen = &screen;
        }
        const TAnswerView answer = AnswerAt(Run({Login(1), Resolution()}), 1);
        {
            TModelLock lock;
            if (c.screen) CurrentLesson->teams->at(1)->screen = nullptr;
        }
        ASSERT_EQ(answer.error, 0);
        EXPECT_EQ(answer.fields[QStringLiteral("W")].toInt(), capped.width());
        EXPECT_EQ(answer.fields[QStringLiteral("H")].toInt(), capped.height());
        EXPECT_EQ(answer.fields.contains(QStringLiteral("teamScreen")), c.expected);
        if (c.expected) {
            const QJsonObject team = answer.fields[QStringLiteral("teamScreen")].toObject();
            EXPECT_EQ(team[QStringLiteral("W")].toInt(), 1920);
            EXPECT_EQ(team[QStringLiteral("H")].toInt(), 1200);
            EXPECT_EQ(team[QStringLiteral("ip")].toString(), QStringLiteral("10.1.2.3"));
        }
    }
}

TEST(ScreenSize, CappedAtFullHd) {
    const std::pair<QSize, QSize> cases[] = {
        {{2560, 1400}, {1920, 1080}}, {{1366, 728}, {1366, 728}}, {{1920, 1040}, {1920, 1040}}};
    for (const auto& [work, told] : cases)
        EXPECT_EQ(TDmServer::CappedScreenSize(work), told);
}
