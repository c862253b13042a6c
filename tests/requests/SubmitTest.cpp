// SUBMIT_ANSWER: when an activity takes answers, where a reply's files go and under which
// names, what a broken attachment leaves behind, and the forward to the group's screen.
#include "RequestFixture.h"

#include "TAnswer.h"
#include "TDataResource.h"
#include "TDmTeamServer.h"
#include "TMarkFormState.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeam.h"

#include <google/protobuf/message.h>

#include <array>
#include <mutex>

namespace {

using TSetup = std::function<void(TDmMain&)>;

// Posts an open question to the running lesson. The cases address it as ActNo(1), so it has to be
// the first activity they create. With a limit of 0 it stays open until something ends it.
void RunningReply(TDmMain& main, qint32 groupMode = 0, qint32 limit = 0) {
    main.CreateAct({.contentType = omx3::REPLY_QUESTION,
                    .groupMode = groupMode,
                    .name = QStringLiteral("问答"),
                    .mimeType = 1,
                    .text = QStringLiteral("为什么?"),
                    .limitTime = limit,
                    .score = 10,
                    .replyType = omx3::MT_IMAGE});
}
// Both groupIds have to be set before BuildTeams, which works from the preset groups. s2 always
// goes into group 1, so the lesson has a group even when s1Group is 0 and s1 is left outside.
void Grouped(qint32 s1Group) {
    TModelLock lock;
    Students->at(QStringLiteral("s1"))->groupId = s1Group;
    Students->at(QStringLiteral("s2"))->groupId = 1;
    CurrentLesson->BuildTeams(TGroupMode::Preset, 2, 10);
}
QString RecordedName(TContent* content, const QString& account) {
    TModelLock lock;
    const TAnswer* answer = static_cast<TQuestionContent*>(content)->GetAnswer(Students->at(account));
    return answer && answer->answerData ? answer->answerData->fileName : QStringLiteral("<none>");
}
// A paper of two open questions (items 1 and 2) and a choice question (item 3).
TAct* Paper() {
    // The numbers 1 to 3 are what a reply's sub-answers refer to, so a sub-answer for item 9 names
    // an item this paper does not have.
    return AddAct([](TAct* act) -> std::unique_ptr<TContent> {
        auto paper = std::make_unique<TPaperContent>(act, 4, QStringLiteral("卷"));
        paper->AddItem(1, Reply(act));
        paper->AddItem(2, Reply(act));
        paper->AddItem(3, Options(act, 4, QStringLiteral("1000")));
        return paper;
    });
}
// The activity must hold a collection such as the one Paper builds. The lock covers only the
// lookup, and the returned pointer still belongs to the paper: use it only while the lesson that
// holds the activity lives.
TContent* Item(TAct* act, qint32 num) {
    TModelLock lock;
    return static_cast<TCollectionContent*>(act->content.get())->subItems->at(num)->content.get();
}

// Records what would go to the group screens.
class RecordingScreens : public TDmTeamServer {
public:
    // The message and the file list are owned by this call and gone when it returns, so what the
    // test needs is kept as one line of text: group, command, message, number of files. A null
    // file list counts as 0.
    void Emit(qint32 groupId, qint32 command, std::unique_ptr<google::protobuf::Message> message,
              std::unique_ptr<QStringList> files) override {
        std::lock_guard lock(FLock);
        calls << QStringLiteral("%1 %2 %3 files=%4")
                     .arg(groupId)
                     .arg(command)
                     .arg(QString::fromStdString(message->ShortDebugString()))
                     .arg(files ? files->size() : 0);
    }
    // Hands out a copy made under the lock, so the test can read it while a later Emit appends.
    QStringList Calls() {
        std::lock_guard lock(FLock);
        return calls;
    }

private:
    // Guards calls, which the server's pushes fill while the test reads.
    std::mutex FLock;
    QStringList calls;
};

} // namespace

