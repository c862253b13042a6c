// The push dialog driven by a Python handheld (window 11) and read in its window-state
// report, and a picture pushed from the dialog reaching a Python device.
#include "PushFixture.h"

#include "HandheldPeer.h"
#include "TTeacher.h"
#include "TWinStatState.h"
#include "forms/push/TEditerForm.h"
#include "forms/tools/TLessonForm.h"
#include "remote/WinOpt.h"

namespace {

// One handheld connection is shared by a test's helpers: Answer sends an operation on a window and
// waits for the work it leaves behind, Code reduces that to the result code, and Report reads the
// window state back. Operations pass through the winOpt hook set in Wire, where a test can slip in
// a step through afterSwitch.
class PushRemoteTest : public TPushTest {
protected:
    void SetUp() override {
        TPushTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would go on to use a server that may not have come up.
        if (HasFatalFailure()) return;
        ReplaceCurrentTeacher(
            std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));
        handheld = std::make_unique<THandheld>(server->TcpPort());
        // A failed login is fatal here: GoogleTest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(handheld->LogIn());
    }
    // The handheld's operations as the program runs them, with a step after each.
    void Wire(THostCoreOptions& wiring) override {
        // The base wiring comes first, so that the winOpt assigned below is the one that stays.
        TPushTest::Wire(wiring);
        wiring.winOpt = [this](const TUserBase* user, const omx3::StartOptReq& request,
                               omx3::StartOptRes& answer, std::vector<TPushTaskPtr>& reports) {
            RunWinOpt(user, request, answer, reports);
            // The exchange empties afterSwitch before the old function is called, so the step runs
            // for one operation and a later request does not repeat it. It runs once RunWinOpt has
            // filled the answer, but while the actions it deferred are still waiting.
            if (afterSwitch) std::exchange(afterSwitch, nullptr)();
        };
    }
    void TearDown() override {
        // Deferred actions are run out while the server, the dialog and the handheld still exist;
        // one left over would otherwise run during or after the teardown.
        ProcessUntil([] { return DeferredActionsPending() == 0; });
        // The handheld is a client of the server's port, so its connection goes before the base
        // class takes its part down.
        handheld.reset();
        TPushTest::TearDown();
        WinStatState.Reset();
    }

    // Sends one operation and returns the whole answer. An empty actOpt is left out of the request
    // altogether, so {} tests a request without the field, not one with an empty object. The wait
    // for the deferred actions comes after the answer, so a caller can check at once what the
    // operation did, such as a new activity.
    QJsonObject Answer(qint32 fun, const QJsonObject& actOpt = {}, qint32 win = 11, qint32 opt = 0) {
        QJsonObject fields;
        if (!actOpt.isEmpty()) fields[QStringLiteral("actOpt")] = actOpt;
        const QJsonObject answer = handheld->Ask(StartOpt(win, fun, opt, fields));
        EXPECT_TRUE(ProcessUntil([] { return DeferredActionsPending() == 0; }));
        return answer;
    }
    // The fallback -99 keeps an answer with a missing or non-numeric code from being read as 0,
    // which stands for success.
    qint32 Code(qint32 fun, const QJsonObject& actOpt = {}, qint32 win = 11, qint32 opt = 0) {
        return Answer(fun, actOpt, win, opt)[QStringLiteral("code")].toInt(-99);
    }
    // An answer without winStat gives an empty object, in which a number then reads as 0 and
    // matches none of the window types expected here.
    QJsonObject Report() { return handheld->Ask(GetWinStat())[QStringLiteral("winStat")].toObject(); }

    std::unique_ptr<THandheld> handheld;
    // A step for the next operation, set by a test just before its request and emptied by the hook
    // when it is used.
    std::function<void()> afterSwitch;
};

