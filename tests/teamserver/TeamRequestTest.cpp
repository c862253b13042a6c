// The group-screen server's frames and requests: Python group screens and screens on plain
// sockets against a lesson the controller opened, groups 1-4 of two students each.
#include "TeamFixture.h"

#include "HostMessages.h"
#include "ModelPaths.h"
#include "TDataResource.h"
#include "TGroupChat.h"

#include <QDir>

namespace {

// Takes extra by value, so a table row can pass a braced list of further keys such as attachLength
// or trailer. The three fixed keys are written last and win over the same key in extra.
QJsonObject Frame(qint32 cmd, qint32 seq, const QJsonValue& body, QJsonObject extra = {}) {
    extra[QStringLiteral("cmd")] = cmd;
    extra[QStringLiteral("seq")] = seq;
    extra[QStringLiteral("body")] = body;
    return extra;
}

// Names only, not contents, in the sorted order QDir gives by default, so two calls can be
// compared with ==.
QStringList SpoolFiles() {
    return QDir(PrivateTempPath()).entryList({QStringLiteral("tmp*.tmp")}, QDir::Files);
}

// One frame sent on a fresh run and what must come back. The answer's command is the request's
// plus one, except for the heart beat, which comes back under its own command.
struct FrameCase {
    const char* name;
    QJsonObject frame;
    qint32 cmd;            // the answer's command
    qint32 status;         // 0 or EXCEPTION
    qint32 errorType;      // the STCException's type, 0 without one
    bool closed;           // the host closes the connection after the answer
    bool signedIn = false; // the screen logs in first, so the frame may carry an attachment
};

} // namespace