// Each case gets a new lesson in an emptied folder, lets its setup bring the activity into one
// state, then has s1 sign in and answer once. Three results must agree: the error, whether scores
// come back, and whether the window was told of a new answer.
TEST_F(RequestTest, WhenAnActivityTakesAnswers) {
    struct TCase {
        const char* name;
        TSetup setup;
        // The activity number the device sends, which need not exist.
        qint32 num;
        qint32 error;
        bool scored; // the answer carries the ended activity's scores
    };
    const TCase cases[] = {
        {"Running without a limit", [](TDmMain& m) { RunningReply(m); }, 1, 0, false},
        {"Running, time left", [](TDmMain& m) { RunningReply(m, 0, 300); }, 1, 0, false},
        {"Timed out before its deadline thread ended it",
         [](TDmMain& m) {
             // startTime counts in days, so 10.0 / 86400 moves the start ten seconds back. With a
             // limit of one second the time is over at once, without the test having to sleep.
             RunningReply(m, 0, 1);
             TModelLock lock;
             ActNo(1)->startTime -= 10.0 / 86400;
         },
         1, omx3::ACT_CLOSED, false},
        {"Ended", [](TDmMain& m) { RunningReply(m), m.EndAct(ActNo(1)); }, 1, omx3::ACT_CLOSED, false},
        {"Reopened for late answers",
         [](TDmMain& m) {
             // Ending and reopening are separate states: the activity stays ended, and extendReply
             // alone makes it take answers again. That is why this is the one case whose reply
             // carries scores.
             RunningReply(m), m.EndAct(ActNo(1));
             TModelLock lock;
             ActNo(1)->extendReply = true;
         },
         1, 0, true},
        {"Marking open",
         [](TDmMain& m) {
             // This state is global and not part of the lesson, so a new lesson does not clear it;
             // the loop resets it after the request.
             RunningReply(m);
             TModelLock lock;
             MarkFormState.open = true;
         },
         1, omx3::ACT_CLOSED, false},
        {"Number 0", [](TDmMain& m) { RunningReply(m); }, 0, omx3::ACT_NOT_EXIST, false},
        {"Negative number", [](TDmMain& m) { RunningReply(m); }, -1, omx3::ACT_NOT_EXIST, false},
        {"One past the last", [](TDmMain& m) { RunningReply(m); }, 2, omx3::ACT_NOT_EXIST, false},
        {"Group activity, student without a group", [](TDmMain& m) { Grouped(0), RunningReply(m, 1); }, 1,
         omx3::ACT_NEED_GROUP, false},
        {"Plain activity, student without a group", [](TDmMain& m) { Grouped(0), RunningReply(m); }, 1, 0,
         false},
        {"Group activity in an ungrouped lesson", [](TDmMain& m) { RunningReply(m, 1); }, 1, 0, false},
    };
    // The loop begins by ending a lesson, so one must be running before the first case.
    Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        dmMain->EndLesson();
        // Emptied between the two lessons, when no lesson is running, so that the new one meets no
        // workbook or answer file of the case before.
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        Start();
        c.setup(*dmMain);
        // The posts add up over all cases, so only the difference counts.
        const int before = posts.Count(WM_ANSWERS_CHANGED);
        const QJsonObject report = Run({SignInReq("s1"), SubmitReq(SubAnswer(c.num, TextRes("因为")))});
        {
            // Without this the "Marking open" case would close the activities of the cases after
            // it, including those that expect their answer to be taken.
            TModelLock lock;
            MarkFormState.Reset();
        }
        const TAnswerView answer = AnswerAt(report, 1);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(answer.fields.contains(QStringLiteral("score")), c.scored);
        // A refused answer must not make the window refresh, and a taken one must do so exactly
        // once.
        EXPECT_EQ(posts.Count(WM_ANSWERS_CHANGED) - before, c.error ? 0 : 1);
    }
}

