// What the group screens receive when the devices and the teacher act: members, joins and
// leaves, group activities and answers, the group chat and the display mode, each frame with
// the screen's next push counter. And the end of a lesson and of the run with screens attached.
#include "TeamFixture.h"

#include "HostMessages.h"

#include <atomic>
#include <thread>

namespace {

QJsonObject Select(int id, int conn = 0) {
    return OnConn(Req(omx3::SELECT_GROUP, "SelectGroupReq", {{QStringLiteral("id"), id}}), conn);
}
QJsonObject SignIn(int i, int conn = 0) {
    return OnConn(SignInReq(QStringLiteral("s%1").arg(i), {{QStringLiteral("versionCode"), 2}}), conn);
}

// Reads pushes on the screen until one of cmd that satisfies pick has arrived; that one.
const TRawScreen::TFrame* Await(TRawScreen& screen, qint32 cmd,
                                const std::function<bool(const TRawScreen::TFrame&)>& pick = nullptr) {
    std::size_t next = 0;
    for (;;) {
        for (; next < screen.pushes.size(); ++next)
            if (screen.pushes[next].cmd == cmd && (!pick || pick(screen.pushes[next])))
                return &screen.pushes[next];
        if (!screen.WaitPushes(screen.pushes.size() + 1)) return nullptr;
    }
}

QStringList MemberAccounts(const google::protobuf::RepeatedPtrField<omx3::StudentPb>& members) {
    QStringList accounts;
    for (const auto& m : members)
        accounts << QString::fromStdString(m.account());
    return accounts;
}

} // namespace

