// Groups, the group chat and the deferred pushes, from Python devices against a lesson the
// controller opened, with a recording group-screen server.
#include "GroupFixture.h"

#include "HostMessages.h"
#include "TGroupChat.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QThread>

#include <thread>

namespace {

// Takes no connection argument, unlike the builders below, because the group listing is only
// requested from a single device here.
QJsonObject GetGroup() {
    return Req(omx3::GET_GROUP, "GetGroupReq");
}
QJsonObject Select(int id, int conn = 0) {
    return OnConn(Req(omx3::SELECT_GROUP, "SelectGroupReq", {{QStringLiteral("id"), id}}), conn);
}
// A chat post: storage type, MIME type, data; attach: the attachment's bytes or none.
QJsonObject Chat(int conn, const char* storage, const char* mime, const QString& data, qint64 fileLen = 0,
                 const QByteArray& attach = {}, qint64 id = 0) {
    QJsonObject resource{{QStringLiteral("id"), id},
                         {QStringLiteral("storageType"), storage},
                         {QStringLiteral("mimeType"), mime},
                         {QStringLiteral("data"), data},
                         {QStringLiteral("fileLen"), fileLen}};
    // OnConn ties the request to one of the script's connections, so conn decides which signed-in
    // student posts.
    QJsonObject frame = OnConn(
        Req(omx3::GROUP_CHAT_CREATE, "GroupChatCreateReq", {{QStringLiteral("chatData"), resource}}), conn);
    // A default QByteArray is null and adds no attachHex key. An empty but non-null array would
    // still add the key, so null is what means "no attachment at all".
    if (!attach.isNull()) frame[QStringLiteral("attachHex")] = QString::fromLatin1(attach.toHex());
    return frame;
}
QJsonObject ChatList(int conn, qint64 start) {
    return OnConn(Req(omx3::GROUP_CHAT_LIST, "GroupChatListReq", {{QStringLiteral("start"), start}}), conn);
}
QJsonObject ChatGet(int conn, qint64 num) {
    return OnConn(Req(omx3::GROUP_CHAT_GET, "GroupChatGetReq", {{QStringLiteral("num"), num}}), conn);
}
QJsonObject Quash(int conn, qint64 num) {
    return OnConn(Req(omx3::GROUP_CHAT_QUASH, "GroupChatQuashReq", {{QStringLiteral("num"), num}}), conn);
}
// Keeps the order of the answer. Each num is read as a string, so a num sent as a plain JSON
// number would become 0 here and fail the comparisons.
std::vector<qint64> ListedNums(const TAnswerView& answer) {
    std::vector<qint64> nums;
    for (const QJsonValue& chat : answer.fields[QStringLiteral("chats")].toArray())
        nums.push_back(chat[QStringLiteral("num")].toString().toLongLong());
    return nums;
}
int PushCount(const QJsonObject& report, int conn, qint32 cmd) {
    const auto cmds = PushesOn(report, conn);
    return int(std::count(cmds.begin(), cmds.end(), cmd));
}
// Takes the model lock itself, so the tests call it after their own lock scopes have ended. The
// map is ordered by chat number, so its last key is the highest; a missing or empty map gives 0.
qint64 HighestChat() {
    TModelLock lock;
    return CurrentLesson->groupChats && !CurrentLesson->groupChats->empty()
               ? CurrentLesson->groupChats->rbegin()->first
               : 0;
}
// The files of the activity's folder.
QStringList FolderFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Runs one grouping through every mode: group 1 gets students 3 and 1 in that order, group 2 gets
// student 2, group 3 stays empty.
TEST_F(GroupTest, GetGroupByModeListsMembersInOrder) {
    struct Case {
        const char* name;
        qint32 mode;
        qint32 error;
        bool max;
    };
    const Case cases[] = {
        {"not grouped", 0, omx3::GROUP_UNKNOW, false},
        {"random", 1, 0, false},
        {"preset", 2, 0, false},
        {"by the teacher", 3, 0, false},
        {"chosen", 4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(4);
        // Mode 0 skips Teams altogether, so that case asks a lesson that was never grouped.
        if (c.mode > 0) Teams(c.mode, 3, 6, {{1, {3, 1}}, {2, {2}}});
        // Index 1 is the answer to the second frame; index 0 belongs to the login.
        const TAnswerView answer = AnswerAt(Run({Login(1), GetGroup()}), 1);
        EXPECT_EQ(answer.error, c.error);
        if (c.error) continue;
        // The limit is sent only where students choose for themselves, which is mode 4; the other
        // grouped modes must leave the field out.
        EXPECT_EQ(answer.fields.contains(QStringLiteral("max")), c.max);
        if (c.max) {
            EXPECT_EQ(answer.fields[QStringLiteral("max")].toInt(), 6);
        }
        const QJsonArray groups = answer.fields[QStringLiteral("groups")].toArray();
        // An assertion, because the lines below index into the array.
        ASSERT_EQ(groups.size(), 3);
        EXPECT_EQ(groups[0][QStringLiteral("names")].toArray(), (QJsonArray{"学生3", "学生1"}));
        EXPECT_EQ(groups[1][QStringLiteral("names")].toArray(), (QJsonArray{"学生2"}));
        EXPECT_EQ(groups[2][QStringLiteral("groupId")].toInt(), 3);
        // An empty group still appears with its id, but without a names field rather than with an
        // empty list.
        EXPECT_FALSE(groups[2].toObject().contains(QStringLiteral("names")));
    }
}

// Each refusal must leave both member lists and the group screens untouched. A successful choice
// puts the student at the front of the list and sends a leave for the old group before an update
// for the new one.
TEST_F(GroupTest, SelectGroupChecksBeforeItMoves) {
    struct Case {
        const char* name;
        bool grouped;
        int id;
        qint32 error;
        QStringList group1; // members of group 1 afterwards
        QStringList group2;
        QStringList screens; // what the group screens were told
    };
    // Group 1 holds s2 and s3 (limit 3), group 2 holds s1 and s4 (full at limit 2 for s5).
    const Case cases[] = {
        {"ungrouped lesson", false, 1, omx3::GROUP_NOT_EXIST, {}, {}, {}},
        {"id 0", true, 0, omx3::GROUP_NOT_EXIST, {"s2", "s3"}, {"s1", "s4"}, {}},
        {"negative id", true, -1, omx3::GROUP_NOT_EXIST, {"s2", "s3"}, {"s1", "s4"}, {}},
        {"beyond the count", true, 4, omx3::GROUP_NOT_EXIST, {"s2", "s3"}, {"s1", "s4"}, {}},
        {"into another group", true, 1, 0, {"s1", "s2", "s3"}, {"s4"}, {"leave 2 s1", "update 1 s1"}},
        {"own group moves him to the front",
         true,
         2,
         0,
         {"s2", "s3"},
         {"s1", "s4"},
         {"leave 2 s1", "update 2 s1"}},
        {"full group", true, 3, omx3::GROUP_MAX_LIMIT, {"s2", "s3"}, {"s1", "s4"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(6);
        if (c.grouped) {
            // Mode 4, three groups, limit 3. With s1 joining, group 1 goes from two members to
            // exactly three, so that move is still allowed.
            Teams(4, 3, 3, {{1, {2, 3}}, {2, {4}}, {3, {4, 5, 6}}});
            {
                TModelLock lock;
                // s1 joined group 2 last: he is at its front.
                CurrentLesson->teams->at(2)->members.push_front(Stu(1));
                // Membership is held twice, in the group's list and in the student's own groupId,
                // so both are set together. The expected "leave 2 s1" depends on this starting
                // point.
                Stu(1)->groupId = 2;
                // Group 3 is full; s4 stays listed in it too only by number: keep him in 2.
                CurrentLesson->teams->at(3)->members.remove(Stu(4));
                // With s4 taken out, the second entry for s6 brings the list back to three
                // entries, which is the limit, so s1 is refused.
                CurrentLesson->teams->at(3)->members.push_back(Stu(6));
            }
        }
        // The sign-in's own re-send comes long after this case.
        TDmServerTestHooks::SetResendDelay(*server, 60000);
        // Discards what the setup made the screens record, so the Take after the run returns only
        // what the request caused.
        team->Take();
        const TAnswerView answer = AnswerAt(Run({Login(1), Select(c.id)}), 1);
        EXPECT_EQ(answer.error, c.error);
        // The ungrouped case has no groups whose members could be compared.
        if (c.grouped) {
            EXPECT_EQ(Members(1), c.group1);
            EXPECT_EQ(Members(2), c.group2);
        }
        const QStringList told = team->Take();
        EXPECT_EQ(told, c.screens);
    }
}

// Twenty devices sign in and choose the same group concurrently. The check of the limit and the
// joining must act as one step, or two devices could both take the last place.
TEST_F(GroupTest, TwentyAtOnceIntoALimitOfSixLetExactlySixIn) {
    Start(20);
    Teams(4, 2, 6);
    QJsonArray devices;
    for (int i = 1; i <= 20; ++i)
        devices.append(QJsonObject{{QStringLiteral("frames"), QJsonArray{Login(i), Select(1)}},
                                   {QStringLiteral("closeWait"), 0.1}});
    const QJsonObject report = RunPeerScript("swarm", port, {{QStringLiteral("devices"), devices}});
    int in = 0;
    int full = 0;
    for (const QJsonValue& device : report[QStringLiteral("devices")].toArray()) {
        const TAnswerView answer = AnswerAt(device.toObject(), 1);
        in += answer.error == 0;
        // The two counters are expected to add up to 6 + 14 = 20, so a device with any other
        // answer makes the test fail.
        full += answer.error == omx3::GROUP_MAX_LIMIT;
    }
    EXPECT_EQ(in, 6);
    EXPECT_EQ(full, 14);
    // Compares the model with the answers: a student let in beyond the limit would show here even
    // if six devices were told yes.
    EXPECT_EQ(Members(1).size(), 6);
}

TEST_F(GroupTest, ChatPostsListsFetchesAndWithdraws) {
    Start(4);
    Teams(4, 2, 6, {{1, {1, 2, 3}}, {2, {4}}});
    TAct* act = GroupAct();
    QString actDir;
    {
        TModelLock lock;
        // The path is copied out under the lock, so the folder can be read later without holding
        // the model.
        actDir = act->GetWorkDir();
    }
    const QByteArray image(100, 'i');
    const QByteArray doc(50, 'd');
    const qint64 first = HighestChat() + 1; // numbers run on from earlier tests of this run
    // Frames 0 to 3 are the logins, so the numbers in the comments are answer indexes. The counts
    // in Wait add up per connection: the second post waits for push 2, not for another push 1.
    // Posts 4 to 9 take the chat numbers first to first + 5, in order.
    const QJsonObject report = Run({
        Login(1, 0), Login(2, 1), Login(3, 2), Login(4, 3),
        // 4: a text goes to the three members at once
        Await(Chat(0, "SHORT_TEXT", "MT_TEXT", QStringLiteral("你好")),
              {Wait(0, omx3::PUSH_CHAT, 1), Wait(1, omx3::PUSH_CHAT, 1), Wait(2, omx3::PUSH_CHAT, 1)}),
        // 5: a picture of fileLen bytes
        Await(Chat(1, "LOCAL_FILE", "MT_IMAGE", QStringLiteral("png"), 100, image),
              {Wait(0, omx3::PUSH_CHAT, 2), Wait(1, omx3::PUSH_CHAT, 2), Wait(2, omx3::PUSH_CHAT, 2)}),
        // 6: a document, fileLen 0: the whole attachment
        Await(Chat(2, "LOCAL_FILE", "MT_DOC", QStringLiteral(".docx"), 0, doc),
              {Wait(0, omx3::PUSH_CHAT, 3), Wait(1, omx3::PUSH_CHAT, 3), Wait(2, omx3::PUSH_CHAT, 3)}),
        // 7: a file without its attachment: stored, never complete, never pushed
        Chat(0, "LOCAL_FILE", "MT_IMAGE", QStringLiteral("jpg")),
        // 8: a text after it, still listed
        Await(Chat(0, "SHORT_TEXT", "MT_TEXT", QStringLiteral("后面")),
              {Wait(0, omx3::PUSH_CHAT, 4), Wait(1, omx3::PUSH_CHAT, 4), Wait(2, omx3::PUSH_CHAT, 4)}),
        // 9: the other group's member
        Await(Chat(3, "SHORT_TEXT", "MT_TEXT", QStringLiteral("二组")), {Wait(3, omx3::PUSH_CHAT, 1)}),
        ChatList(1, 0),         // 10
        ChatList(1, first + 5), // 11: from the top
        ChatGet(1, first + 5),  // 12: the other group's
        ChatGet(2, first + 1),  // 13: the picture with its file
        Await(Quash(1, first), {Wait(0, omx3::PUSH_CHAT_QUASH, 1), Wait(2, omx3::PUSH_CHAT_QUASH, 1)}), // 14
        Await(Quash(2, first), {Wait(0, omx3::PUSH_CHAT_QUASH, 2), Wait(1, omx3::PUSH_CHAT_QUASH, 2)}), // 15
        Quash(3, first),   // 16: not his group's
        ChatGet(0, first), // 17: withdrawn, still there
    });
    // Includes post 7: a file sent without its attachment is accepted without an error.
    for (int i = 4; i <= 9; ++i)
        EXPECT_EQ(AnswerAt(report, i).error, 0) << i;
    // Two numbers are absent: first + 3 is the file that never became complete, first + 5 belongs
    // to group 2.
    EXPECT_EQ(ListedNums(AnswerAt(report, 10)),
              (std::vector<qint64>{first, first + 1, first + 2, first + 4}));
    // Group 1 has nothing numbered first + 5 or higher, and the other group's post at that number
    // must not slip in.
    EXPECT_TRUE(ListedNums(AnswerAt(report, 11)).empty());
    EXPECT_EQ(AnswerAt(report, 12).error, omx3::CHAT_NOT_EXIST);
    EXPECT_EQ(AnswerAt(report, 13).files, image);
    EXPECT_EQ(AnswerAt(report, 14).error, 0);
    // Any member may withdraw, not only the author, and a repeated withdrawal succeeds and is
    // pushed again. Connection 1 is awaited to reach two withdrawal pushes, which counts the one
    // for its own request.
    EXPECT_EQ(AnswerAt(report, 15).error, 0);
    // A post of another group gives the same error as one that does not exist.
    EXPECT_EQ(AnswerAt(report, 16).error, omx3::CHAT_NOT_EXIST);
    EXPECT_EQ(AnswerAt(report, 17).fields[QStringLiteral("chat")][QStringLiteral("status")].toString(),
              QStringLiteral("GCS_QUASH"));
    // The single push is for his own post in group 2; nothing from group 1 may reach him.
    EXPECT_EQ(PushCount(report, 3, omx3::PUSH_CHAT), 1);
    EXPECT_EQ(PushCount(report, 3, omx3::PUSH_CHAT_QUASH), 0);
    // The files: the picture and the document, under GUID names, nothing else.
    const QStringList files = FolderFiles(actDir);
    // Post 7 took a chat number but must leave no file behind.
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    // A GUID is 32 hex digits and 4 hyphens, 36 characters. The suffix was posted once as "png"
    // and once as ".docx"; both must end up with exactly one dot.
    const QRegularExpression guidName(QStringLiteral("^[0-9A-F-]{36}\\.(png|docx)$"));
    for (const QString& name : files)
        EXPECT_TRUE(guidName.match(name).hasMatch()) << name.toStdString();
    // The group screen: texts and pictures with their files, every withdrawal as {num}.
    QStringList screens = team->WaitFor(7);
    // Other messages to the screens are dropped, and both lists are sorted, so the comparison does
    // not depend on the order of arrival.
    screens.removeIf([](const QString& t) { return !t.startsWith(u"chat") && !t.startsWith(u"quash"); });
    screens.sort();
    // The document, first + 2, and the incomplete file, first + 3, are missing on purpose. The
    // withdrawal appears twice because two members withdrew the same post.
    QStringList expected = {QStringLiteral("chat 1 %1 files 0").arg(first),
                            QStringLiteral("chat 1 %1 files 1").arg(first + 1),
                            QStringLiteral("chat 1 %1 files 0").arg(first + 4),
                            QStringLiteral("chat 2 %1 files 0").arg(first + 5),
                            QStringLiteral("quash 1 %1").arg(first),
                            QStringLiteral("quash 1 %1").arg(first)};
    expected.sort();
    EXPECT_EQ(screens, expected);

    // The next lesson's numbers go on.
    Restart(4);
    Teams(4, 2, 6, {{1, {1, 2, 3}}});
    GroupAct();
    const QJsonObject next = Run({Login(1), Chat(0, "SHORT_TEXT", "MT_TEXT", QStringLiteral("x"))});
    EXPECT_EQ(AnswerAt(next, 1).error, 0);
    // The six posts above ended at first + 5, so the new lesson's first post takes first + 6
    // instead of starting over.
    EXPECT_EQ(HighestChat(), first + 6);
}

// Every case breaks one condition for posting, and a refused post must not be stored.
TEST_F(GroupTest, ChatIsRefusedOutsideARunningGroupActivity) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        qint32 error;
    };
    const Case cases[] = {
        {"no activity",
         [] {
             Teams(4, 2, 6, {{1, {1}}});
         },
         omx3::ACT_NOT_EXIST},
        {"not a group activity",
         [] {
             Teams(4, 2, 6, {{1, {1}}});
             GroupAct(0);
         },
         omx3::ACT_NOT_EXIST},
        {"marking open",
         [] {
             Teams(4, 2, 6, {{1, {1}}});
             GroupAct();
             TModelLock lock;
             MarkFormState.open = true;
         },
         omx3::ACT_NOT_EXIST},
        {"in no group",
         [] {
             Teams(4, 2, 6);
             GroupAct();
         },
         omx3::ACT_NEED_GROUP},
        {"ungrouped lesson",
         [] {
             GroupAct();
             TModelLock lock;
             // The student claims a group while the lesson has none. That gets him past the check
             // for being in a group, so the answer is the error for the missing grouping.
             Stu(1)->groupId = 1;
         },
         omx3::GROUP_UNKNOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TModelLock lock;
            // The marking state is global. Without the reset, the open flag set by one case could
            // decide the answer of the cases after it.
            MarkFormState.Reset();
        }
        Restart(2);
        c.setup();
        // Read after the setup, so the comparison below covers only the refused request.
        const qint64 before = HighestChat();
        const QJsonObject report =
            Run({Login(1), Chat(0, "SHORT_TEXT", "MT_TEXT", QStringLiteral("x")), ChatList(0, 0)});
        EXPECT_EQ(AnswerAt(report, 1).error, c.error);
        EXPECT_EQ(HighestChat(), before);
    }
}

TEST_F(GroupTest, HostileChatSuffixesStayInTheActivityFolder) {
    Start(2);
    Teams(4, 1, 6, {{1, {1}}});
    TAct* act = GroupAct();
    QString actDir;
    {
        TModelLock lock;
        actDir = act->GetWorkDir();
    }
    // Parent steps with both kinds of slash, an absolute path, an embedded NUL and an overlong
    // suffix. All are posted as the data field, which for a local file supplies the file's suffix.
    const QString hostile[] = {QStringLiteral("../../evil"), QStringLiteral("/etc/x"),
                               QStringLiteral("..\\..\\y"),
                               QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(300, u'a')};
    QJsonArray frames{Login(1)};
    for (const QString& data : hostile)
        frames.append(Chat(0, "LOCAL_FILE", "MT_FILE", data, 0, QByteArray(10, 'h')));
    // An attachment shorter than fileLen: refused, and no part of it is kept.
    frames.append(Chat(0, "LOCAL_FILE", "MT_FILE", QStringLiteral("dat"), 100, QByteArray(10, 'h')));
    const QJsonObject report = Run(frames);
    // Of the seven frames, 0 is the login, 1 to 5 are the odd suffixes and 6 is the short
    // attachment, which is checked separately.
    for (int i = 1; i < frames.size() - 1; ++i)
        EXPECT_EQ(AnswerAt(report, i).error, 0) << i;
    EXPECT_EQ(AnswerAt(report, frames.size() - 1).error, omx3::SYSTEM);
    // The suffix may be cut down or dropped entirely, but what remains is at most ten lowercase
    // letters or digits.
    const QRegularExpression guidName(QStringLiteral("^[0-9A-F-]{36}(\\.[a-z0-9]{1,10})?$"));
    // Searches the whole test folder, not just the activity's, to catch files that landed beside
    // it. A file written above the test folder would not be found here, but the count at the end
    // would then fall short of five.
    QDirIterator all(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    int chatFiles = 0;
    while (all.hasNext()) {
        const QFileInfo file(all.next());
        EXPECT_NE(file.suffix(), QStringLiteral("dat")) << file.fileName().toStdString();
        // The attachments are 10 bytes each, which tells them apart from other files under the
        // test folder.
        if (file.size() != 10) continue;
        ++chatFiles;
        // absolutePath returns no trailing slash, so one at the end of actDir is cut off before
        // comparing.
        EXPECT_EQ(file.absolutePath(),
                  QFileInfo(actDir).absoluteFilePath().chopped(actDir.endsWith(u'/') ? 1 : 0));
        EXPECT_TRUE(guidName.match(file.fileName()).hasMatch()) << file.fileName().toStdString();
    }
    EXPECT_EQ(chatFiles, 5);
}

TEST_F(GroupTest, DeferredPushesFollowLoginAndChoice) {
    Start(3);
    Teams(4, 2, 6, {{1, {2}}});
    {
        TModelLock lock;
        MarkFormState.open = true;
        MarkFormState.started = true;
        // The vector belongs to the marking state, but the students in it are plain pointers that
        // it does not own.
        MarkFormState.students =
            std::make_unique<std::vector<TStudent*>>(std::vector{Stu(1), Stu(2), Stu(3)});
    }
    // Short enough for the deferred pushes to arrive during this test, unlike the 60000 used where
    // they must stay away.
    TDmServerTestHooks::SetResendDelay(*server, 1000);
    const QJsonObject report = Run({
        // s1 without a group in chosen groups: the groups to choose from, no marking
        Await(Login(1, 0), {Wait(0, omx3::PUSH_SELECT_GROUP, 1)}),
        // s2 with a group: his group, then the marking
        Await(Login(2, 1), {Wait(1, omx3::PUSH_GROUP, 1), Wait(1, omx3::PUSH_MARK, 1)}),
        // s1 chooses: no group push, the marking follows
        Await(Select(1, 0), {Wait(0, omx3::PUSH_MARK, 1)}),
        HeartBeat(0),
        HeartBeat(1),
    });
    // The complete push sequence is compared, so a repeated push, a wrong order or a group push
    // after the choice all fail.
    EXPECT_EQ(PushesOn(report, 0), (std::vector<qint32>{omx3::PUSH_SELECT_GROUP, omx3::PUSH_MARK}));
    EXPECT_EQ(PushesOn(report, 1), (std::vector<qint32>{omx3::PUSH_GROUP, omx3::PUSH_MARK}));

    // s3 logs in and the lesson ends within the second: nothing more reaches him.
    QJsonObject late;
    // RunPeerScript returns only when the device is done, so it runs on its own thread while this
    // one ends the lesson. The thread writes late, which must not be read before the join.
    std::thread device([&] {
        late = RunPeerScript(
            "tcp", port,
            {{QStringLiteral("frames"), QJsonArray{Login(3)}}, {QStringLiteral("closeWait"), 3.0}});
    });
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        {
            // Locked only for the check and released before the sleep, so the server can take the
            // lock to sign the student in.
            TModelLock lock;
            if (Stu(3)->IsOnline()) break;
        }
        QThread::msleep(5);
    }
    // Also reached when the deadline runs out. There is no early return, because destroying a
    // thread that was not joined would terminate the program; a failed login shows up in the
    // answer check instead.
    dmMain->EndLesson();
    device.join();
    EXPECT_EQ(AnswerAt(late, 0).error, 0);
    // The lesson's end closed the connection, and nothing came before.
    EXPECT_TRUE(late[QStringLiteral("closed")].toBool());
    EXPECT_EQ(late[QStringLiteral("extra")].toInt(), 0);
}