TEST_F(PushRemoteTest, TheHandheldOpensAndClosesTheDialog) {
    // For fun 0 the last argument decides: 1 opens the window, 0 closes it. The same pair is used
    // for the editor (15) and the viewer (14) further down, there only to close.
    EXPECT_EQ(Code(0, {}, 11, 1), 0);
    ASSERT_TRUE(ProcessUntil([] { return Push() && Push()->isVisible() && Settled(Push()); }));
    EXPECT_EQ(Code(0, {}, 11, 0), 0);
    EXPECT_TRUE(ProcessUntil([] { return PushForm.isNull(); }));
    // Another dialog is open: it comes to the front instead.
    auto* other = new TLessonForm();
    other->show();
    EXPECT_EQ(Code(0, {}, 11, 1), -1);
    EXPECT_TRUE(PushForm.isNull());
    // Without a dialog every other operation is refused.
    delete other;
    // The same request is answered with 0 while the dialog is open, as the table in
    // SelectingPreviewingAndTheAnswerView shows, so the -1 here comes from the missing dialog.
    EXPECT_EQ(Code(2), -1);
}

TEST_F(PushRemoteTest, TheReportListsTheActivitiesAndTheOneShown) {
    const qint32 first = PushMaterial();
    const qint32 second = PushChoice();
    // The choice is ended before the open question is pushed, which leaves the last activity as
    // the one still running.
    End(second);
    PushReply(); // running: the dialog opens on it
    TPushForm* form = Open();
    // Rows count from 0 and the reported seq from 1: row 1 must come back as seq 2.
    Select(form, 1);
    QJsonObject stat = Report();
    EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 11);
    QJsonObject win = stat[QStringLiteral("PushWin")].toObject();
    EXPECT_EQ(win[QStringLiteral("seq")].toInt(), 2);
    EXPECT_EQ(win[QStringLiteral("listType")].toInt(), 2);
    const QJsonArray contents = win[QStringLiteral("contents")].toArray();
    ASSERT_EQ(contents.size(), 3);
    // In push order: the material and the ended choice report state 2, the running open question
    // state 1.
    const struct {
        const char* type;
        const char* name;
        int state;
    } expected[] = {{"DATA", "Doc", 2}, {"OPTION_QUESTION", "Quiz", 2}, {"REPLY_QUESTION", "Open", 1}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject entry = contents[i].toObject();
        EXPECT_EQ(entry[QStringLiteral("contentType")].toString(), QLatin1String(expected[i].type)) << i;
        EXPECT_EQ(entry[QStringLiteral("contentName")].toString(), QLatin1String(expected[i].name)) << i;
        // The seq inside an entry is the activity's own number, unlike the window's seq above,
        // which is a position in the list. The three were pushed one after another, so their
        // numbers are first, first + 1 and first + 2.
        EXPECT_EQ(entry[QStringLiteral("seq")].toInt(), first + i) << i;
        EXPECT_EQ(entry[QStringLiteral("state")].toInt(), expected[i].state) << i;
        // Fails if either field is present.
        EXPECT_FALSE(entry.contains(QStringLiteral("subs")) || entry.contains(QStringLiteral("actId")));
    }
    // Back on the new content: no seq.
    EXPECT_EQ(Code(3), -1) << "opened on a running activity: no new content offered";
    // The handheld was just refused the way to the new content, so the test calls the dialog's own
    // method to get there.
    form->ShowNewContent();
    win = Report()[QStringLiteral("PushWin")].toObject();
    EXPECT_FALSE(win.contains(QStringLiteral("seq")));
    // The editor, then the viewer, are named while they exist.
    form->ContentFrameEditImgClick();
    EXPECT_EQ(Report()[QStringLiteral("winType")].toInt(), 15);
    EXPECT_EQ(Code(0, {}, 15, 0), 0);
    EXPECT_TRUE(ProcessUntil([] { return EditerForm.isNull(); }));
    EXPECT_EQ(Report()[QStringLiteral("winType")].toInt(), 11);
    // The picture becomes the pending content first, and ShowNewContent then takes it up; without
    // that second step the viewer would open on what the dialog showed before.
    PushSettings.PendingContent = WritePicture(QStringLiteral("v.jpg"), "JPG");
    form->ShowNewContent();
    form->ContentFramePreviewImgClick();
    ASSERT_FALSE(ImgForm.isNull());
    EXPECT_EQ(Report()[QStringLiteral("winType")].toInt(), 14);
    EXPECT_EQ(Code(0, {}, 14, 0), 0);
    EXPECT_TRUE(ProcessUntil([] { return ImgForm.isNull(); }));
    EXPECT_EQ(Report()[QStringLiteral("winType")].toInt(), 11);
    // Gone: the report no longer names it, before the main window hears of it.
    delete form;
    // There is no event processing between the delete and this check, so the window state must be
    // updated by the destruction itself and not by a queued signal.
    EXPECT_FALSE(WinStatState.IsOpen(11));
}

