// The pick dialog against student devices from outside the process: the pick reaches exactly
// the picked devices, and the quick answer is raced by ten devices at once; the handheld sees
// its end.
#include "PickFixture.h"

#include "Communal.pb.h"
#include "Exception.pb.h"
#include "FormRegistry.h"
#include "TDmServer.h"
#include "TLesson.h"
#include "TWinStatState.h"
#include "remote/WinOpt.h"

#include <QImage>
#include <QTimer>

namespace {

using PickPeersTest = TPickTest;

QString Acc(int i) {
    return QStringLiteral("s%1").arg(i);
}

// The device logs in and signs in, then reads pushes until it has n of cmd.
QJsonArray SignInAndAwait(const QString& account, qint32 cmd, int n = 1) {
    QJsonArray frames = LoginAndSignIn(account);
    QJsonObject signIn = frames.last().toObject();
    signIn[QStringLiteral("await")] = QJsonArray{QJsonArray{0, cmd, n}};
    frames.replace(frames.size() - 1, signIn);
    return frames;
}

QJsonObject WithAwait(QJsonObject frame, qint32 cmd, int n = 1) {
    frame[QStringLiteral("await")] = QJsonArray{QJsonArray{0, cmd, n}};
    return frame;
}

QJsonObject Barrier() {
    return {{QStringLiteral("barrier"), true}};
}

QJsonObject Quick() {
    return Frame(omx3::QUICK, "QuickReq");
}

// The device's pushes of cmd, in arrival order.
QJsonArray PushesOf(const QJsonObject& device, qint32 cmd) {
    QJsonArray found;
    for (const QJsonValue& push : device[QStringLiteral("pushes")].toArray())
        if (push[QStringLiteral("cmd")].toInt() == cmd) found.append(push);
    return found;
}

// The error type of the device's response to cmd (0: answered without error), in order.
std::vector<int> Outcomes(const QJsonObject& device, qint32 cmd) {
    std::vector<int> outcomes;
    for (const QJsonValue& response : device[QStringLiteral("responses")].toArray())
        if (response[QStringLiteral("cmd")].toInt() == cmd + 1)
            outcomes.push_back(response[QStringLiteral("exception")][QStringLiteral("type")].toInt());
    return outcomes;
}

bool AllSignedIn(int first, int last) {
    TModelLock lock;
    for (int i = first; i <= last; ++i)
        if (RosterStudent(i)->signinTime <= 0 || !RosterStudent(i)->IsOnline()) return false;
    return true;
}

// The colour of the tile's background, at a spot that neither picture nor text covers.
QRgb TileColour(TStudentFrame* tile) {
    const QImage image = tile->grab().toImage();
    const double sx = tile->width() / 211.0, sy = tile->height() / 76.0;
    return image.pixel(int(198 * sx * image.devicePixelRatio()), int(64 * sy * image.devicePixelRatio())) &
           0xFFFFFF;
}

TEST_F(PickPeersTest, StoppedPickReachesThePickedOnlineDevices) {
    // Five signed in: s1 to s4 on their devices, s5 signed in without a device now; s6 never.
    Lesson(6);
    std::vector<QJsonArray> scripts;
    for (int i = 1; i <= 4; ++i)
        scripts.push_back(SignInAndAwait(Acc(i), omx3::PUSH_SECOND_SIGNIN));
    TDeviceSwarm devices(server->TcpPort(), scripts);
    ASSERT_TRUE(ProcessUntil([] { return AllSignedIn(1, 4); }, 60000));
    SignIn({5});

    TRandom seeded(99);
    TRouletteForm* form = Open(seeded);
    form->NumBox->setValue(3);
    form->RunBtn->click();
    form->RunTimer->stop();
    form->RunTimer->start();
    for (int t = 0; t < 12; ++t)
        form->RunTimerTimer();
    form->RunBtn->click();
    const QStringList picked = Picked(*form);
    ASSERT_EQ(picked.size(), 3);
    // Behind the picks on every connection: each device reads up to it, then stops.
    DmServer->PushSecondSignin();
    ASSERT_TRUE(ProcessUntil([&] { return devices.Done(); }, 60000));
    const QJsonArray reports = devices.Report();
    ASSERT_EQ(reports.size(), 4);
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        const QJsonArray pushes = PushesOf(reports[i - 1].toObject(), omx3::PUSH_RANDOM);
        if (!picked.contains(Acc(i))) {
            EXPECT_TRUE(pushes.isEmpty());
            continue;
        }
        ASSERT_EQ(pushes.size(), 1);
        EXPECT_EQ(pushes[0][QStringLiteral("fields")][QStringLiteral("cnt")].toInt(), 3)
            << "the count of all picked, the offline one too";
    }
}

using QuickAnswerTest = TPickTest;