// Runs each row through RunTeam and checks the last answer against it. Rows whose header is
// refused expect the connection to close, because the host has not read to the end of that frame.
// An unknown command or a malformed body leaves the connection open, since the frame itself was
// read whole.
TEST_F(TeamServerTest, FramesAreAnsweredAsOnTheDevicePort) {
    // A heart beat right behind a refused header: answered, it would show the host read on.
    const QString heartBeat = QStringLiteral("000186a0000000630000000000000000");
    // Padded to exactly MaxBodyLength and expected to be answered with status 0. The BodyOneOver
    // row announces one byte more and is refused, so the two rows together pin the limit from both
    // sides.
    const QJsonObject login{{QStringLiteral("type"), QStringLiteral("LessonLoginReq")},
                            {QStringLiteral("fields"), QJsonObject{{QStringLiteral("id"), QString()}}},
                            {QStringLiteral("padTo"), MaxBodyLength}};
    // A request without fields that is answered even without a login, as the
    // NegativeAttachmentLengthIsNone row shows. A refusal in the rows that use it therefore comes
    // from the lengths in the header and not from the body.
    const QJsonObject status{{QStringLiteral("type"), QStringLiteral("TeamScreenStatusReq")}};
    const FrameCase cases[] = {
        {"HeartBeatIsTheHeaderAlone", Frame(omx3::HEART_BEAT, 7, QString()), omx3::HEART_BEAT, 0, 0, false},
        {"TeamLogoutIsUnknown", Frame(omx3::TEAM_LOGOUT, 8, QString()), omx3::TEAM_LOGOUT + 1,
         omx3::EXCEPTION, omx3::UNKNOW, false},
        {"BodyAtItsLimitAndASpooledAttachment",
         Frame(omx3::LOGIN, 9, login, {{QStringLiteral("attachLength"), SpoolAttachmentLength}}),
         omx3::LOGIN + 1, 0, 0, false, true},
        {"AttachmentAtItsLimit",
         Frame(omx3::GET_TEAM_SCREEN_STATUS, 10, status,
               {{QStringLiteral("attachLength"), MaxAttachmentLength}}),
         omx3::GET_TEAM_SCREEN_STATUS + 1, 0, 0, false, true},
        // Before a login nothing takes an attachment: the header is all the host reads.
        {"AttachmentBeforeALogin",
         Frame(omx3::GET_TEAM_SCREEN_STATUS, 16, status,
               {{QStringLiteral("attachLength"), 1},
                {QStringLiteral("attach"), 0},
                {QStringLiteral("trailer"), heartBeat}}),
         omx3::GET_TEAM_SCREEN_STATUS + 1, omx3::EXCEPTION, omx3::SYSTEM, true},
        {"BodyOneOver",
         Frame(omx3::GET_TEAM_SCREEN_STATUS, 11, QString(),
               {{QStringLiteral("bodyLength"), MaxBodyLength + 1}, {QStringLiteral("trailer"), heartBeat}}),
         omx3::GET_TEAM_SCREEN_STATUS + 1, omx3::EXCEPTION, omx3::SYSTEM, true},
        {"AttachmentOneOver",
         Frame(omx3::GET_TEAM_SCREEN_STATUS, 12, status,
               {{QStringLiteral("attachLength"), MaxAttachmentLength + 1},
                {QStringLiteral("attach"), 0},
                {QStringLiteral("trailer"), heartBeat}}),
         omx3::GET_TEAM_SCREEN_STATUS + 1, omx3::EXCEPTION, omx3::SYSTEM, true},
        {"NegativeBodyLength",
         Frame(omx3::GET_TEAM_SCREEN_STATUS, 13, QString(),
               {{QStringLiteral("bodyLength"), -1}, {QStringLiteral("trailer"), heartBeat}}),
         omx3::GET_TEAM_SCREEN_STATUS + 1, omx3::EXCEPTION, omx3::SYSTEM, true},
        {"NegativeAttachmentLengthIsNone",
         Frame(omx3::GET_TEAM_SCREEN_STATUS, 14, status,
               {{QStringLiteral("attachLength"), -5}, {QStringLiteral("attach"), 0}}),
         omx3::GET_TEAM_SCREEN_STATUS + 1, 0, 0, false},
        {"MalformedBody", Frame(omx3::TEAM_LOGIN, 15, QStringLiteral("08")), omx3::TEAM_LOGIN + 1,
         omx3::EXCEPTION, omx3::SYSTEM, false},
    };
    // Taken before the first frame, because the directory may already hold such files. The check
    // at the end asks for this same list, not for an empty one.
    const QStringList spoolsBefore = SpoolFiles();
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A row with signedIn gets a login as screen 1 put in front, so its report holds two
        // answers and the last belongs to the frame under test.
        const QJsonObject report =
            RunTeam(c.signedIn ? QJsonArray{TeamLogin(1), c.frame} : QJsonArray{c.frame}, 1.0);
        const QJsonArray responses = report[QStringLiteral("responses")].toArray();
        // The count must be exact. One answer too many after a refused header would mean that the
        // host went on and answered the trailing heart beat. It also guards last(), which must not
        // be called on an empty array.
        ASSERT_EQ(responses.size(), c.signedIn ? 2 : 1);
        const QJsonObject r = responses.last().toObject();
        EXPECT_EQ(r[QStringLiteral("cmd")].toInt(), c.cmd);
        EXPECT_EQ(r[QStringLiteral("seq")].toInt(), c.frame[QStringLiteral("seq")].toInt());
        EXPECT_EQ(r[QStringLiteral("status")].toInt(), c.status);
        const QJsonObject error = r[QStringLiteral("exception")].toObject();
        // A report without an exception gives an empty object, whose type reads as 0, so rows with
        // errorType 0 pass through the same check.
        EXPECT_EQ(error[QStringLiteral("type")].toInt(), c.errorType);
        if (c.errorType) {
            // The exception names the command of the request, not the answer's command, which is
            // one higher.
            EXPECT_EQ(error[QStringLiteral("cmd")].toInt(), c.frame[QStringLiteral("cmd")].toInt());
        }
        if (c.cmd == omx3::HEART_BEAT) {
            EXPECT_EQ(r[QStringLiteral("bodyLength")].toInt(), 0);
            EXPECT_EQ(r[QStringLiteral("filesLength")].toInt(), 0);
        }
        EXPECT_EQ(report[QStringLiteral("closed")].toBool(), c.closed);
        EXPECT_EQ(report[QStringLiteral("extra")].toInt(), 0);
    }
    // Polled, because the spool file of an answered frame may still be there for a moment after
    // the answer has arrived. On failure the files present are printed.
    EXPECT_TRUE(Eventually([&] { return SpoolFiles() == spoolsBefore; }))
        << SpoolFiles().join(u' ').toStdString();
}