// The operations that only look, select or refuse.
TEST_F(PushRemoteTest, SelectingPreviewingAndTheAnswerView) {
    PushMaterial();
    End(PushChoice());
    TPushForm* form = Open();
    struct TCase {
        qint32 fun;
        QJsonObject opt;
        qint32 code;
        int shownPosition; // afterwards; -1 the new content
    };
    // The cases run in order on one dialog, and each starts from what the one before it left. For
    // fun 2 the seq is a position from 1: with two activities, 1 selects row 0 and 2 selects row
    // 1, while 0, 3 or no seq at all fall back to the new content and still answer 0. Moving a
    // case can change its expected result: fun 3 shows its effect only because the line before it
    // left row 0 selected.
    const TCase cases[] = {
        {7, {}, -1, -1},
        {6, {}, 0, -1},
        {8, {}, -1, -1}, // no answer line on the new content
        {2, {{QStringLiteral("seq"), 0}}, 0, -1},
        {2, {{QStringLiteral("seq"), 3}}, 0, -1},
        {2, {}, 0, -1},
        {2, {{QStringLiteral("seq"), 1}}, 0, 0},
        {9, {{QStringLiteral("seq"), 1}}, 0, 0},
        {10, {{QStringLiteral("seq"), 1}}, 0, 0},
        {3, {}, 0, -1}, // back to the new content
        {2, {{QStringLiteral("seq"), 2}}, 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fun) + " " + QJsonDocument(c.opt).toJson().toStdString());
        EXPECT_EQ(Code(c.fun, c.opt), c.code);
        // A null SelectedItem is how the dialog marks the new content, so position -1 maps to
        // nullptr and not to a row.
        EXPECT_EQ(form->SelectedItem, c.shownPosition < 0 ? nullptr : form->RowAt(c.shownPosition));
    }
    // fun 1 twice on the material's text: the editor opens read-only, then closes.
    Select(form, 0);
    // The text may arrive after the selection, and fun 1 needs it on display before the editor can
    // open on it.
    ASSERT_TRUE(ProcessUntil([form] { return form->ContentFrame->GetText() == QStringLiteral("资料"); }));
    EXPECT_EQ(Code(1), 0);
    EXPECT_FALSE(EditerForm.isNull());
    // The second identical request closes what the first one opened.
    EXPECT_EQ(Code(1), 0);
    EXPECT_TRUE(ProcessUntil([] { return EditerForm.isNull(); }));
    // The ended question's answers.
    Select(form, 1);
    EXPECT_EQ(Code(8), 0);
    // The answer view takes the dialog's place, so both conditions must hold together before the
    // test goes on.
    EXPECT_TRUE(ProcessUntil([] { return PushForm.isNull() && !AnswerForm.isNull(); }));
}

