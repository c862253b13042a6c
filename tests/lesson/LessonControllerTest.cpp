// The lesson controller's operations below the windows, which a recorder stands in for: the
// settings at start, the lesson's end with and without a course and with failing steps, the
// second sign-in, scores, activity numbers and the three pushes of the push dialog, and the
// mirroring receiver's questions. The program's window-free core makes the controller, with its
// device server and group-screen server where a test needs them.
#include "ControllerFixture.h"
#include "LessonUiRecorder.h"

#include "Communal.pb.h"
#include "TAct.h"
#include "TContent.h"
#include "TDataResource.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TDmTeamServer.h"
#include "THeadlessCore.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStartupAbort.h"
#include "TSysConfig.h"
#include "TTeacher.h"
#include "TTeam.h"
#include "XlBook.h"
#include "XlSheet.h"

#include "AirplayService.h"
#include "AvClock.h"
#include "MirrorReceiverEngine.h"
#include "ReceiverHandlers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Settings text that loads without a question to the windows: the fixture writes it to "Sys.bin"
// for its core, and the start-up test uses it as the row for a file that loads. The roomIp
// attribute has to stay, because a file without it is refused with a message that names roomIp.
const QByteArray kSysBin =
    R"(<?xml version="1.0"?><omx3 title="" roomIp="127.0.0.1" allowLocal="true" marginRight="0" marginBottom="0" allowHide="true"/>)";

// Gives each test a temporary program folder with a loadable "Sys.bin", a course folder inside it
// and a core whose controller asks a recorder instead of windows. Tests drive dmMain, then compare
// the recorder's calls, the posted messages, the model globals and the workbooks on disk. The
// globals are shared by the whole process, so code that reads them takes TModelLock, and a test
// that changes them has to put them back.
class LessonControllerTest : public ::testing::Test {
protected:
    // "Sys.bin" has to be closed and complete before MakeCore, since a controller that finds no
    // file asks the windows for settings, and the recorder refuses unless a test gives it some;
    // start-up would then end with TStartupAbort.
    void SetUp() override {
        UsePrivateSession();
        TestCoreApp();
        QFile sys(dir.filePath(QStringLiteral("Sys.bin")));
        ASSERT_TRUE(sys.open(QIODevice::WriteOnly));
        sys.write(kSysBin);
        sys.close();
        MakeCore();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("course")));
        folder = dir.filePath(QStringLiteral("course"));
    }
    // Ends the core while the recorder it holds by address and the folder it writes to still
    // exist.
    void TearDown() override { EndAndFree(core); }

    // The controller made by the program's core, in place of the one before (what that one
    // asked of the windows forgotten): the recorder for its windows, the broadcast's stops
    // counted, the servers as asked.
    void MakeCore(THostCoreOptions options = {}) {
        // The old core is ended before the calls are cleared, so whatever its shutdown asks of the
        // recorder does not count for the new one. broadcastStops and posts are not reset here; a
        // test that makes a second core and counts stops has to zero the counter itself.
        if (core) EndAndFree(core);
        ui.calls.clear();
        // These assignments come after the caller has filled the options, so the folder, the
        // recorder and the BroadcastStop hook replace what a test passed, while choices such as
        // deviceServer or stopScreenPush go through unchanged.
        options.appDir = dir.path() + u'/';
        options.lessonUi = &ui;
        options.media.control.BroadcastStop = [this] { ++broadcastStops; };
        core = std::make_unique<THeadlessCore>(std::move(options));
        // Borrowed from core, so it has to be fetched again for each new core; the pointer from
        // the previous one is dead by now.
        dmMain = core->Controller();
    }

    // Opens a course with students s1 to sN and its lesson. A failed ASSERT in here leaves this
    // helper and not the calling test.
    void Start(int students = 3) {
        ASSERT_TRUE(dmMain->StartLesson(MakeCourse(folder, students)));
        ASSERT_TRUE(dmMain->IsLessonOpen());
    }

    // The lesson sheet's cell of student sN in column col, as text.
    // Teachers' changes are written by the course's writer after the call returns.
    static void WaitForWrites() {
        // The pointer is read under the model lock, but the wait happens after the lock is
        // released, so the model is not locked for as long as the writing takes. With no course
        // open the function returns at once.
        TSubject* course = nullptr;
        {
            TModelLock lock;
            course = CurrentSubject.get();
        }
        if (course) course->WaitForWrites();
    }

    // Waits for pending writes and then opens "Subject.xlsx" afresh, so the answer is what was
    // saved and not what the model holds. LessonCell(1, 6), for example, looks in sheet "课时1" for
    // the row whose column 0 is "s1" and returns its column 6. A book that does not load gives
    // "<no book>"; a missing sheet or student gives "<no row>".
    QString LessonCell(int n, int col) {
        WaitForWrites();
        XlBook book;
        if (!book.load(folder + QStringLiteral("/Subject.xlsx"))) return QStringLiteral("<no book>");
        for (int s = 0; s < book.sheetCount(); ++s) {
            const XlSheet* sheet = book.getSheet(s);
            if (sheet->name() != QStringLiteral("课时1")) continue;
            for (int row = 0; row < sheet->lastRow(); ++row)
                if (sheet->readStr(row, 0) == QStringLiteral("s%1").arg(n)) return sheet->readStr(row, col);
        }
        return QStringLiteral("<no row>");
    }

    // Declared first and so destroyed last: the folder is removed after the core and the recorder
    // are gone.
    QTemporaryDir dir;
    QString folder;
    TLessonUiRecorder ui;
    std::unique_ptr<THeadlessCore> core;
    TDmMain* dmMain = nullptr;
    int broadcastStops = 0;
    // Counts run over the whole test, so a check after a second call sees the posts of both calls
    // together.
    TPostRecorder posts;
};

