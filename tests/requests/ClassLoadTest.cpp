// The lesson ends while thirty devices choose groups, chat, ask, press the quick answer, mark
// and send flowers: the host goes on, and the next lesson hears nothing of the old one.
#include "GroupFixture.h"

#include "HostMessages.h"

namespace {

constexpr int Devices = 30;

QJsonObject Busy(int i) {
    const QJsonObject text{{QStringLiteral("id"), 0},
                           {QStringLiteral("storageType"), "SHORT_TEXT"},
                           {QStringLiteral("mimeType"), "MT_TEXT"},
                           {QStringLiteral("data"), QStringLiteral("x")}};
    QJsonArray frames{Login(i)};
    for (int round = 0; round < 6; ++round) {
        frames.append(
            Req(omx3::SELECT_GROUP, "SelectGroupReq", {{QStringLiteral("id"), 1 + (i + round) % 3}}));
        frames.append(
            Req(omx3::GROUP_CHAT_CREATE, "GroupChatCreateReq", {{QStringLiteral("chatData"), text}}));
        frames.append(Req(omx3::ASK, "AskReq", {{QStringLiteral("askData"), text}}));
        frames.append(Req(omx3::QUICK, "QuickReq"));
        frames.append(Req(omx3::MARK, "MarkReq",
                          {{QStringLiteral("scores"),
                            QJsonArray{QJsonObject{{QStringLiteral("id"), Account(1 + i % Devices)},
                                                   {QStringLiteral("score"), 3}}}}}));
        frames.append(Req(omx3::GROUP_CHAT_LIST, "GroupChatListReq", {{QStringLiteral("start"), 0}}));
        frames.append(Req(omx3::EVALUATE, "EvaluateReq"));
    }
    return {{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.1}};
}

} // namespace

TEST_F(GroupTest, TheLessonEndsWhileThirtyDevicesTalk) {
    Start(Devices);
    Teams(4, 3, Devices);
    GroupAct();
    {
        TModelLock lock;
        QuickAnswerState.open = true;
        QuickAnswerState.running = true;
        QuickAnswerState.wanted = 9;
        for (int i = 1; i <= Devices; ++i)
            QuickAnswerState.tiles.push_back(Stu(i));
        QuickAnswerState.winners = std::make_unique<std::vector<TStudent*>>();
        MarkFormState.open = true;
        MarkFormState.started = true;
        MarkFormState.students = std::make_unique<std::vector<TStudent*>>();
        for (int i = 1; i <= Devices; ++i)
            MarkFormState.students->push_back(Stu(i));
    }
    QJsonArray devices;
    for (int i = 1; i <= Devices; ++i)
        devices.append(Busy(i));
    TDevicePeer python("swarm", port, QJsonObject{{QStringLiteral("devices"), devices}});
    // Ends the lesson once questions have begun to arrive (or after the bounded wait).
    ProcessUntil([this] { return posts.Count(WM_NEW_ASK) >= 10; });
    dmMain->EndLesson();
    {
        // The dialogs close with the lesson.
        TModelLock lock;
        QuickAnswerState.Reset();
        MarkFormState.Reset();
    }
    const QJsonObject report = python.Report();
    EXPECT_EQ(report[QStringLiteral("devices")].toArray().size(), Devices);
    EXPECT_FALSE(dmMain->IsLessonOpen());

    // The next lesson: a device that stays a while hears nothing of the old one's business.
    Restart(Devices);
    QJsonObject wait = HeartBeat();
    wait[QStringLiteral("delay")] = 1.5;
    const QJsonObject next = Run({Login(1), wait});
    for (qint32 cmd : PushesOn(next, 0))
        EXPECT_TRUE(cmd != omx3::PUSH_CHAT && cmd != omx3::PUSH_CHAT_QUASH && cmd != omx3::PUSH_QUICK_CLOSE &&
                    cmd != omx3::PUSH_MARK)
            << cmd;
}
