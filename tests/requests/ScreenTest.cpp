// The teacher's screen as a device asks for it, on a real X display: its size with the group
// screen's, and screen shots whose files go once sent.
#include "GroupFixture.h"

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