// A device connection as the model sees it, at a fixed address.
class TFixedConnection : public TUserConnection {
public:
    explicit TFixedConnection(QString ip) : FIp(std::move(ip)) {}
    // This is what tells group 3 from group 4 in the mirroring test: group 4 gets no connection at
    // all and therefore no caption.
    bool IsConnected() const override { return true; }
    QString PeerIp() const override { return FIp; }

private:
    QString FIp;
};

} // namespace

// The settings at start: what the controller asks of the windows and how start-up ends or goes on.
TEST_F(LessonControllerTest, SettingsAtStartAskTheWindowsOnlyWhenTheFileDoesNotLoad) {
    // The margin of -20 differs from the 0 in kSysBin, so finding it later proves that the
    // dialog's settings were stored and taken over. roomIp is filled in because the stored file
    // has to load again.
    const auto dialogOk = [] {
        auto config = std::make_unique<TSysConfig>();
        config->roomIp = QStringLiteral("10.0.0.4");
        config->marginRight = -20;
        return config;
    };
    struct Case {
        const char* what;
        const char* file; // null: no "Sys.bin"
        bool withUi;
        bool accept;
        int exitCode;      // -1: start-up goes on
        QStringList calls; // patterns of what the windows were asked, in order
    };
    // A refusal ends start-up with 0 on a first run but with 1 when a broken file was there, and
    // in the second case the load error is shown before the settings are asked for. The patterns
    // match just the stable part of each call, since the error text varies with the file.
    const Case cases[] = {
        {"a file that loads", kSysBin.constData(), true, false, -1, {}},
        {"first run, accepted", nullptr, true, true, -1, {QStringLiteral("^settings$")}},
        {"first run, refused", nullptr, true, false, 0, {QStringLiteral("^settings$")}},
        {"first run without windows", nullptr, false, false, 0, {}},
        {"a broken file, refused",
         "<omx3 title=\"\"/>",
         true,
         false,
         1,
         {QStringLiteral("^not loaded: .*roomIp"), QStringLiteral("^settings$")}},
        {"a broken file, accepted",
         "<omx3",
         true,
         true,
         -1,
         {QStringLiteral("^not loaded: .+"), QStringLiteral("^settings$")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so a "Sys.bin" stored by an accepted row cannot be found by
        // the next one.
        QTemporaryDir appDir;
        const QString path = appDir.filePath(QStringLiteral("Sys.bin"));
        if (c.file) {
            // The file object ends with this block, which flushes and closes it before the
            // controller reads the path.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        }
        // Clears the settings the fixture's core loaded; otherwise the check on SysConfig below
        // could pass on old values.
        SetSysConfig(nullptr);
        TLessonUiRecorder windows;
        if (c.accept) windows.settings = dialogOk;
        int exitCode = -1;
        try {
            // Made directly and not through the core, so that a row can pass no windows at all.
            // When the constructor returns, exitCode keeps its -1; when it throws, the catch
            // stores the code. The controller is gone before the checks, which look at what
            // outlives it: the file and the global settings.
            TDmMain controller(appDir.path() + u'/', c.withUi ? &windows : nullptr, nullptr);
        } catch (const TStartupAbort& e) {
            exitCode = e.exitCode;
        }
        EXPECT_EQ(exitCode, c.exitCode);
        // Fatal on a different count, because the loop below indexes both lists with the same i.
        ASSERT_EQ(windows.calls.size(), c.calls.size()) << windows.calls.join(u'|').toStdString();
        for (qsizetype i = 0; i < c.calls.size(); ++i)
            EXPECT_TRUE(QRegularExpression(c.calls[i]).match(windows.calls[i]).hasMatch())
                << windows.calls[i].toStdString();
        if (c.accept) {
            // Stored, and the run goes on with what a later start loads from it.
            const auto stored = TSysConfig::LoadFromFile(path);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->marginRight, -20);
            ASSERT_TRUE(SysConfig);
            EXPECT_EQ(SysConfig->marginRight, -20);
        } else if (!c.file) {
            EXPECT_FALSE(QFile::exists(path)) << "nothing written after a refusal";
        }
    }
    // The rows replaced the global settings, so the fixture's own are loaded back for the core
    // that TearDown still has to end.
    SetSysConfig(TSysConfig::LoadFromFile(dir.filePath(QStringLiteral("Sys.bin"))));
}

TEST_F(LessonControllerTest, EndLessonWithoutACourseStillStopsAndTellsTheShell) {
    TShellStandIn shell;
    {
        TModelLock lock;
        // The map may not exist yet. The applicant is put in so that the final check for an empty
        // map shows that EndLesson cleared it, even with no course open.
        if (!Applicants) Applicants = std::make_unique<TApplicantMap>();
        (*Applicants)[QStringLiteral("x1")] =
            std::make_unique<TStudent>(QStringLiteral("x1"), QString(), QString(), 0, QString());
    }
    dmMain->EndLesson();
    // No call carries "+course" and the "lesson" step is missing, as there are no lesson dialogs
    // to close. The shell is still told and the broadcast still stopped, but WM_LESSON_CHANGED is
    // not posted.
    EXPECT_EQ(ui.calls, (QStringList{QStringLiteral("marking"), QStringLiteral("requests")}));
    EXPECT_EQ(shell.notices, QStringList{QStringLiteral("5,0")});
    EXPECT_EQ(broadcastStops, 1);
    EXPECT_EQ(posts.Count(WM_LESSON_CHANGED), 0);
    EXPECT_FALSE(dmMain->IsBusy());
    EXPECT_FALSE(dmMain->IsLessonOpen());
    TModelLock lock;
    EXPECT_TRUE(Applicants->empty());
}

TEST_F(LessonControllerTest, EndLessonSavesFreesClosesTheDialogsAndPostsOnce) {
    Start();
    // Taken before the end, because freeing the course has to raise the generation above this
    // value.
    const quint64 generation = ModelGeneration();
    dmMain->EndLesson();
    // Every dialog step while the course they show is still there.
    EXPECT_EQ(ui.calls, (QStringList{QStringLiteral("marking +course"), QStringLiteral("requests +course"),
                                     QStringLiteral("lesson +course")}));
    EXPECT_FALSE(dmMain->IsLessonOpen());
    EXPECT_FALSE(dmMain->IsBusy());
    EXPECT_GT(ModelGeneration(), generation);
    {
        TModelLock lock;
        EXPECT_EQ(CurrentSubject, nullptr);
        EXPECT_EQ(CurrentLesson, nullptr);
    }
    EXPECT_EQ(posts.Count(WM_LESSON_CHANGED), 1);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/1/Lesson.xlsx")));
    EXPECT_NE(LessonCell(1, 1), QStringLiteral("<no row>"));
    // Once more, with nothing open: no second post, no lesson dialogs to close.
    ui.calls.clear();
    dmMain->EndLesson();
    EXPECT_EQ(posts.Count(WM_LESSON_CHANGED), 1);
    EXPECT_EQ(ui.calls, (QStringList{QStringLiteral("marking"), QStringLiteral("requests")}));
}

// The marking dialogs and the requests end while the devices are still connected; the
// lesson's other dialogs once the server has stopped, before the course goes.
TEST_F(LessonControllerTest, TheDialogsCloseInTheirPlaceAroundTheServersStop) {
    // Set before MakeCore and Start, so the server finds them whichever of the two reads them. The
    // TCP setting is 0, so the check below asks for any nonzero port and not for a fixed number.
    TScopedEnv discovery("OMX_PORT_9529", "0");
    TScopedEnv tcp("OMX_PORT_1234", "0");
    TScopedEnv broadcast("OMX_BROADCAST_ADDRESS", "127.0.0.1");
    MakeCore({.deviceServer = true});
    Start();
    // Without a running server the "+serving" marks below would mean nothing, so the test stops
    // here if there is none. The third call has lost the mark but kept "+course", which places it
    // between the server's stop and the freeing of the course.
    ASSERT_NE(core->Server()->TcpPort(), 0);
    dmMain->EndLesson();
    EXPECT_EQ(ui.calls,
              (QStringList{QStringLiteral("marking +course +serving"),
                           QStringLiteral("requests +course +serving"), QStringLiteral("lesson +course")}));
}

// Each row makes one step of EndLesson throw and then checks the same results. With "marking" the
// very first step fails, yet the server's port must be 0, the broadcast stopped once and the
// workbook saved; with the screen push a late step fails, and its message must come out just the
// same.
TEST_F(LessonControllerTest, AFailingStepDoesNotStopTheLaterOnesAndReachesTheCaller) {
    TScopedEnv discovery("OMX_PORT_9529", "0");
    TScopedEnv tcp("OMX_PORT_1234", "0");
    TScopedEnv broadcast("OMX_BROADCAST_ADDRESS", "127.0.0.1");
    struct Case {
        const char* what;
        const char* failingDialogs; // the dialog step that throws, else none
        bool failingPush;           // the screen push's stop throws
        const char* error;
    };
    const Case cases[] = {
        {"the first step, the marking dialogs", "marking", false, "marking"},
        {"the screen push's stop, the step before last", "", true, "push engine gone"},
    };
    int row = 0;
    for (const Case& c : cases) {
        // The row number goes into the name, giving course1 and course2, so a "Lesson.xlsx" saved
        // by the first row cannot satisfy the check of the second.
        SCOPED_TRACE(c.what);
        // A course of its own each time.
        folder = dir.filePath(QStringLiteral("course%1").arg(++row));
        ASSERT_TRUE(QDir().mkpath(folder));
        THostCoreOptions options{.deviceServer = true};
        if (c.failingPush)
            options.media.stopScreenPush = [] { throw std::runtime_error("push engine gone"); };
        MakeCore(std::move(options));
        ui.failing = QString::fromUtf8(c.failingDialogs);
        // Zeroed after MakeCore, since ending the core of the previous row may stop the broadcast
        // as well.
        broadcastStops = 0;
        Start();
        // ADD_FAILURE does not leave the test, so the checks after the try block still run and
        // show which steps were done even when nothing was thrown.
        try {
            dmMain->EndLesson();
            ADD_FAILURE() << "the failure did not reach the caller";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(core->Server()->TcpPort(), 0) << "the server stopped";
        EXPECT_EQ(broadcastStops, 1);
        EXPECT_FALSE(dmMain->IsBusy());
        EXPECT_FALSE(dmMain->IsLessonOpen());
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/1/Lesson.xlsx"))) << "the course was saved";
    }
}

TEST_F(LessonControllerTest, AFailedFinalSaveIsShownToTheTeacher) {
    Start();
    // A folder where the workbook was: the save's rename cannot replace it.
    const QString book = folder + QStringLiteral("/Subject.xlsx");
    ASSERT_TRUE(QFile::remove(book));
    ASSERT_TRUE(QDir().mkdir(book));
    dmMain->EndLesson();
    EXPECT_FALSE(dmMain->IsLessonOpen());
    // Once the course is freed: the teacher's answer is not waited for.
    ASSERT_FALSE(ui.calls.isEmpty());
    // The last entry is compared because the dialog steps are recorded before it; the message has
    // to name the path that could not be written.
    EXPECT_EQ(ui.calls.last(), QStringLiteral("save failed: ") + book);
}

TEST_F(LessonControllerTest, OneSecondSignInPerLesson) {
    Start();
    dmMain->StartSecondSignIn();
    // Kept from the first call so that the second can be shown to change nothing: the time stays
    // the same and the post count stays at 1.
    TDateTime first = 0;
    {
        TModelLock lock;
        first = CurrentLesson->secondSignTime;
    }
    EXPECT_NE(first, 0);
    dmMain->StartSecondSignIn();
    EXPECT_EQ(posts.Count(WM_SECOND_SIGNIN), 1);
    TModelLock lock;
    EXPECT_EQ(CurrentLesson->secondSignTime, first);
}

TEST_F(LessonControllerTest, EndActWithoutACourseScoresOnly) {
    // The activity belongs to no lesson and lives on the stack, so its start time is set by hand.
    // EndAct must leave the end time unset and the status active, and post nothing.
    TAct act(nullptr, 0, 1,
             TActSpec{.contentType = omx3::OPTION_QUESTION,
                      .name = QStringLiteral("q"),
                      .score = 5,
                      .optionCount = 4,
                      .correctFlags = QStringLiteral("0100")});
    act.startTime = Now();
    dmMain->EndAct(&act);
    EXPECT_FALSE(IsTimeSet(act.endTime));
    EXPECT_EQ(act.GetStatus(), omx3::AS_ACTIVE);
    EXPECT_EQ(posts.Count(WM_ACT_ENDED), 0);
}

TEST_F(LessonControllerTest, EndActWithACourseFinishesSavesAndPosts) {
    Start();
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("q"),
                       .score = 5,
                       .optionCount = 4,
                       .correctFlags = QStringLiteral("0100")});
    // A borrowed pointer to the activity just created, which is the last in the list; the lesson
    // goes on owning it. The lock is released before EndAct is called.
    TAct* act = nullptr;
    {
        TModelLock lock;
        act = CurrentLesson->acts.back().get();
    }
    dmMain->EndAct(act);
    EXPECT_EQ(act->GetStatus(), omx3::AS_CLOSED);
    EXPECT_EQ(posts.Count(WM_ACT_ENDED), 1);
}

TEST_F(LessonControllerTest, ScoresAddUpAndAreSaved) {
    dmMain->AddScore(nullptr, 3); // no course: nothing happens, not even a look at the student
    Start();
    // s1 goes 3 + 3 = 6 and then 6 + 2 = 8, while s2, who never signed in, goes from 0 to -1.
    // Column 6 of the sheet holds this lesson score, so the saved cells are compared with the same
    // sums.
    TStudent* s1 = RosterStudent(1);
    RosterStudent(1)->SignIn();
    dmMain->AddScore(s1, 3);
    dmMain->AddScore(s1, 3);
    EXPECT_EQ(s1->lessonScore, 6);
    EXPECT_EQ(LessonCell(1, 6), QStringLiteral("6"));
    dmMain->AddScores({{s1, 2}, {RosterStudent(2), -1}}, 1, 0);
    EXPECT_EQ(s1->lessonScore, 8);
    EXPECT_EQ(RosterStudent(2)->lessonScore, -1);
    EXPECT_EQ(LessonCell(2, 6), QStringLiteral("-1"));
    // An empty list still writes the workbook.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Subject.xlsx")));
    dmMain->AddScores({}, 2, 0);
    WaitForWrites();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Subject.xlsx")));
}

TEST_F(LessonControllerTest, CreatedAndReadyActivitiesShareOneSequence) {
    Start();
    dmMain->CreateAct(
        {.contentType = omx3::DATA, .name = QStringLiteral("讲义"), .text = QStringLiteral("t")});
    std::unique_ptr<TAct> ready;
    {
        TModelLock lock;
        // Built outside the controller, so PushAct has to give it its number. It takes the middle
        // place between two created activities; separate counters would show up as a duplicate or
        // a gap in 1, 2, 3.
        ready = std::make_unique<TAct>(CurrentLesson, 0, 0,
                                       TActSpec{.contentType = omx3::REPLY_QUESTION,
                                                .name = QStringLiteral("r"),
                                                .score = 1,
                                                .replyType = 1});
    }
    dmMain->PushAct(std::move(ready), 0, nullptr, 0, 0);
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("q"),
                       .score = 5,
                       .optionCount = 4,
                       .correctFlags = QStringLiteral("0100")});
    TModelLock lock;
    std::vector<qint32> numbers;
    for (const auto& act : CurrentLesson->acts)
        numbers.push_back(act->seq);
    // Sorted because the test is about the numbers and not about their order in the list.
    // lastActIdx counts from 0 and starts at -1, so three activities leave it at 2.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<qint32>{1, 2, 3}));
    EXPECT_EQ(CurrentLesson->lastActIdx, 2);
}