TEST_F(TeamServerTest, TheScreensFollowTheDevicesAndTheTeacher) {
    StartGrouped();
    std::vector<std::unique_ptr<TRawScreen>> screens;
    for (int g = 1; g <= 4; ++g) {
        screens.push_back(std::make_unique<TRawScreen>(teamPort));
        ASSERT_EQ(screens.back()->Login(g).status, 0);
    }
    // The grouping to all students: each screen gets its members.
    DmServer->PushGroup();
    for (int g = 1; g <= 4; ++g) {
        const auto* push = Await(*screens[g - 1], omx3::PUSH_TEAM);
        ASSERT_TRUE(push) << g;
        EXPECT_EQ(MemberAccounts(Parsed<omx3::PushTeam>(push->body).members()),
                  (QStringList{QStringLiteral("s%1").arg(2 * g - 1), QStringLiteral("s%1").arg(2 * g)}));
    }
    // s1 moves from group 1 to group 2: 1 hears of the leave by account, 2 of the member.
    const QJsonObject moved = Run({SignIn(1), Select(2)});
    EXPECT_EQ(AnswerAt(moved, 1).error, 0);
    const auto* leave = Await(*screens[0], omx3::PUSH_TEAM_UPDATE, [](const TRawScreen::TFrame& f) {
        return !Parsed<omx3::PushTeamUpdate>(f.body).has_member();
    });
    ASSERT_TRUE(leave);
    const auto left = Parsed<omx3::PushTeamUpdate>(leave->body);
    EXPECT_EQ(left.account(), "s1");
    const auto* join = Await(*screens[1], omx3::PUSH_TEAM_UPDATE);
    ASSERT_TRUE(join);
    const auto joined = Parsed<omx3::PushTeamUpdate>(join->body);
    EXPECT_FALSE(joined.has_account());
    EXPECT_EQ(joined.member().account(), "s1");

    // A group question: every screen gets it; s2's answer with its file goes to group 1's
    // screen alone, the chat and its withdrawal too; the end reaches every screen.
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .groupMode = 1,
                       .name = QStringLiteral("问答"),
                       .mimeType = 1,
                       .text = QStringLiteral("为什么?"),
                       .score = 10,
                       .replyType = 1});
    for (auto& screen : screens) {
        const auto* act = Await(*screen, omx3::PUSH_TEAM_ACT);
        ASSERT_TRUE(act);
        EXPECT_EQ(Parsed<omx3::PushTeamAct>(act->body).act().seq(), 1);
    }
    const QJsonObject talk =
        Run({SignIn(2), SubmitReq(SubAnswer(1, FileRes(QStringLiteral("jpg"), 4)), "DATA"),
             OnConn(Req(omx3::GROUP_CHAT_CREATE, "GroupChatCreateReq",
                        {{QStringLiteral("chatData"), TextRes(QStringLiteral("你好"))}}),
                    0)});
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(AnswerAt(talk, i).error, 0) << i;
    const auto* answer = Await(*screens[0], omx3::PUSH_TEAM_ACT_ANSWER);
    ASSERT_TRUE(answer);
    EXPECT_EQ(Parsed<omx3::PushTeamActAnswer>(answer->body).actnum(), 1);
    EXPECT_EQ(answer->files, "DATA"); // the files length is the bytes that follow
    const auto* chat = Await(*screens[0], omx3::PUSH_TEAM_CHAT);
    ASSERT_TRUE(chat);
    const auto posted = Parsed<omx3::PushTeamChat>(chat->body);
    ASSERT_TRUE(posted.has_chat());
    EXPECT_EQ(posted.chat().data().data(), "你好");
    const qint64 num = posted.chat().num();
    // s2's push counter goes on from his earlier connection.
    const QJsonObject quash = RunPeerScript(
        "tcp", port,
        {{QStringLiteral("frames"),
          QJsonArray{
              SignIn(2),
              OnConn(Req(omx3::GROUP_CHAT_QUASH, "GroupChatQuashReq", {{QStringLiteral("num"), num}}), 0)}},
         {QStringLiteral("firstCounter"), QJsonValue::Null},
         {QStringLiteral("closeWait"), 0.2}});
    EXPECT_EQ(AnswerAt(quash, 1).error, 0);
    const auto* withdrawn = Await(*screens[0], omx3::PUSH_TEAM_CHAT, [](const TRawScreen::TFrame& f) {
        return !Parsed<omx3::PushTeamChat>(f.body).has_chat();
    });
    ASSERT_TRUE(withdrawn);
    omx3::PushTeamChat only;
    only.set_num(num);
    EXPECT_EQ(withdrawn->body, only.SerializeAsString()); // field 1 alone
    dmMain->EndAct(ActNo(1));
    for (auto& screen : screens) {
        const auto* close = Await(*screen, omx3::PUSH_TEAM_ACT_CLOSE);
        ASSERT_TRUE(close);
        EXPECT_EQ(Parsed<omx3::PushTeamActClose>(close->body).actnum(), 1);
    }
    // Nothing of group 1 reached the others; every screen counted its pushes one by one.
    for (int g = 2; g <= 4; ++g)
        for (const auto& push : screens[g - 1]->pushes) {
            EXPECT_NE(push.cmd, omx3::PUSH_TEAM_ACT_ANSWER) << g;
            EXPECT_NE(push.cmd, omx3::PUSH_TEAM_CHAT) << g;
        }
    for (auto& screen : screens)
        EXPECT_TRUE(screen->CountersConsecutive());
}

TEST_F(TeamServerTest, StatusPushesPerMode) {
    StartGrouped();
    TRawScreen one(teamPort), two(teamPort);
    one.Login(1);
    two.Login(2);
    struct Case {
        qint32 mode;
        qint32 sync;
        std::set<qint32> compare;
        qint32 pushed; // the mode the screens are told
        std::vector<qint32> ids;
        std::vector<qint32> teams;
    };
    const Case cases[] = {
        {1, 0, {}, 1, {}, {}},
        {2, 0, {}, 3, {0}, {}}, // the teacher's stream shown as a broadcast
        {3, 2, {}, 3, {2}, {1, 2}},
        {4, 0, {2, 1}, 4, {1, 2}, {}},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SetMode(c.mode, c.sync, c.compare);
        DmTeamServer->PushTeamScreenStatus();
        ++seen;
        for (TRawScreen* screen : {&one, &two}) {
            ASSERT_TRUE(screen->WaitPushes(seen)) << c.mode;
            const auto& push = screen->pushes.back();
            EXPECT_EQ(push.cmd, omx3::PUSH_TEAM_SCREEN_STATUS);
            const auto status = Parsed<omx3::PushTeamScreenStatus>(push.body).status();
            EXPECT_EQ(status.mode(), c.pushed) << c.mode;
            EXPECT_EQ(std::vector<qint32>(status.ids().begin(), status.ids().end()), c.ids) << c.mode;
            std::vector<qint32> teams;
            for (const auto& t : status.teams())
                teams.push_back(t.num());
            EXPECT_EQ(teams, c.teams) << c.mode;
        }
    }
    // A screen logging in during a broadcast tells the others; in a comparison only when it
    // is one of the compared.
    SetMode(3, 1);
    {
        TRawScreen three(teamPort);
        ASSERT_EQ(three.Login(3).status, 0);
        ASSERT_TRUE(one.WaitPushes(seen + 1));
        EXPECT_EQ(one.pushes.back().cmd, omx3::PUSH_TEAM_SCREEN_STATUS);
    }
    SetMode(4, 0, {1, 2});
    {
        TRawScreen four(teamPort);
        ASSERT_EQ(four.Login(4).status, 0);
        EXPECT_TRUE(one.Quiet(300));
    }
    EXPECT_TRUE(one.CountersConsecutive());
    EXPECT_TRUE(two.CountersConsecutive());
    SetMode(1);
}