// Presets and pushes of the new content from the handheld's settings.
TEST_F(PushRemoteTest, TheHandheldPresetsAndPushesTheNewContent) {
    // The preset function looks at the dialog after the handheld's settings are applied and before
    // the push; the pushed function looks at the lesson afterwards. Either may be empty and is
    // tested before it is called.
    struct TCase {
        const char* name;
        qint32 fun;
        QJsonObject opt;
        const char* tab;
        std::function<void(TPushForm*)> preset;
        qint32 contentType;
        std::function<void()> pushed;
    };
    // The score separates a question from a questionnaire. With allowMult 1, score 5 leads to the
    // multiple choice tab, while score 0 leads to the questionnaire tab with its box for several
    // answers checked. Without allowMult, score 2 leads to the single choice tab.
    const TCase cases[] = {
        {"multiple choice with the handheld's answer",
         5,
         {{QStringLiteral("contentType"), omx3::OPTION_QUESTION},
          {QStringLiteral("allowMult"), 1},
          {QStringLiteral("score"), 5},
          {QStringLiteral("optionNum"), 4},
          {QStringLiteral("corrects"), QStringLiteral("0110")},
          {QStringLiteral("limitTime"), 40},
          {QStringLiteral("responder"), 2}},
         "OptionMultiItem",
         [](TPushForm* f) {
             EXPECT_EQ(f->OptionNumBox->value(), 4);
             EXPECT_TRUE(f->LimitTimeCBox->isChecked());
             EXPECT_EQ(f->LimitTimeSBox->value(), 40);
             EXPECT_EQ(f->PriorNumBar->value(), 2);
         },
         omx3::OPTION_QUESTION,
         [] {
             // The lesson is read under the model lock, here and in the other checks, and the lock
             // ends with the small block that needs it. The cast relies on the content type, which
             // the loop compares before it calls this function.
             TModelLock lock;
             const auto* q =
                 static_cast<const TOptionQuestionContent*>(CurrentLesson->acts.back()->content.get());
             EXPECT_TRUE(q->isMult);
             EXPECT_EQ(q->corrects, QStringLiteral("0110"));
             EXPECT_EQ(CurrentLesson->acts.back()->limitTime, 40);
         }},
        {"score 0: a questionnaire with several answers",
         5,
         {{QStringLiteral("contentType"), omx3::OPTION_QUESTION},
          {QStringLiteral("allowMult"), 1},
          {QStringLiteral("score"), 0},
          {QStringLiteral("optionNum"), 5}},
         "QsnSingleItem",
         [](TPushForm* f) { EXPECT_TRUE(f->QsnMultiCbox->isChecked()); },
         omx3::OPTION_QUESTION,
         [] {
             TModelLock lock;
             const auto* q =
                 static_cast<const TOptionQuestionContent*>(CurrentLesson->acts.back()->content.get());
             EXPECT_EQ(q->score, 0);
             EXPECT_EQ(q->optionNum, 5);
         }},
        {"open question in text",
         4,
         {{QStringLiteral("contentType"), omx3::REPLY_QUESTION},
          {QStringLiteral("replyType"), 1},
          {QStringLiteral("score"), 3}},
         "ReplyItem",
         [](TPushForm* f) {
             EXPECT_TRUE(f->ReplyTypeRbtn1->isChecked());
             EXPECT_FALSE(f->ReplyTypeRbtn2->isChecked());
         },
         omx3::REPLY_QUESTION,
         {}},
        {"single choice without flags",
         4,
         {{QStringLiteral("contentType"), omx3::OPTION_QUESTION},
          {QStringLiteral("score"), 2},
          {QStringLiteral("optionNum"), 3}},
         "OptionSingleItem",
         {},
         omx3::OPTION_QUESTION,
         [] {
             TModelLock lock;
             const auto* q =
                 static_cast<const TOptionQuestionContent*>(CurrentLesson->acts.back()->content.get());
             // The request carried no corrects, so the stored question must not claim a correct
             // answer.
             EXPECT_FALSE(q->HasCorrect());
         }},
        {"material", 4, {{QStringLiteral("contentType"), omx3::DATA}}, "NoneItem", {}, omx3::DATA, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPushForm* form = Open();
        const int before = ActCount();
        // Looked at between the answer and the deferred push.
        afterSwitch = [&c] {
            TPushForm* f = Push();
            // A fatal failure inside this function leaves only the function; the loop itself goes
            // on to the checks below.
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->WaitTab->ActiveTab()->objectName(), QLatin1String(c.tab));
            if (c.preset) c.preset(f);
        };
        EXPECT_EQ(Code(c.fun, c.opt), 0);
        // Code has already waited for the deferred push, so the count can be compared at once. It
        // is fatal because the checks below read the newest activity and would otherwise look at
        // an older one.
        ASSERT_EQ(ActCount(), before + 1);
        {
            TModelLock lock;
            EXPECT_EQ(CurrentLesson->acts.back()->content->contentType, c.contentType);
        }
        if (c.pushed) c.pushed();
        EXPECT_TRUE(ProcessUntil([] { return PushForm.isNull(); })) << "pushed: the dialog goes";
        (void)form;
        CloseAll();
        // A dialog opened while an activity runs would show that activity instead of the new
        // content, so the next case needs this one ended.
        EndRunning();
    }
}