namespace {

// A flat copy of what the push test compares, so that one table can hold materials, choice
// questions and open questions. Fields a kind does not have stay 0 or empty.
struct TCreated {
    qint32 contentType;
    qint32 status;
    qint32 storage; // of the content's resource
    QString name;
    qint32 limitPrior;
    qint32 limitTime;
    QString corrects; // of a choice question
    qint32 optionNum;
};

TCreated Describe(const TAct& act) {
    TCreated d{act.content->contentType, act.GetStatus(), 0,  act.content->name,
               act.limitPrior,           act.limitTime,   {}, 0};
    // The two casts do not exclude each other: a choice question is expected with storage 25001 as
    // well as with its flags and option count.
    if (const auto* data = dynamic_cast<const TDataContent*>(act.content.get()); data && data->dataResource)
        d.storage = data->dataResource->storageType;
    if (const auto* option = dynamic_cast<const TOptionQuestionContent*>(act.content.get())) {
        d.corrects = option->corrects;
        d.optionNum = option->optionNum;
    }
    return d;
}

} // namespace

TEST_F(LessonControllerTest, ThePushDialogsThreeKindsOfActivity) {
    Start();
    const QString unicodeName = QStringLiteral("第一章 𠀀 ∑ 😀");
    struct Case {
        const char* what;
        std::function<void()> push;
        TCreated expected;
    };
    QTemporaryDir files;
    // The file is never written, so the row expects the material to be made from the path alone.
    const QString file = files.filePath(QStringLiteral("a.pdf"));
    // Text and questions are stored under 25001, the file under 25000. Materials are closed as
    // soon as they are pushed, questions stay active. The flags are kept as given: "1" for four
    // options comes back as "1", neither padded nor refused.
    const Case cases[] = {
        {"a text-only material, closed at once",
         [&] {
             dmMain->CreateAct({.contentType = omx3::DATA, .name = unicodeName, .text = QStringLiteral("t")});
         },
         {omx3::DATA, omx3::AS_CLOSED, 25001, unicodeName, 0, 0, {}, 0}},
        {"a file material",
         [&] {
             dmMain->CreateAct(
                 {.contentType = omx3::DATA, .name = QStringLiteral("f"), .mimeType = 3, .file = file});
         },
         {omx3::DATA, omx3::AS_CLOSED, 25000, QStringLiteral("f"), 0, 0, {}, 0}},
        {"a choice question keeps its flags and limits unchecked",
         [&] {
             dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                                .groupMode = 1,
                                .name = QStringLiteral("q"),
                                .limitPrior = 2,
                                .limitTime = 60,
                                .score = 5,
                                .optionCount = 4,
                                .multiple = true,
                                .correctFlags = QStringLiteral("0100")});
         },
         {omx3::OPTION_QUESTION, omx3::AS_ACTIVE, 25001, QStringLiteral("q"), 2, 60, QStringLiteral("0100"),
          4}},
        {"flags of another length pass too",
         [&] {
             dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                                .name = QStringLiteral("q2"),
                                .score = 5,
                                .optionCount = 4,
                                .correctFlags = QStringLiteral("1")});
         },
         {omx3::OPTION_QUESTION, omx3::AS_ACTIVE, 25001, QStringLiteral("q2"), 0, 0, QStringLiteral("1"), 4}},
        {"an open question always has limitPrior 0",
         [&] {
             dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                                .name = unicodeName,
                                .limitTime = 30,
                                .score = 5,
                                .replyType = 1});
         },
         {omx3::REPLY_QUESTION, omx3::AS_ACTIVE, 25001, unicodeName, 0, 30, {}, 0}},
    };
    qint32 number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.push();
        ++number;
        TModelLock lock;
        // Makes sure that back() is this row's activity. Closed ones stay in the list, so the
        // size, like seq, grows by one for each row, up to 5.
        ASSERT_EQ(CurrentLesson->acts.size(), std::size_t(number));
        const TAct& act = *CurrentLesson->acts.back();
        EXPECT_EQ(act.seq, number);
        const TCreated got = Describe(act);
        EXPECT_EQ(got.contentType, c.expected.contentType);
        EXPECT_EQ(got.status, c.expected.status);
        EXPECT_EQ(got.storage, c.expected.storage);
        EXPECT_EQ(got.name, c.expected.name);
        EXPECT_EQ(got.limitPrior, c.expected.limitPrior);
        EXPECT_EQ(got.limitTime, c.expected.limitTime);
        EXPECT_EQ(got.corrects, c.expected.corrects);
        EXPECT_EQ(got.optionNum, c.expected.optionNum);
    }
    // Both workbooks were written after the pushes.
    WaitForWrites();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/1/Lesson.xlsx")));
}