// The activity is ended and reopened because only a late answer's reply brings the score. The
// device picks the second option with "01", the key comes back as "0100", one flag per option, and
// the match earns the full 5 points.
TEST_F(RequestTest, ChoiceFlagsAndTheScoreOfALateAnswer) {
    Start();
    RunningChoice(*dmMain);
    dmMain->EndAct(ActNo(1));
    {
        TModelLock lock;
        ActNo(1)->extendReply = true;
    }
    const QJsonObject report = Run({SignInReq("s1"), SubmitReq(SubAnswer(1, TextRes("01")))});
    const QJsonObject score = AnswerAt(report, 1).fields[QStringLiteral("score")].toObject();
    EXPECT_EQ(score[QStringLiteral("correct")].toObject()[QStringLiteral("data")].toString(),
              QStringLiteral("0100"));
    EXPECT_EQ(score[QStringLiteral("scores")].toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("num"), QStringLiteral("s1")},
                                      {QStringLiteral("gotScore"), 5}}}));
    TModelLock lock;
    const TAnswer* answer = static_cast<TQuestionContent*>(ActNo(1)->content.get())
                                ->GetAnswer(Students->at(QStringLiteral("s1")));
    ASSERT_TRUE(answer);
    // The device may send fewer flags than are stored: "01" is filled up with zeros to twelve.
    EXPECT_EQ(answer->answerData->data, QStringLiteral("010000000000"));
}

// A reply has one attachment for all its files, cut up in the order of the sub-answers by their
// fileLen. A cut that fails answers SYSTEM, but the items before it keep their file and their
// recorded answer.
TEST_F(RequestTest, APaperOfOneBlob) {
    struct TCase {
        const char* name;
        QJsonArray subs;
        QByteArray blob;
        qint32 error;
        QStringList files;      // in the activity's folder, sorted
        QList<QByteArray> data; // their contents
    };
    // In a paper the item's number follows the student's name, which keeps one student's files
    // apart.
    const QString one = QStringLiteral("s1_学生1_1.jpg"), two = QStringLiteral("s1_学生1_2.png");
    // In the first case the 11 bytes fall into AAA for item 1, XX for the unknown item 9, YY for
    // the answer nested in it, and BBBB for item 2. If the unknown item's four bytes were not
    // passed over, item 2 would start at byte 3 and store XXYY. In "Short attachment", item 1
    // takes 3 of 6 bytes and item 2 asks for 9 with 3 left.
    const TCase cases[] = {
        {"Items in order, an unknown item's files skipped, nested ones too",
         {SubAnswer(1, FileRes("a.jpg", 3)), SubAnswer(9, FileRes("x", 2), {SubAnswer(1, FileRes("y", 2))}),
          SubAnswer(2, FileRes("png", 4)), SubAnswer(3, TextRes("1000"))},
         "AAAXXYYBBBB",
         0,
         {one, two},
         {"AAA", "BBBB"}},
        {"fileLen 0 takes the whole attachment",
         {SubAnswer(1, FileRes("jpg", 0))},
         "HELLO",
         0,
         {one},
         {"HELLO"}},
        {"Negative fileLen takes the whole attachment",
         {SubAnswer(1, FileRes("jpg", -7))},
         "HELLO",
         0,
         {one},
         {"HELLO"}},
        {"fileLen 0 leaves nothing for the next",
         {SubAnswer(1, FileRes("jpg", 0)), SubAnswer(2, FileRes("png", 2))},
         "HELLO",
         omx3::SYSTEM,
         {one},
         {"HELLO"}},
        {"fileLen beyond the attachment", {SubAnswer(1, FileRes("jpg", 10))}, "HELLO", omx3::SYSTEM, {}, {}},
        {"Short attachment keeps the files before",
         {SubAnswer(1, FileRes("jpg", 3)), SubAnswer(2, FileRes("png", 9))},
         "AAABBB",
         omx3::SYSTEM,
         {one},
         {"AAA"}},
        {"A skipped item beyond the attachment",
         {SubAnswer(9, FileRes("x", 9)), SubAnswer(1, FileRes("jpg", 3))},
         "AAA",
         omx3::SYSTEM,
         {},
         {}},
    };
    Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        dmMain->EndLesson();
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        Start();
        TAct* paper = Paper();
        const QJsonObject report = Run({SignInReq("s1"), SubmitReq(SubAnswer(1, {}, c.subs), c.blob)});
        EXPECT_EQ(AnswerAt(report, 1).error, c.error);
        const QString actDir = ActNo(1)->GetWorkDir();
        // Whole files only: no partial file and no temporary one is left.
        EXPECT_EQ(FilesUnder(actDir), c.files);
        for (int i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(ReadAll(actDir + u'/' + c.files[i]), c.data[i]) << c.files[i].toStdString();
        // The model must agree with the disk even where the request was answered SYSTEM: an item
        // has a recorded name exactly when its file was stored.
        EXPECT_EQ(RecordedName(Item(paper, 1), QStringLiteral("s1")),
                  c.files.contains(one) ? one : QStringLiteral("<none>"));
        EXPECT_EQ(RecordedName(Item(paper, 2), QStringLiteral("s1")),
                  c.files.contains(two) ? two : QStringLiteral("<none>"));
    }
}

