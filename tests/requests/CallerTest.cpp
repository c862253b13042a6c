// Who may send what: every command of a student's device and of the teacher's handheld, sent
// by nobody, by a student and by the teacher. A caller outside the command's role is refused
// with NEED_LOGIN; one inside it gets past that check to whatever the request itself asks.
#include "RequestFixture.h"

#include "TTeacher.h"

namespace {

struct TCommand {
    qint32 cmd;
    const char* type;
    QJsonObject fields;
    bool teachers; // the handheld's command, else a device's
};

QJsonObject TextResource(const char* text) {
    return {{QStringLiteral("id"), 0},
            {QStringLiteral("storageType"), QStringLiteral("SHORT_TEXT")},
            {QStringLiteral("mimeType"), QStringLiteral("MT_TEXT")},
            {QStringLiteral("data"), QString::fromUtf8(text)}};
}

// Requests that change nothing a later one reads, or only counters nothing here checks.
const TCommand Commands[] = {
    {omx3::GET_MAX, "GetMaxReq", {}, false},
    {omx3::GET_ACT, "GetActReq", {{QStringLiteral("id"), 1}}, false},
    {omx3::GET_EXTEND_REPLY_ACTS, "GetExtendReplyActsReq", {}, false},
    {omx3::SUBMIT_ANSWER,
     "SubmitAnswerReq",
     {{QStringLiteral("answer"), QJsonObject{{QStringLiteral("num"), 9}}}},
     false},
    {omx3::GET_ANSWER, "GetAnswerReq", {{QStringLiteral("num"), 1}}, false},
    {omx3::GET_GROUP, "GetGroupReq", {}, false},
    {omx3::SELECT_GROUP, "SelectGroupReq", {{QStringLiteral("id"), 1}}, false},
    {omx3::GROUP_CHAT_CREATE,
     "GroupChatCreateReq",
     {{QStringLiteral("chatData"), TextResource("hi")}},
     false},
    {omx3::GROUP_CHAT_QUASH, "GroupChatQuashReq", {{QStringLiteral("num"), 1}}, false},
    {omx3::GROUP_CHAT_LIST, "GroupChatListReq", {{QStringLiteral("start"), 0}}, false},
    {omx3::GROUP_CHAT_GET, "GroupChatGetReq", {{QStringLiteral("num"), 1}}, false},
    {omx3::QUICK, "QuickReq", {}, false},
    {omx3::ASK, "AskReq", {{QStringLiteral("askData"), TextResource("why?")}}, false},
    {omx3::MARK, "MarkReq", {}, false},
    {omx3::EVALUATE, "EvaluateReq", {}, false},
    {omx3::GET_STAT, "GetStatReq", {}, false},
    {omx3::SCREEN_RESOLUTION, "ScreenResolutionReq", {}, false},
    {omx3::GET_SCREENSHOT, "GetScreenshotReq", {}, false},
    {omx3::GET_EVAL_PLANS, "GetEvalPlansReq", {}, false},
    {omx3::SUBMIT_EVAL_PLAN_ANSWER, "SubmitEvalPlanAnswer", {{QStringLiteral("etScheduleId"), 7}}, false},
    {omx3::GET_DATARESOURCE,
     "GetDataResourceReq",
     {{QStringLiteral("type"), 1}, {QStringLiteral("actNum"), 1}},
     false},
    {omx3::GET_WIN_STAT, "GetWinStatReq", {}, true},
    {omx3::T_SCREEN_RESOLUTION, "TScreenResolutionReq", {}, true},
    {omx3::START_OPT, "StartOptReq", {{QStringLiteral("win"), 0}, {QStringLiteral("fun"), 0}}, true},
};

} // namespace

TEST_F(RequestTest, EachCommandIsRefusedToCallersOutsideItsRole) {
    Start();
    ReplaceCurrentTeacher(
        std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));
    // A shot refused by the setting shows the check passed without copying the screen.
    SysConfig->screenshotStat = 0;

    struct TSender {
        const char* name;
        QJsonObject login; // empty: nobody logs in
        bool teacher;
    };
    const TSender callers[] = {
        {"nobody", {}, false},
        {"a student", SignInReq(QStringLiteral("s1")), false},
        {"the teacher",
         Req(omx3::T_LESSON_LOGIN, "LessonLoginReq", {{QStringLiteral("id"), QStringLiteral("T01")}}), true},
    };
    for (const TSender& caller : callers) {
        SCOPED_TRACE(caller.name);
        QJsonArray frames;
        if (!caller.login.isEmpty()) frames.append(caller.login);
        for (const TCommand& command : Commands)
            frames.append(Req(command.cmd, command.type, command.fields));
        // The handheld's window switch runs on this thread, which serves it while the peer runs.
        TDevicePeer python(
            "tcp", port, QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.2}});
        ProcessUntil([&python] { return python.Done(); }, 120000);
        const QJsonObject report = python.Report();
        const int first = caller.login.isEmpty() ? 0 : 1;
        if (first) {
            ASSERT_EQ(AnswerAt(report, 0).error, 0);
        }
        for (std::size_t i = 0; i < std::size(Commands); ++i) {
            const TCommand& command = Commands[i];
            const TAnswerView answer = AnswerAt(report, first + int(i));
            SCOPED_TRACE(command.type);
            const bool allowed = !caller.login.isEmpty() && command.teachers == caller.teacher;
            if (allowed)
                EXPECT_NE(answer.error, omx3::NEED_LOGIN);
            else
                EXPECT_EQ(answer.error, omx3::NEED_LOGIN);
        }
    }
}