TEST_F(LessonControllerTest, WithoutACurrentCourseNothingIsCreatedPushedOrWritten) {
    // The variable has to stay until the end of the test, because CurrentLesson points into this
    // course and is read again below.
    auto course = MakeCourse(folder, 1); // its lesson is current, the course is not
    dmMain->CreateAct({.contentType = omx3::DATA, .name = QStringLiteral("f")});
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("q"),
                       .score = 5,
                       .optionCount = 4,
                       .correctFlags = QStringLiteral("0100")});
    dmMain->CreateAct(
        {.contentType = omx3::REPLY_QUESTION, .name = QStringLiteral("r"), .score = 5, .replyType = 1});
    dmMain->StartSecondSignIn();
    TModelLock lock;
    EXPECT_TRUE(CurrentLesson->acts.empty());
    EXPECT_EQ(CurrentLesson->lastActIdx, -1);
    EXPECT_FALSE(CurrentLesson->IsSecondSignInStarted());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/1/Lesson.xlsx")));
    EXPECT_EQ(posts.Count(WM_SECOND_SIGNIN), 0);
}

TEST_F(LessonControllerTest, MirroringSendersFromSeveralThreads) {
    Start(2);
    {
        TModelLock lock;
        ClearTeamScreens();
        auto connected = std::make_unique<TTeamScreen>();
        connected->peerIp = QStringLiteral("10.0.0.3");
        // The connection reports the IPv4-mapped form of the plain address in peerIp, and the rows
        // ask in both forms, so a comparison of the texts alone would not do. The same goes for
        // s2, stored as "fe80::1" and asked for as "FE80:0:0:0:0:0:0:1".
        connected->connection = std::make_shared<TFixedConnection>(QStringLiteral("::ffff:10.0.0.3"));
        TeamScreens[3] = std::move(connected);
        auto gone = std::make_unique<TTeamScreen>();
        gone->peerIp = QStringLiteral("10.0.0.4");
        TeamScreens[4] = std::move(gone);
        CurrentTeacher->peerIp = QStringLiteral("10.0.0.9");
        Students->at(QStringLiteral("s1"))->peerIp = QStringLiteral("::ffff:10.0.0.21");
        Students->at(QStringLiteral("s2"))->peerIp = QStringLiteral("fe80::1");
    }
    struct Case {
        bool airplay; // the switch the row is asked under
        const char* address;
        bool allowed;
        const char* name;
    };
    const Case cases[] = {
        {false, "10.0.0.3", true, "第 3 组"},
        {false, "::ffff:10.0.0.3", true, "第 3 组"},
        {false, "10.0.0.4", true, ""}, // a group screen that left: allowed, no caption
        {false, "10.0.0.9", true, ""}, // the teacher's handheld
        {false, "10.0.0.21", false, "学生1"},
        {false, "10.0.0.99", false, ""},
        {true, "10.0.0.3", true, "第 3 组"},
        {true, "10.0.0.9", true, ""},
        {true, "10.0.0.21", true, "学生1"},
        {true, "::ffff:10.0.0.21", true, "学生1"},
        {true, "FE80:0:0:0:0:0:0:1", true, "学生2"},
        {true, "10.0.0.99", false, ""},
        {true, "", false, ""},
        {true, "not an address", false, ""},
    };
    for (const bool airplay : {false, true}) {
        // Written while no asking thread runs: the threads of the round before were joined, and
        // those of this round start afterwards.
        SysConfig->airplay = airplay;
        // The threads count mismatches here and the test checks the total once after the joins,
        // which gives one message per switch setting. With the switch off that covers 4 threads x
        // 100 rounds x 6 rows, two questions each, or 4800 answers.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int round = 0; round < 100; ++round)
                    for (const Case& c : cases) {
                        if (c.airplay != airplay) continue;
                        const QString address = QString::fromUtf8(c.address);
                        if (DmMain->IsMirrorSenderAllowed(address) != c.allowed) ++wrong;
                        if (DmMain->GetMirrorSenderName(address) != QString::fromUtf8(c.name)) ++wrong;
                    }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(wrong.load(), 0) << "airplay " << airplay;
    }
    // Without a lesson only the group screens are known, and only a connected one is named.
    dmMain->EndLesson();
    EXPECT_TRUE(DmMain->IsMirrorSenderAllowed(QStringLiteral("10.0.0.4")));
    EXPECT_EQ(DmMain->GetMirrorSenderName(QStringLiteral("10.0.0.3")), QStringLiteral("第 3 组"));
    // The switch is still on from the last round, so the student below is refused because the
    // lesson has ended and not because of the setting.
    EXPECT_FALSE(DmMain->IsMirrorSenderAllowed(QStringLiteral("10.0.0.9")));
    EXPECT_FALSE(DmMain->IsMirrorSenderAllowed(QStringLiteral("10.0.0.21")));
    EXPECT_EQ(DmMain->GetMirrorSenderName(QStringLiteral("10.0.0.21")), QString());
    SysConfig->airplay = false;
    TModelLock lock;
    ClearTeamScreens();
}