// Ending the shown question from the handheld: its correct answer comes along.
TEST_F(PushRemoteTest, TheHandheldEndsAQuestionWithItsCorrectAnswer) {
    // Score 5, four options, several answers allowed; the refusals below report the last two back
    // as optionCnt 4 and isMult 1.
    const qint32 n = PushChoice(5, 4, true);
    TPushForm* form = Open();
    // Flags that mark nothing.
    for (const QString& flags : {QStringLiteral("0000"), QStringLiteral("2222"), QStringLiteral("")}) {
        const QJsonObject answer = Answer(5, {{QStringLiteral("corrects"), flags}});
        EXPECT_EQ(answer[QStringLiteral("code")].toInt(), -6) << flags.toStdString();
        EXPECT_EQ(answer[QStringLiteral("isMult")].toInt(), 1);
        EXPECT_EQ(answer[QStringLiteral("optionCnt")].toInt(), 4);
        EXPECT_EQ(Status(n), omx3::AS_ACTIVE);
    }
    EXPECT_EQ(Code(4), -6) << "no flags";
    // Two flags for four options are enough: the 1 in second place marks option two, and the
    // string is kept at its length of two instead of being filled up to four.
    EXPECT_EQ(Code(5, {{QStringLiteral("corrects"), QStringLiteral("01")}}), 0);
    EXPECT_EQ(Status(n), omx3::AS_CLOSED);
    {
        TModelLock lock;
        EXPECT_EQ(static_cast<const TOptionQuestionContent*>(Act(n)->content.get())->corrects,
                  QStringLiteral("01"))
            << "stored as given";
    }
    // Ended: answered, never ended twice.
    EXPECT_EQ(Code(5, {{QStringLiteral("corrects"), QStringLiteral("01")}}), 0);
    EXPECT_TRUE(form->RunBtn->isHidden() || !form->RunBtn->isEnabled());
    delete form;
}

// The teacher changes the tab between the handheld's answer and its push: the push follows
// the dialog as it is then, checked again.
TEST_F(PushRemoteTest, TheDeferredPushChecksTheDialogAgain) {
    TPushForm* form = Open();
    // Runs after the operation was accepted as an option question and before its push, as a
    // teacher's click in that gap would.
    afterSwitch = [] { Push()->WaitTab->SetActiveTab(Push()->NoneItem); };
    // The 0 was decided before the tab changed, so it says nothing about what is finally pushed;
    // the content type and the remembered kind below do.
    EXPECT_EQ(Code(4, {{QStringLiteral("contentType"), omx3::OPTION_QUESTION},
                       {QStringLiteral("score"), 0},
                       {QStringLiteral("optionNum"), 3}}),
              0);
    {
        TModelLock lock;
        // Fatal, because back() on an empty list is undefined.
        ASSERT_FALSE(CurrentLesson->acts.empty());
        EXPECT_EQ(CurrentLesson->acts.back()->content->contentType, omx3::DATA);
    }
    EXPECT_EQ(qint32(PushSettings.LastActKind), 0);
    EXPECT_TRUE(ProcessUntil([] { return PushForm.isNull(); }));
    (void)form;
}