// The stages build on each other: screen 2 logs in without a lesson, screen 3 in an ungrouped one,
// and then the groups are made. The TeamScreens entries outlive their connections, so the later
// checks can find the size that screen 2 gave at the start.
TEST_F(TeamServerTest, TeamLoginStoresTheScreenAndAnswersItsGroup) {
    // No lesson: stored with its size, no group.
    {
        // The connection ends with this block, so screen 2 is no longer connected when the groups
        // are made further down. Its entry must be linked all the same.
        TRawScreen screen(teamPort);
        const auto answer = Parsed<omx3::TeamLoginRes>(screen.Login(2, 1280, 800).body);
        EXPECT_EQ(answer.num(), 0);
        EXPECT_EQ(answer.members_size(), 0);
    }
    // Ungrouped lesson: the same.
    Reopen(false);
    {
        TRawScreen screen(teamPort);
        const auto frame = screen.Login(3);
        EXPECT_EQ(frame.cmd, omx3::TEAM_LOGIN + 1);
        EXPECT_EQ(Parsed<omx3::TeamLoginRes>(frame.body).num(), 0);
    }
    // Grouping later links the screens that logged in before.
    StartGroupedAgain();
    {
        // The block limits the lock to these reads of the model, so the test does not hold it
        // during the logins that follow.
        TModelLock lock;
        // Compares pointers: the group refers to the very object that TeamScreens owns, not to a
        // second one with the same number.
        EXPECT_EQ(CurrentLesson->teams->at(2)->screen, TeamScreens.at(2).get());
        EXPECT_EQ(TeamScreens.at(2)->Width, 1280);
    }
    struct Case {
        qint32 num;
        qint32 answeredNum;
        QStringList members;
    };
    // Group g holds students 2g-1 and 2g, so group 2 answers s3 and s4, and group 4 answers s7 and
    // s8. Screen 9 has no group and is answered with number 0 and no members.
    for (const Case& c : {Case{2, 2, {QStringLiteral("s3"), QStringLiteral("s4")}},
                          Case{4, 4, {QStringLiteral("s7"), QStringLiteral("s8")}}, Case{9, 0, {}}}) {
        TRawScreen screen(teamPort);
        const auto answer = Parsed<omx3::TeamLoginRes>(screen.Login(c.num, 640, 480).body);
        EXPECT_EQ(answer.num(), c.answeredNum) << c.num;
        QStringList members;
        for (const auto& m : answer.members())
            members << QString::fromStdString(m.account());
        EXPECT_EQ(members, c.members) << c.num;
        TModelLock lock;
        // Holds for 9 as well: a number without a group is still stored. As an ASSERT it also
        // keeps at() in the next check from throwing.
        ASSERT_TRUE(TeamScreens.count(quint32(c.num))) << c.num;
        // The first size of a number stays.
        EXPECT_EQ(TeamScreens.at(quint32(c.num))->Width, c.num == 2 ? 1280 : 640) << c.num;
    }
    // The hosts learns of a closed socket some time after the screen is destroyed, hence the
    // polling. Only the online state goes; the check above relied on entries that stay.
    EXPECT_TRUE(Eventually([] { return !ScreenOnline(2) && !ScreenOnline(4) && !ScreenOnline(9); }));
}

// Two connections log in under the same number, and the later login, b, owns the screen. Pushes
// must go to b, and closing a must change nothing, while closing b takes the screen offline and
// posts one WM_STUDENTS_CHANGED.
TEST_F(TeamServerTest, OnlyTheNewestConnectionOfAScreenTakesItOffline) {
    StartGrouped();
    TRawScreen a(teamPort), b(teamPort);
    ASSERT_EQ(a.Login(1).cmd, omx3::TEAM_LOGIN + 1);
    ASSERT_EQ(b.Login(1).cmd, omx3::TEAM_LOGIN + 1);
    // Counted after both logins, so that only messages posted from here on make a difference.
    const int before = posts.Count(WM_STUDENTS_CHANGED);
    // A request on the older connection does not take the screen back.
    ASSERT_EQ(a.Ask(omx3::GET_MAX, omx3::GetMaxReq()).status, 0);
    DmTeamServer->PushTeam(1);
    ASSERT_TRUE(b.WaitPushes(1));
    EXPECT_EQ(b.pushes[0].cmd, omx3::PUSH_TEAM);
    EXPECT_TRUE(a.Quiet(200));

    a.Close();
    // Waits until the host has dropped a's connection. Without this, the next two checks could
    // pass merely because the close had not been noticed yet.
    EXPECT_TRUE(Eventually([&] { return team->OpenConnections() == 1; }));
    EXPECT_TRUE(ScreenOnline(1));
    EXPECT_EQ(posts.Count(WM_STUDENTS_CHANGED), before);
    b.Close();
    EXPECT_TRUE(Eventually([] { return !ScreenOnline(1); }));
    // Exactly one more than before: the end of b is announced, and that of a was not.
    EXPECT_TRUE(Eventually([&] { return posts.Count(WM_STUDENTS_CHANGED) == before + 1; }));
}