TEST_F(QuickAnswerTest, TenDevicesRaceForTwoPlaces) {
    Lesson(10);
    Handheld();
    // Each device waits for the go, then all press at once and read the close.
    std::vector<QJsonArray> scripts;
    for (int i = 1; i <= 10; ++i) {
        QJsonArray frames = SignInAndAwait(Acc(i), omx3::PUSH_QUICK);
        frames.append(Barrier());
        frames.append(WithAwait(Quick(), omx3::PUSH_QUICK_CLOSE));
        scripts.push_back(frames);
    }
    TDeviceSwarm devices(server->TcpPort(), scripts, 1.0);
    ASSERT_TRUE(ProcessUntil([] { return AllSignedIn(1, 10); }, 60000));

    TRouletteForm* form = Open();
    form->NumBox->setValue(2);
    form->QuickBtn->click();
    EXPECT_EQ(PickWin()[QStringLiteral("state")].toInt(), 2);
    ASSERT_TRUE(ProcessUntil([&] { return devices.Done(); }, 120000));
    const QJsonArray reports = devices.Report();
    ASSERT_EQ(reports.size(), 10);
    QStringList winners;
    int over = 0;
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject device = reports[i - 1].toObject();
        ASSERT_FALSE(device.contains(QStringLiteral("error")))
            << device[QStringLiteral("error")].toString().toStdString();
        const QJsonArray go = PushesOf(device, omx3::PUSH_QUICK);
        ASSERT_EQ(go.size(), 1);
        EXPECT_EQ(go[0][QStringLiteral("fields")][QStringLiteral("cnt")].toInt(), 2);
        EXPECT_EQ(PushesOf(device, omx3::PUSH_QUICK_CLOSE).size(), 1);
        EXPECT_EQ(device[QStringLiteral("extra")].toInt(), 0) << "nothing after the close";
        const std::vector<int> outcomes = Outcomes(device, omx3::QUICK);
        ASSERT_EQ(outcomes.size(), 1u);
        if (outcomes[0] == 0) {
            winners << Acc(i);
            const QJsonArray responses = device[QStringLiteral("responses")].toArray();
            EXPECT_EQ(responses.last()[QStringLiteral("bodyLength")].toInt(), 0) << "an empty QuickRes";
        } else {
            EXPECT_EQ(outcomes[0], omx3::QUICK_OVER);
            ++over;
        }
    }
    EXPECT_EQ(winners.size(), 2);
    EXPECT_EQ(over, 8);

    // The main window's refresh shows the end: the winners are the pick, their tiles alone red.
    ASSERT_TRUE(ProcessUntil([form] { return !form->QuickOpen(); }));
    EXPECT_EQ(Sorted(Picked(*form)), Sorted(winners));
    for (TStudentFrame* tile : form->Tiles())
        EXPECT_EQ(TileColour(tile), winners.contains(Account(tile)) ? 0xF76969u : 0x02C2A8u)
            << Account(tile).toStdString();
    const QJsonObject win = PickWin();
    EXPECT_EQ(win[QStringLiteral("state")].toInt(), 0);
    EXPECT_EQ(win[QStringLiteral("mark")].toInt(), 1);
}

TEST_F(QuickAnswerTest, PressesDuringTheCountdownAndAfterTheClose) {
    Lesson(3);
    TRouletteForm* form = Open();
    form->QuickBtn->click();
    // The countdown holds still at its start.
    form->GoTimer->stop();
    // A press in the countdown, a hand raise the test waits for, a press once the dialog went.
    QJsonArray frames = LoginAndSignIn(Acc(1));
    frames.append(Quick());
    frames.append(WithAwait(
        Frame(omx3::ASK, "AskReq",
              {{QStringLiteral("askData"), QJsonObject{{QStringLiteral("id"), 0},
                                                       {QStringLiteral("storageType"), "SHORT_TEXT"},
                                                       {QStringLiteral("mimeType"), "MT_TEXT"},
                                                       {QStringLiteral("data"), QStringLiteral("0")}}}}),
        omx3::PUSH_QUICK_CLOSE));
    frames.append(Quick());
    TDeviceSwarm devices(server->TcpPort(), {frames}, 1.0);
    ASSERT_TRUE(ProcessUntil(
        [] {
            TModelLock lock;
            return CurrentLesson && !CurrentLesson->asks.empty();
        },
        60000));
    // Closed with the quick answer open: the devices are told it is over.
    form->CloseBtn->click();
    ASSERT_TRUE(ProcessUntil([&] { return devices.Done(); }, 60000));
    const QJsonObject device = devices.Report()[0].toObject();
    EXPECT_EQ(Outcomes(device, omx3::QUICK), (std::vector<int>{omx3::QUICK_OVER, omx3::QUICK_UNKNOW}));
    EXPECT_TRUE(PushesOf(device, omx3::PUSH_QUICK).isEmpty());
    EXPECT_EQ(PushesOf(device, omx3::PUSH_QUICK_CLOSE).size(), 1);
    EXPECT_TRUE(RouletteForm.isNull());
}

} // namespace