// A picture pushed from the dialog as a single choice: the device receives the activity,
// asks for it and gets the picture byte for byte, and the answer view opens.
TEST_F(PushRemoteTest, APicturePushedAsASingleChoiceReachesADevice) {
    const QString picture = WritePicture(QStringLiteral("Map.png"), "PNG", {800, 450});
    QFile source(picture);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();

    // A second connection next to the fixture's handheld, signed in as a device. It signs in
    // before the push so that it is connected when the activity is sent out.
    THandheld device(server->TcpPort());
    const QJsonObject login = device.Ask(SignInReq(QStringLiteral("s1"), Ver(2)));
    ASSERT_FALSE(login.contains(QStringLiteral("error")));

    TPushForm* form = Open(picture);
    form->WaitTab->SetActiveTab(form->OptionSingleItem);
    form->OptionNumBox->setValue(3);
    form->ScoreBox->setValue(4);
    form->RunBtn->click();
    QJsonObject act;
    // Other pushes can arrive before the activity, so messages are taken one at a time and those
    // with another command are dropped, up to ten in all. If none arrives, the size check ends the
    // test.
    for (int i = 0; i < 10 && act.isEmpty(); ++i) {
        const QJsonArray pushes = device.Pushes(1);
        ASSERT_EQ(pushes.size(), 1);
        if (pushes[0][QStringLiteral("cmd")].toInt() == omx3::PUSH_ACT)
            act = pushes[0][QStringLiteral("fields")][QStringLiteral("act")].toObject();
    }
    ASSERT_FALSE(act.isEmpty()) << "no PUSH_ACT";
    const qint32 seq = act[QStringLiteral("seq")].toInt();
    EXPECT_EQ(seq, LastNumber());
    EXPECT_EQ(act[QStringLiteral("status")].toString(), QStringLiteral("AS_ACTIVE"));
    const QJsonObject content = act[QStringLiteral("content")].toObject();
    EXPECT_EQ(content[QStringLiteral("contentType")].toString(), QStringLiteral("OPTION_QUESTION"));
    EXPECT_EQ(content[QStringLiteral("contentName")].toString(), QStringLiteral("Map"));
    const QJsonObject option = content[QStringLiteral("optionContent")].toObject();
    EXPECT_EQ(option[QStringLiteral("optionNum")].toInt(), 3);
    EXPECT_EQ(option[QStringLiteral("score")].toInt(), 4);
    EXPECT_FALSE(option[QStringLiteral("isMult")].toBool());
    const QJsonObject resource = content[QStringLiteral("dataResource")].toObject();
    EXPECT_EQ(resource[QStringLiteral("mimeType")].toString(), QStringLiteral("MT_IMAGE"));
    // For a file the data field carries only the suffix; the bytes travel separately and are
    // checked after GET_ACT.
    EXPECT_EQ(resource[QStringLiteral("data")].toString(), QStringLiteral(".png"));
    // Going through a variant reads the length whether the JSON holds it as a number or as a
    // string.
    EXPECT_EQ(resource[QStringLiteral("fileLen")].toVariant().toLongLong(), bytes.size());
    EXPECT_TRUE(ProcessUntil([] { return PushForm.isNull() && !AnswerForm.isNull(); }));

    const QJsonObject reply = device.Send({Req(omx3::GET_ACT, "GetActReq", {{QStringLiteral("id"), seq}})});
    const QJsonObject response = reply[QStringLiteral("responses")][0].toObject();
    EXPECT_FALSE(response.contains(QStringLiteral("exception")));
    const QJsonObject again = response[QStringLiteral("fields")][QStringLiteral("act")].toObject();
    EXPECT_EQ(again[QStringLiteral("content")][QStringLiteral("dataResource")][QStringLiteral("fileLen")]
                  .toVariant()
                  .toLongLong(),
              bytes.size());
    // The device reports the received bytes as hexadecimal text. toHex gives lower-case digits, so
    // the report must use them too.
    EXPECT_EQ(response[QStringLiteral("files")].toString().toLatin1(), bytes.toHex())
        << "GET_ACT carries the picture itself";
    // The lesson's copy that the devices are served from is the picture byte for byte.
    QString copy;
    {
        // Only the path is fetched under the lock; the file is read after the lock is released.
        TModelLock lock;
        copy = static_cast<const TDataContent*>(CurrentLesson->acts.back()->content.get())
                   ->dataResource->GetFilePath();
    }
    QFile served(copy);
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    EXPECT_EQ(served.readAll(), bytes);
    (void)form;
}

} // namespace