TEST_F(TeamServerTest, StatusIsAnsweredToAnyConnectionPerMode) {
    StartGrouped();
    TRawScreen one(teamPort), two(teamPort);
    one.Login(1);
    two.Login(2);
    {
        TRawScreen gone(teamPort);
        gone.Login(3);
    }
    // Must be over before the first case, or mode 3 could still list screen 3 among its teams.
    ASSERT_TRUE(Eventually([] { return !ScreenOnline(3); }));
    struct Case {
        qint32 mode;
        qint32 sync;
        std::set<qint32> compare;
        std::vector<qint32> ids;
        std::vector<qint32> teams;
    };
    // Mode 3 answers the synced number as its id and the online screens as teams, here 2 and then
    // 1, 2. Mode 4 answers the compared numbers in ascending order, so {3, 1} comes back as 1, 3,
    // with 3 included although it is offline. Mode 2 is answered as 2 without ids, whereas the
    // pushed status tells the screens 3 with id 0.
    const Case cases[] = {
        {1, 0, {}, {}, {}},
        {2, 0, {}, {}, {}},
        {3, 2, {}, {2}, {1, 2}}, // the screen that left is not listed
        {4, 0, {3, 1}, {1, 3}, {}},
    };
    TRawScreen stranger(teamPort); // never logged in
    for (const Case& c : cases) {
        SetMode(c.mode, c.sync, c.compare);
        const auto frame = stranger.Ask(omx3::GET_TEAM_SCREEN_STATUS, omx3::TeamScreenStatusReq());
        ASSERT_EQ(frame.status, 0);
        const auto status = Parsed<omx3::TeamScreenStatusRes>(frame.body).status();
        EXPECT_EQ(status.mode(), c.mode);
        EXPECT_EQ(std::vector<qint32>(status.ids().begin(), status.ids().end()), c.ids) << c.mode;
        std::vector<qint32> teams;
        for (const auto& t : status.teams()) {
            teams.push_back(t.num());
            EXPECT_EQ(t.ip(), "127.0.0.1");
        }
        EXPECT_EQ(teams, c.teams) << c.mode;
    }
    SetMode(1);
}

// GET_ACT answers the first group activity whose number is at or after the requested one. With 1
// and 5 in group mode, asking for 3 passes over 3 and 4 and gives 5, while asking for 1 gives 1
// itself.
TEST_F(TeamServerTest, ActivitiesForTheScreensGroup) {
    StartGrouped();
    // Activities 1 to 5, only 1 and 5 in group mode.
    for (int i = 1; i <= 5; ++i)
        AddAct([](TAct* act) { return Options(act, 4); }, i == 1 || i == 5 ? 1 : 0);
    TRawScreen screen(teamPort);
    screen.Login(1);
    struct Case {
        qint32 id;
        qint32 act;   // the activity answered, 0 for a refusal
        qint32 error; // the refusal's type
    };
    const qint32 count = 5;
    // Numbers below 1 are refused as SYSTEM, and 6, one past the last of the five, as
    // ACT_NOT_EXIST.
    for (const Case& c : {Case{3, 5, 0}, Case{1, 1, 0}, Case{0, 0, omx3::SYSTEM}, Case{-1, 0, omx3::SYSTEM},
                          Case{count + 1, 0, omx3::ACT_NOT_EXIST}}) {
        omx3::GetActReq request;
        request.set_id(c.id);
        const auto frame = screen.Ask(omx3::GET_ACT, request);
        if (c.error) {
            EXPECT_EQ(frame.status, omx3::EXCEPTION) << c.id;
            EXPECT_EQ(Parsed<omx3::STCException>(frame.body).type(), c.error) << c.id;
        } else {
            ASSERT_EQ(frame.status, 0) << c.id;
            EXPECT_EQ(Parsed<omx3::GetActRes>(frame.body).act().seq(), c.act) << c.id;
        }
    }
    // None in group mode from 3 on.
    {
        TModelLock lock;
        // Activity 1 is still in group mode, so the refusal that follows also shows that the
        // search does not turn back to earlier numbers.
        ActNo(5)->groupMode = 0;
    }
    omx3::GetActReq three;
    three.set_id(3);
    const auto none = screen.Ask(omx3::GET_ACT, three);
    EXPECT_EQ(Parsed<omx3::STCException>(none.body).type(), omx3::ACT_NOT_EXIST);
    // A group activity whose file is still in transfer: not yet.
    TAct* reply = AddAct([](TAct* act) { return Reply(act); }, 1);
    omx3::GetActReq request;
    {
        TModelLock lock;
        request.set_id(reply->seq);
        // The cast relies on Reply having given the activity a TReplyQuestionContent.
        auto* content = static_cast<TReplyQuestionContent*>(reply->content.get());
        omx3::DataResourcePb pending;
        pending.set_id(9);
        pending.set_storagetype(omx3::LOCAL_FILE);
        pending.set_mimetype(omx3::MT_IMAGE);
        // A LOCAL_FILE resource created with an empty path counts as a file that has not arrived
        // yet.
        content->correct = TDataResource::CreateFromPb(content, pending, QString());
        // Confirms the precondition, so that the refusal below can be put down to the pending
        // file. The activity is in group mode and is asked for by its own number.
        ASSERT_TRUE(reply->HasPendingFile());
    }
    EXPECT_EQ(Parsed<omx3::STCException>(screen.Ask(omx3::GET_ACT, request).body).type(),
              omx3::ACT_NOT_EXIST);
}