TEST_F(LessonControllerTest, TheGroupScreenServersStartAsksTheControllerAboutSenders) {
    // The supervisor idles: no group screen is pushed to here.
    TTeamScreenServices idle;
    idle.Serving = [] { return false; };
    // The new core comes before Start, since MakeCore ends the old core and whatever lesson it had
    // open.
    MakeCore({.teamServer = true, .teamScreens = idle});
    Start(2);
    {
        TModelLock lock;
        CurrentTeacher->peerIp = QStringLiteral("127.0.0.5");
        Students->at(QStringLiteral("s1"))->peerIp = QStringLiteral("127.0.0.3");
    }
    TDmTeamServer& server = *core->TeamServer();
    TMirrorReceiverEngine engine;
    MirrorReceiver& receiver = engine.Receiver();
    // 5120 x 2880 scaled by 3/4 is exactly 3840 x 2160, so both limits are reached together and
    // the shape of the picture is kept.
    const TMirrorHost mirror = core->MirrorHost(&engine, 5120, 2880); // capped at 3840 x 2160
    ASSERT_NO_THROW(server.Start(mirror));
    // Declared after engine and therefore run before it is destroyed, also when a failed ASSERT
    // leaves the test early.
    const auto stop = qScopeGuard([&receiver] { receiver.Shutdown(); });
    VideoScreen* r = receiver.Screen();
    ASSERT_TRUE(r && r->FDisplayUp) << receiver.StartProblems().join(u';').toStdString();
    EXPECT_EQ(receiver.Settings().name, "ZELKO_MAIN");
    EXPECT_EQ(r->FMaxWidth, 3840);
    EXPECT_EQ(r->FMaxHeight, 2160);

    // Asks the receiver's handler directly whether it lets in a sender from 127.0.0.last, with no
    // socket and no connection object.
    auto opens = [&receiver](uint8_t last) {
        const uint8_t address[4] = {127, 0, 0, last};
        return receiver.Handlers()->OnConnOpening(nullptr, address);
    };
    struct Case {
        bool airplay;
        uint8_t last;
        bool admitted;
    };
    // Address 3 is the student and follows the switch, 5 is the teacher and gets in either way, 9
    // is unknown and is refused either way.
    for (const Case& c : {Case{false, 3, false}, Case{false, 5, true}, Case{false, 9, false},
                          Case{true, 3, true}, Case{true, 5, true}, Case{true, 9, false}}) {
        SysConfig->airplay = c.airplay;
        EXPECT_EQ(opens(c.last), c.admitted) << "127.0.0." << int(c.last) << " airplay " << c.airplay;
    }
    // The student mirrors under his name while the switch is on; once it is off his new
    // connections are refused.
    SysConfig->airplay = true;
    AirplayConnection student;
    student.FRemoteAddr = {127, 0, 0, 3};
    receiver.Handlers()->OnMirrorCodec(&student, {}, PayloadKind::Avcc);
    {
        // The receiver's channel map is read under its own lock. Its key is the sender's address
        // as text, and the caption is the student's name that the controller gave.
        std::lock_guard guard(r->FLock);
        ASSERT_EQ(r->FChannels.count(QStringLiteral("127.0.0.3")), 1u);
        EXPECT_EQ(r->FChannels.at(QStringLiteral("127.0.0.3"))->FCaption, QStringLiteral("学生1"));
    }
    SysConfig->airplay = false;
    EXPECT_FALSE(opens(3));
    // The receiver was handed the address of this local object, so it is told of the loss before
    // the object goes out of scope, which happens before the guard's Shutdown.
    receiver.Handlers()->OnConnLost(&student);
    // A second start (the lesson begin's) finds it running and changes nothing.
    server.Start(mirror);
    EXPECT_EQ(receiver.Screen(), r);
}