// Account "1_2" named "3" and account "1" named "2_3" both come to "1_2_3". The second student to
// answer gets "-2" added instead of overwriting the first one's file, while a student who answers
// again keeps the same name.
TEST_F(RequestTest, AnswerFilesKeepTheirOwnNames) {
    Start();
    {
        TModelLock lock;
        CurrentSubject->CreateStudent(QStringLiteral("1_2"), QStringLiteral("3"), QString())->SignIn();
        CurrentSubject->CreateStudent(QStringLiteral("1"), QStringLiteral("2_3"), QString())->SignIn();
    }
    RunningReply(*dmMain);
    const QJsonObject first =
        Run({LoginReq("1_2", Ver(1)), SubmitReq(SubAnswer(1, FileRes("IMG_01.JPG", 5)), "first")});
    const QJsonObject second =
        Run({LoginReq("1", Ver(1)), SubmitReq(SubAnswer(1, FileRes("jpg", 6)), "second")});
    const QJsonObject plain = Run({SignInReq("s1"), SubmitReq(SubAnswer(1, FileRes("jpg", 5)), "plain"),
                                   SubmitReq(SubAnswer(1, FileRes("jpg", 6)), "again!")});
    EXPECT_EQ(AnswerAt(first, 1).error, 0);
    EXPECT_EQ(AnswerAt(second, 1).error, 0);
    EXPECT_EQ(AnswerAt(plain, 2).error, 0);
    const QString dir = ActNo(1)->GetWorkDir() + u'/';
    TContent* content = ActNo(1)->content.get();
    EXPECT_EQ(RecordedName(content, QStringLiteral("1_2")), QStringLiteral("1_2_3.jpg"));
    EXPECT_EQ(RecordedName(content, QStringLiteral("1")), QStringLiteral("1_2_3-2.jpg"));
    EXPECT_EQ(RecordedName(content, QStringLiteral("s1")), QStringLiteral("s1_学生1.jpg"));
    EXPECT_EQ(ReadAll(dir + QStringLiteral("1_2_3.jpg")), "first");
    EXPECT_EQ(ReadAll(dir + QStringLiteral("1_2_3-2.jpg")), "second");
    EXPECT_EQ(ReadAll(dir + QStringLiteral("s1_学生1.jpg")), "again!") << "his own file is replaced";
}