// Sends the same four requests in five states of lesson and login. The rows must stay in this
// order, because each setup starts from the lesson the previous row left, and OwnGroup has an
// empty setup that uses the groups made for NoSuchGroup.
TEST_F(TeamServerTest, SharedRequestsRefuseInOrder) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        qint32 screen; // logs in as this number first, 0: never
        // Expected refusal of GET_MAX, GET_ACT, GROUP_CHAT_LIST, GROUP_CHAT_GET (0: answered).
        qint32 max, act, list, get;
    };
    // Without a lesson even a screen that has logged in gets NEED_LOGIN. In an ungrouped lesson
    // the activity requests give ACT_NOT_EXIST and the chat requests GROUP_UNKNOW, but a number
    // without a group gives ACT_NOT_EXIST for all four. In its own group the screen is refused
    // only the activity and the chat message, as neither exists yet.
    const Case cases[] = {
        {"NotLoggedIn", [this] { StartGrouped(); }, 0, omx3::NEED_LOGIN, omx3::NEED_LOGIN, omx3::NEED_LOGIN,
         omx3::NEED_LOGIN},
        {"NoLesson", [this] { dmMain->EndLesson(); }, 1, omx3::NEED_LOGIN, omx3::NEED_LOGIN, omx3::NEED_LOGIN,
         omx3::NEED_LOGIN},
        {"Ungrouped", [this] { Reopen(false); }, 1, omx3::ACT_NOT_EXIST, omx3::ACT_NOT_EXIST,
         omx3::GROUP_UNKNOW, omx3::GROUP_UNKNOW},
        {"NoSuchGroup", [this] { StartGroupedAgain(); }, 9, omx3::ACT_NOT_EXIST, omx3::ACT_NOT_EXIST,
         omx3::ACT_NOT_EXIST, omx3::ACT_NOT_EXIST},
        {"OwnGroup", [] {}, 1, 0, omx3::ACT_NOT_EXIST, 0, omx3::CHAT_NOT_EXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        TRawScreen screen(teamPort);
        if (c.screen) screen.Login(c.screen);
        omx3::GetActReq act;
        act.set_id(1);
        omx3::GroupChatListReq list;
        list.set_start(0);
        omx3::GroupChatGetReq get;
        get.set_num(1);
        // Same order as expected below, since both are read with one index. GET_MAX has no message
        // here and gets the empty request in the loop.
        const std::pair<qint32, const google::protobuf::Message*> requests[] = {
            {omx3::GET_MAX, nullptr},
            {omx3::GET_ACT, &act},
            {omx3::GROUP_CHAT_LIST, &list},
            {omx3::GROUP_CHAT_GET, &get}};
        const qint32 expected[] = {c.max, c.act, c.list, c.get};
        for (int i = 0; i < 4; ++i) {
            const omx3::GetMaxReq empty;
            const auto frame =
                screen.Ask(requests[i].first, requests[i].second ? *requests[i].second : empty);
            EXPECT_EQ(frame.cmd, requests[i].first + 1);
            // The body is an STCException only when the status is not 0, so an answered request is
            // recorded as type 0 without parsing it.
            const qint32 type = frame.status ? Parsed<omx3::STCException>(frame.body).type() : 0;
            EXPECT_EQ(type, expected[i]) << requests[i].first;
        }
    }
}