TEST_F(TeamServerTest, TheLessonEndsMidTraffic) {
    StartGrouped();
    TRawScreen one(teamPort), two(teamPort);
    one.Login(1);
    two.Login(2);
    SetMode(3, 1);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread traffic([&] {
        while (!stop) {
            auto close = std::make_unique<omx3::PushActClose>();
            close->set_actnum(++sent);
            DmTeamServer->EmitToTeamAll(omx3::PUSH_TEAM_ACT_CLOSE, std::move(close));
            QThread::msleep(1);
        }
    });
    ASSERT_TRUE(Eventually([&] { return sent > 50; }));
    dmMain->EndLesson();
    stop = true;
    traffic.join();
    // Every broadcast arrives; the lesson's end told the screens of independent display.
    for (TRawScreen* screen : {&one, &two}) {
        const auto* status = Await(*screen, omx3::PUSH_TEAM_SCREEN_STATUS);
        ASSERT_TRUE(status);
        EXPECT_EQ(Parsed<omx3::PushTeamScreenStatus>(status->body).status().mode(), 1);
        const auto* last = Await(*screen, omx3::PUSH_TEAM_ACT_CLOSE, [&](const TRawScreen::TFrame& f) {
            return Parsed<omx3::PushActClose>(f.body).actnum() == sent;
        });
        EXPECT_TRUE(last);
        EXPECT_TRUE(screen->CountersConsecutive());
    }
    EXPECT_TRUE(ScreenOnline(1));
    EXPECT_TRUE(ScreenOnline(2));
    {
        TModelLock lock;
        EXPECT_EQ(TeamScreenMode, TTeamScreenMode::Independent);
    }
}

TEST_F(TeamServerTest, ExitWithScreensAttached) {
    StartGrouped();
    std::vector<std::string> calls;
    std::mutex callsLock;
    TTeamSupervisor supervisor;
    supervisor.start = [&] {
        std::lock_guard lock(callsLock);
        calls.push_back("start");
    };
    supervisor.stop = [&] {
        std::lock_guard lock(callsLock);
        TModelLock model;
        calls.push_back(TeamScreens.empty() ? "stop after the screens" : "stop");
    };
    team->SetSupervisor(supervisor);
    team->Start(TMirrorHost{}); // no monitor: no receiver, the supervisor still starts
    TRawScreen one(teamPort), two(teamPort);
    one.Login(1);
    two.Login(2);
    auto push = std::make_unique<omx3::PushActClose>();
    push->set_actnum(1);
    DmTeamServer->EmitToTeamAll(omx3::PUSH_TEAM_ACT_CLOSE, std::move(push));
    dmMain->EndLesson();
    DmTeamServer = nullptr;
    team.reset();
    // The screens see their connections end; the supervisor stopped before the screens went.
    for (TRawScreen* screen : {&one, &two}) {
        TRawScreen::TFrame frame;
        while (screen->Read(frame)) {
        }
        EXPECT_FALSE(screen->Quiet(0));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop"}));
    TModelLock lock;
    EXPECT_TRUE(TeamScreens.empty());
}