TEST_F(RequestTest, AnswerFilesKeepOnlyExtensionsTheirReplyTypeTakes) {
    // One open question per reply type, numbered in this order.
    const qint32 types[] = {omx3::MT_TEXT,  omx3::MT_IMAGE, omx3::MT_DOC,  omx3::MT_AUDIO,
                            omx3::MT_VIDEO, omx3::MT_H5,    omx3::MT_FILE, omx3::MT_0};
    struct TCase {
        const char* data; // the file's name as the device gives it
        // One entry per element of types, in the same order: the extension the file ends up with
        // under that reply type.
        std::array<const char*, std::size(types)> stored;
    };
    const char* bin = ".bin";
    // Only the last extension counts, in lower case, so "photo.jpg.exe" is judged as .exe. A name
    // without a dot is taken as the extension itself, as with "png". Whatever the reply type does
    // not take is still stored, as .bin.
    const TCase cases[] = {
        {"a.JPG", {bin, ".jpg", bin, bin, bin, ".jpg", ".jpg", bin}},
        {"png", {bin, ".png", bin, bin, bin, ".png", ".png", bin}},
        {"notes.txt", {".txt", bin, bin, bin, bin, ".txt", ".txt", bin}},
        {"report.DOCX", {bin, bin, ".docx", bin, bin, bin, ".docx", bin}},
        {"voice.m4a", {bin, bin, bin, ".m4a", bin, bin, ".m4a", bin}},
        {"clip.mp4", {bin, bin, bin, bin, ".mp4", bin, ".mp4", bin}},
        {"page.html", {bin, bin, bin, bin, bin, ".html", ".html", bin}},
        {"x.sh", {bin, bin, bin, bin, bin, bin, bin, bin}},
        {"y.exe", {bin, bin, bin, bin, bin, bin, bin, bin}},
        {"photo.jpg.exe", {bin, bin, bin, bin, bin, bin, bin, bin}},
        {"z.tar.gz", {bin, bin, bin, bin, bin, bin, bin, bin}},
        {"no extension", {bin, bin, bin, bin, bin, bin, bin, bin}},
        {"photo.", {bin, bin, bin, bin, bin, bin, bin, bin}},
    };
    Start();
    // Added in the order of types, so activity i has the type types[i - 1].
    for (qint32 type : types)
        AddAct([type](TAct* act) -> std::unique_ptr<TContent> { return Reply(act, type); });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.data);
        // The sign-in takes place 0 among the frames, which makes response i the reply to activity
        // i.
        QJsonArray frames{SignInReq("s1")};
        for (int i = 1; i <= int(std::size(types)); ++i)
            frames.append(SubmitReq(SubAnswer(i, FileRes(QString::fromUtf8(c.data), 4)), "DATA"));
        const QJsonObject report = Run(frames);
        for (int i = 1; i <= int(std::size(types)); ++i) {
            SCOPED_TRACE(types[i - 1]);
            EXPECT_EQ(AnswerAt(report, i).error, 0);
            const QString name = QStringLiteral("s1_学生1") + QString::fromLatin1(c.stored[i - 1]);
            EXPECT_EQ(RecordedName(ActNo(i)->content.get(), QStringLiteral("s1")), name);
            EXPECT_EQ(ReadAll(ActNo(i)->GetWorkDir() + u'/' + name), "DATA");
        }
    }
    // Nothing in the lesson is named as a program or an archive, or without an extension.
    for (const QString& file : FilesUnder(folder)) {
        for (const char* banned : {".sh", ".exe", ".gz"})
            EXPECT_FALSE(file.endsWith(QLatin1String(banned))) << file.toStdString();
        EXPECT_FALSE(file.endsWith(QStringLiteral("s1_学生1"))) << file.toStdString();
    }
}