// Puts five messages straight into the lesson's chat map and reads them back through the list and
// the single fetch. The files are written first, into the activity's work directory, under the
// names the messages carry.
TEST_F(TeamServerTest, ChatsOfTheGroupByKind) {
    StartGrouped();
    TAct* act = AddAct([](TAct* a) { return Options(a, 4); }, 1);
    QString dir;
    {
        TModelLock lock;
        dir = act->GetWorkDir();
    }
    ASSERT_TRUE(QDir().mkpath(dir));
    QFile picture(dir + QStringLiteral("/p.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("PNGDATA");
    picture.close();
    QFile document(dir + QStringLiteral("/d.docx"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("DOC");
    document.close();
    struct Chat {
        qint32 group;
        qint32 storage;
        qint32 mime;
        const char* data;
    };
    // A message's number is its place in this table, counted from 1, and nums[i] holds i + 1.
    const Chat chats[] = {
        {1, omx3::SHORT_TEXT, omx3::MT_TEXT, "你好"},    // 1
        {1, omx3::LOCAL_FILE, omx3::MT_IMAGE, "p.png"},  // 2, with its file
        {1, omx3::LOCAL_FILE, omx3::MT_DOC, "d.docx"},   // 3, never listed
        {2, omx3::SHORT_TEXT, omx3::MT_TEXT, "二组"},    // 4, another group
        {1, omx3::SHORT_TEXT, omx3::MT_H5, "<p>h5</p>"}, // 5
    };
    std::vector<qint32> nums;
    {
        TModelLock lock;
        // The map may not exist yet, as the pointer can be null, so it is made here before the
        // first message goes in.
        if (!CurrentLesson->groupChats)
            CurrentLesson->groupChats = std::make_unique<std::map<qint32, std::unique_ptr<TGroupChat>>>();
        qint32 num = 0;
        for (const Chat& c : chats) {
            // The sender decides the group: s1 is in group 1 and s3 in group 2. The group in the
            // table serves only to pick one of them.
            TStudent* sender = Students->at(c.group == 1 ? QStringLiteral("s1") : QStringLiteral("s3"));
            omx3::DataResourcePb pb;
            pb.set_id(0);
            pb.set_storagetype(omx3::StorageType(c.storage));
            pb.set_mimetype(omx3::MimeType2(c.mime));
            pb.set_data(c.data);
            // Text messages have no file and pass a null string.
            const QString file = c.storage == omx3::LOCAL_FILE ? QString::fromUtf8(c.data) : QString();
            ++num;
            (*CurrentLesson->groupChats)[num] = std::make_unique<TGroupChat>(num, act, sender, pb, file);
            nums.push_back(num);
        }
    }
    TRawScreen screen(teamPort);
    screen.Login(1);
    omx3::GroupChatListReq list;
    list.set_start(0);
    const auto listed = screen.Ask(omx3::GROUP_CHAT_LIST, list);
    ASSERT_EQ(listed.status, 0);
    std::vector<qint64> got;
    const auto listRes = Parsed<omx3::GroupChatListRes>(listed.body);
    for (const auto& chat : listRes.chats())
        got.push_back(chat.num());
    // Numbers 1, 2 and 5 remain: 3 is a document and 4 was sent from group 2.
    EXPECT_EQ(got, (std::vector<qint64>{nums[0], nums[1], nums[4]}));
    // The bytes of the picture alone, as the two other listed messages bring no file.
    EXPECT_EQ(listed.files, "PNGDATA");
    // A document is fetched by number; another group's message is as good as none.
    struct Get {
        qint64 num;
        qint32 error;
    };
    // Message 4 exists but belongs to group 2, and it is refused with the same error as 99, which
    // does not exist. Message 3, left out of the list, is answered together with its file.
    for (const Get& g :
         {Get{nums[2], 0}, Get{nums[3], omx3::CHAT_NOT_EXIST}, Get{99, omx3::CHAT_NOT_EXIST}}) {
        omx3::GroupChatGetReq get;
        get.set_num(g.num);
        const auto frame = screen.Ask(omx3::GROUP_CHAT_GET, get);
        const qint32 type = frame.status ? Parsed<omx3::STCException>(frame.body).type() : 0;
        EXPECT_EQ(type, g.error) << g.num;
        if (!g.error) {
            EXPECT_EQ(Parsed<omx3::GroupChatGetRes>(frame.body).chat().num(), g.num);
            EXPECT_EQ(frame.files, "DOC");
        }
    }
}