// Account, name and extension all go into an answer's file name, so each is tried with path
// separators, parent folders, null characters or too great a length. Afterwards the whole
// temporary folder is searched for files in the wrong place.
TEST_F(RequestTest, HostileNamesStayInTheActivitysFolder) {
    Start();
    // The accounts h0 to h5 are not created beforehand; their sign-ins bring the names under test.
    SysConfig->allowApply = true;
    const QString longName(100, QChar(0x540D)); // 300 bytes of UTF-8
    const QString names[] = {QStringLiteral("../../x"),
                             QStringLiteral("a/b"),
                             QStringLiteral("c\\d"),
                             QStringLiteral("e") + QChar(0) + QStringLiteral("f"),
                             longName,
                             QStringLiteral("..")};
    // Paired with names by index, so both arrays need the same length.
    const QString extensions[] = {
        QStringLiteral("../../x"), QStringLiteral("a/b"),
        QStringLiteral("\\"),      QStringLiteral("x") + QChar(0) + QStringLiteral("y"),
        QString(300, u'e'),        QStringLiteral("jpg/../../../z")};
    {
        TModelLock lock;
        CurrentSubject->CreateStudent(QStringLiteral("../../evil"), QStringLiteral("坏"), QString())
            ->SignIn();
        CurrentSubject->CreateStudent(QStringLiteral("..\\..\\evil"), QStringLiteral(".."), QString())
            ->SignIn();
    }
    RunningReply(*dmMain);
    for (int i = 0; i < int(std::size(names)); ++i) {
        SCOPED_TRACE(i);
        const QString account = QStringLiteral("h%1").arg(i);
        const QJsonObject report = Run({SignInReq(account, {{QStringLiteral("truename"), names[i]}}),
                                        SubmitReq(SubAnswer(1, FileRes(extensions[i], 4)), "DATA")});
        EXPECT_EQ(AnswerAt(report, 0).error, 0);
        // Storing under a changed name and refusing are both accepted here; where the files went
        // is checked below.
        EXPECT_TRUE(AnswerAt(report, 1).error == 0 || AnswerAt(report, 1).error == omx3::SYSTEM);
    }
    for (const char* account : {"../../evil", "..\\..\\evil"}) {
        const QJsonObject report =
            Run({LoginReq(account, Ver(1)), SubmitReq(SubAnswer(1, FileRes("jpg", 4)), "DATA")});
        EXPECT_EQ(AnswerAt(report, 1).error, 0) << account;
    }
    // Every file of the run lies in the activity's folder and is whole.
    const QString actDir = QDir::cleanPath(ActNo(1)->GetWorkDir());
    // Searches from dir, not from the course folder, so that a file which climbed out of the
    // course is found too.
    for (const QString& file : FilesUnder(dir.path())) {
        const QString path = QDir::cleanPath(dir.filePath(file));
        // The slash keeps a sibling folder whose name merely begins like this one from matching.
        if (path.startsWith(actDir + u'/')) {
            EXPECT_EQ(ReadAll(path), "DATA") << file.toStdString();
            // Directly in the folder: a name such as "a/b" must not create a subfolder either.
            EXPECT_EQ(QFileInfo(path).dir().absolutePath(), actDir) << file.toStdString();
        } else {
            EXPECT_TRUE(file == QStringLiteral("Sys.bin") ||
                        file.startsWith(QStringLiteral("course/Subject.xlsx")) ||
                        file.endsWith(QStringLiteral("Lesson.xlsx")))
                << file.toStdString();
        }
    }
}

// s1 is in group 1 and answers a group activity and then a plain one; only the first may reach the
// screens.
TEST_F(RequestTest, AGroupAnswerReachesTheGroupScreenOnce) {
    TScopedEnv teamPort("OMX_PORT_1235", "0");
    RecordingScreens screens;
    DmTeamServer = &screens;
    Start();
    Grouped(1);
    RunningReply(*dmMain, 1);
    RunningReply(*dmMain, 0);
    Run({SignInReq("s1"), SubmitReq(SubAnswer(1, FileRes("jpg", 4)), "DATA"),
         SubmitReq(SubAnswer(2, TextRes("不分组")))});
    // Pushes are sent apart from the replies, so the device may be done before them. Reading the
    // calls earlier could miss one, or miss a second one that should not be there.
    EXPECT_TRUE(TDmServerTestHooks::WaitPushesDone(*server, 30000));
    const QStringList calls = screens.Calls();
    // Asserted, because the checks below read calls[0].
    ASSERT_EQ(calls.size(), 1) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("1 702007 actNum: 1 contentId: 0 answer {")))
        << calls[0].toStdString();
    EXPECT_TRUE(calls[0].endsWith(QStringLiteral("files=1"))) << calls[0].toStdString();
    // The lesson ends while the recorder is still installed, and the global is cleared before
    // screens goes out of scope, so it is not left pointing at a destroyed object.
    dmMain->EndLesson();
    DmTeamServer = nullptr;
}
