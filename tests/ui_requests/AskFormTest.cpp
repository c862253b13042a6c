// The students' questions on the real device server: hand-raises and questions sent by devices
// (and by a group screen) listed in order with their pictures, marked read one by one or all at
// once with the shell stand-in told, the flying-text switch, and the handheld's window 7.
#include "RequestsFixture.h"

#include "TLesson.h"
#include "TSysConfig.h"
#include "TTeam.h"
#include "forms/questions/TAskForm.h"
#include "forms/requests/TApplyForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <functional>

namespace {

// A frame without attach goes as SHORT_TEXT with no length. With one it goes as LOCAL_FILE: four
// bytes give fileLen 4 inside askData and eight hex digits in attachHex.
QJsonObject AskFrame(const char* mime, const QString& data, const QByteArray& attach = {}) {
    QJsonObject askData{{QStringLiteral("id"), 0},
                        {QStringLiteral("storageType"), attach.isEmpty() ? "SHORT_TEXT" : "LOCAL_FILE"},
                        {QStringLiteral("mimeType"), mime},
                        {QStringLiteral("data"), data}};
    if (!attach.isEmpty()) askData[QStringLiteral("fileLen")] = qint64(attach.size());
    QJsonObject frame = Frame(omx3::ASK, "AskReq", {{QStringLiteral("askData"), askData}});
    // JSON has no raw bytes, so the attachment travels as hex, beside the fields of the request
    // and not inside askData.
    if (!attach.isEmpty()) frame[QStringLiteral("attachHex")] = QString::fromLatin1(attach.toHex());
    return frame;
}

// One listed entry as the teacher sees it.
struct TShown {
    QString name;
    QString detail;
    int icon;
    // Memberwise equality lets a test compare the whole list with one EXPECT_EQ, order included.
    bool operator==(const TShown&) const = default;
};
// GoogleTest prints a mismatch through this operator; without it a failure would show only raw
// bytes.
std::ostream& operator<<(std::ostream& out, const TShown& shown) {
    return out << '{' << shown.name.toStdString() << " | " << shown.detail.toStdString() << " | "
               << shown.icon << '}';
}

class AskFormTest : public TRequestsTest {
protected:
    void SetUp() override {
        TRequestsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the next line could read a SysConfig that was never made.
        if (HasFatalFailure()) return;
        FBarrage = SysConfig->barrage;
    }
    void TearDown() override {
        // TearDown runs even after a failed SetUp, hence the null check. The flag is put back
        // because the window 7 test changes it in the shared configuration.
        if (SysConfig) SysConfig->barrage = FBarrage;
        TRequestsTest::TearDown();
    }

    // The entries as listed; each picture must be the one its index names.
    static std::vector<TShown> Shown(const TAskForm& form) {
        std::vector<TShown> shown;
        for (int i = 0; i < form.AskLv->count(); ++i) {
            QListWidgetItem* item = form.AskLv->item(i);
            QWidget* row = form.AskLv->itemWidget(item);
            const auto* text = row->findChild<QLabel*>(QStringLiteral("TextLabel"));
            const auto* detail = row->findChild<QLabel*>(QStringLiteral("DetailLabel"));
            const auto* icon = row->findChild<QLabel*>(QStringLiteral("IconLabel"));
            const int index = item->data(TAskForm::IconRole).toInt();
            // Copies of a QPixmap share one cacheKey, so equal keys prove that the row shows the
            // very picture its stored index names, without comparing pixels.
            EXPECT_EQ(icon->pixmap().cacheKey(), form.IconImgs[std::size_t(index)].cacheKey()) << i;
            shown.push_back({text->text(), detail->text(), index});
        }
        return shown;
    }
    // A student's device, logged in and signed in.
    THandheld& Student(const char* account) {
        THandheld& device = Device();
        const QJsonObject reply = device.Send(LoginAndSignIn(QString::fromUtf8(account)));
        // Login and sign-in go out in one request, so two responses must come back. ASSERT cannot
        // be used here, since the function returns a reference.
        EXPECT_EQ(reply[QStringLiteral("responses")].toArray().size(), 2);
        return device;
    }
    // Checks only that the device got no error. The list fills later from the event loop, so
    // callers wait for the row count before they look at rows.
    static void Ask(THandheld& device, const QJsonObject& frame) {
        EXPECT_FALSE(device.Ask(frame).contains(QStringLiteral("error")));
    }

    bool FBarrage = true;
};

TEST_F(AskFormTest, QuestionsAppearInOrderAndReadingThemAllStopsTheFlashing) {
    QStringList log;
    TShellStandIn shell(&log);
    {
        // The lock ends with this block, before the devices start sending. With the placeholder
        // name set here, the row falls back to the account, "s1".
        TModelLock lock;
        RosterStudent(1)->truename = QStringLiteral("未命名");
    }
    // A group screen asks on a connection of its own.
    screen = std::make_unique<TTeamScreen>(2, 1920, 1080);
    THandheld& team = Device();
    // Binding is retried until it succeeds, with events processed between the tries.
    ASSERT_TRUE(
        ProcessUntil([&] { return TDmServerTestHooks::BindUser(*server, team.localPort, screen.get()); }));
    auto* form = new TAskForm();
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("提问"));

    THandheld& one = Student("s1");
    THandheld& two = Student("s2");
    // The text "0" carries no question and is listed as a raised hand.
    Ask(one, AskFrame("MT_TEXT", QStringLiteral("0")));
    Ask(two, AskFrame("MT_TEXT", QStringLiteral("这一步为什么要移项？")));
    // The file name sent as data is not shown: the row's detail stays empty, and the attachment
    // alone makes it a question.
    Ask(one, AskFrame("MT_IMAGE", QStringLiteral("photo.jpg"), QByteArray("\xff\xd8\xff\xd9", 4)));
    Ask(team, AskFrame("MT_TEXT", QStringLiteral("第二组有问题")));
    ASSERT_TRUE(ProcessUntil([&] { return form->AskLv->count() == 4; }));
    const std::vector<TShown> arrived = {
        {QStringLiteral("s1"), QStringLiteral("举手"), TAskForm::NewHandIcon},
        {QStringLiteral("学生2"), QStringLiteral("这一步为什么要移项？"), TAskForm::NewQuestionIcon},
        {QStringLiteral("s1"), QString(), TAskForm::NewQuestionIcon},
        {QString(), QStringLiteral("第二组有问题"), TAskForm::NewQuestionIcon},
    };
    EXPECT_EQ(Shown(*form), arrived);
    // The notices come over the IPC apart from the rows, so four listed rows do not yet mean four
    // notices.
    ASSERT_TRUE(ProcessUntil([&] { return shell.notices.size() == 4; }));
    EXPECT_EQ(shell.notices, QStringList(4, QStringLiteral("3,1"))) << "each new entry makes Questions flash";
    EXPECT_TRUE(form->ClearBtn->isEnabled());

    // One read by a click: its picture turns, the button stays while others are new.
    form->AskLvItemClick(form->AskLv->item(1));
    EXPECT_EQ(Shown(*form)[1].icon, TAskForm::QuestionIcon);
    EXPECT_TRUE(form->ClearBtn->isEnabled());
    EXPECT_EQ(shell.notices.size(), 4);

    form->ClearBtn->click();
    EXPECT_FALSE(form->ClearBtn->isEnabled());
    // Read without waiting, so the notice has to arrive before click() returns.
    EXPECT_EQ(shell.notices.last(), QStringLiteral("3,0"));
    const std::vector<int> read = {TAskForm::HandIcon, TAskForm::QuestionIcon, TAskForm::QuestionIcon,
                                   TAskForm::QuestionIcon};
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(Shown(*form)[i].icon, read[i]) << i;
    {
        // The marks must reach the lesson's own entries, not just the pictures, because a reopened
        // form is filled from them.
        TModelLock lock;
        for (const auto& ask : CurrentLesson->asks) {
            EXPECT_EQ(ask->readState, 1) << ask->num;
            EXPECT_GT(ask->readTime, 0) << ask->num;
        }
    }

    // A new entry after all were read: listed new, the button back. Reopened, the marks stay.
    Ask(two, AskFrame("MT_TEXT", QStringLiteral("0")));
    ASSERT_TRUE(ProcessUntil([&] { return form->AskLv->count() == 5; }));
    EXPECT_TRUE(form->ClearBtn->isEnabled());
    form->close();
    // Closing also destroys the form, but later; the second one is made only once the global
    // pointer is clear.
    ASSERT_TRUE(ProcessUntil([] { return AskForm.isNull(); }));
    form = new TAskForm();
    form->show();
    std::vector<TShown> reopened = Shown(*form);
    ASSERT_EQ(reopened.size(), 5u);
    EXPECT_EQ(reopened[4], (TShown{QStringLiteral("学生2"), QStringLiteral("举手"), TAskForm::NewHandIcon}));
    EXPECT_EQ(reopened[0].icon, TAskForm::HandIcon);

    // The last new one read by a click tells the shell too; a click on a read one again as well.
    const int notices = int(shell.notices.size());
    // Row 4 is the only new entry left, so this click leaves nothing new and sends "3,0", unlike
    // the earlier click on row 1.
    form->AskLvItemClick(form->AskLv->item(4));
    EXPECT_FALSE(form->ClearBtn->isEnabled());
    form->AskLvItemClick(form->AskLv->item(0));
    EXPECT_EQ(shell.notices.mid(notices), (QStringList{QStringLiteral("3,0"), QStringLiteral("3,0")}));
}

// Both "0" and the empty string count as nothing, and one other value in either place makes a
// question. The comparison is by text, not by number: "00" is a question.
TEST_F(AskFormTest, EntriesAreHandRaisesUnlessTextOrFileCarrySomething) {
    const struct {
        const char* text;
        const char* file;
        bool question;
    } cases[] = {
        {"0", "", false}, {"", "0", false},   {"", "", false},  {"0", "0", false},
        {"好", "", true}, {"", ".jpg", true}, {"00", "", true}, {"0", ".png", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TAskForm::IsQuestion(QString::fromUtf8(c.text), QString::fromUtf8(c.file)), c.question)
            << '"' << c.text << "\" \"" << c.file << '"';
}

TEST_F(AskFormTest, TheHandheldSwitchesTheFlyingTextsAndReadsThemBack) {
    TShellStandIn shell;
    // Set before the form opens, so that the switch has to take its first position from the flag.
    SysConfig->barrage = true;
    LogInHandheld();
    EXPECT_EQ(handheld->Ask(StartOpt(7, 0, 1))[QStringLiteral("code")].toInt(), 0);
    // The answer to the handheld does not mean that the window is up yet, so the form is awaited.
    ASSERT_TRUE(ProcessUntil([] { return !AskForm.isNull() && AskForm->isVisible(); }));
    auto* form = qobject_cast<TAskForm*>(AskForm.data());
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->BarrageSwitch->isChecked()) << "the switch shows the flag";
    const struct {
        const char* what;
        int fun, opt;
        bool on;
    } steps[] = {
        {"off by opt 2", 1, 2, false},     {"on", 1, 1, true},       {"off by opt 0", 1, 0, false},
        {"another function", 3, 1, false}, {"on again", 1, 1, true},
    };
    const QJsonObject first = WinStat();
    EXPECT_EQ(first[QStringLiteral("winType")].toInt(), 7);
    EXPECT_EQ(first[QStringLiteral("questionWin")][QStringLiteral("Barrage")].toInt(), 1);
    for (const auto& s : steps) {
        EXPECT_EQ(handheld->Ask(StartOpt(7, s.fun, s.opt))[QStringLiteral("code")].toInt(), 0) << s.what;
        EXPECT_EQ(WinStat()[QStringLiteral("questionWin")][QStringLiteral("Barrage")].toInt(), s.on ? 1 : 0)
            << s.what;
        EXPECT_EQ(form->BarrageSwitch->isChecked(), s.on) << s.what;
        // One flag is read in three places after each step: the state sent to the handheld, the
        // switch on the form and the configuration.
        EXPECT_EQ(SysConfig->barrage.load(), s.on) << s.what;
    }
    // The teacher's click on the switch is read the same way.
    form->BarrageSwitch->click();
    EXPECT_EQ(WinStat()[QStringLiteral("questionWin")][QStringLiteral("Barrage")].toInt(), 0);

    // Mark all read from the handheld: the shell hears it also with nothing new.
    EXPECT_EQ(handheld->Ask(StartOpt(7, 2))[QStringLiteral("code")].toInt(), 0);
    EXPECT_FALSE(form->ClearBtn->isEnabled());
    // The whole list is compared, so opening the window and switching the texts must have sent no
    // notice of their own.
    EXPECT_EQ(shell.notices, QStringList{QStringLiteral("3,0")});
    EXPECT_EQ(handheld->Ask(StartOpt(7, 0, 0))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(ProcessUntil([] { return AskForm.isNull(); }));
}

// Records, when each dialog hides, whether what it lists was still there.
class THideProbe : public QObject {
public:
    explicit THideProbe(std::function<bool()> listed) : FListed(std::move(listed)) {}
    std::vector<bool> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter sees the event before the widget does, so the list is examined at the moment of
        // hiding. The base call returns false and lets the event go on.
        if (event->type() == QEvent::Hide) seen.push_back(FListed());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> FListed;
};

TEST_F(AskFormTest, TheLessonsEndClosesBothDialogsBeforeWhatTheyListGoes) {
    TShellStandIn shell;
    Applicant(QStringLiteral("a1"), QStringLiteral("张三"));
    THandheld& one = Student("s1");
    Ask(one, AskFrame("MT_TEXT", QStringLiteral("下课了吗？")));
    auto* asks = new TAskForm();
    auto* requests = new TApplyForm();
    asks->show();
    requests->show();
    // Both dialogs must have their entry before the end, or the probes would have nothing to lose.
    ASSERT_TRUE(ProcessUntil([&] { return asks->AskLv->count() == 1 && requests->ApplyLv->count() == 1; }));
    THideProbe askProbe([] {
        TModelLock lock;
        // A lesson already gone counts as not listed, so a dialog hidden too late records false
        // instead of crashing the probe.
        return CurrentLesson && CurrentLesson->asks.size() == 1;
    });
    THideProbe applyProbe([] {
        TModelLock lock;
        return Applicants && Applicants->size() == 1;
    });
    asks->installEventFilter(&askProbe);
    requests->installEventFilter(&applyProbe);
    // The global pointers must be null as soon as EndLesson returns, while the widgets may be
    // destroyed later; these pointers follow the widgets themselves.
    const QPointer<QWidget> askGone(asks);
    const QPointer<QWidget> applyGone(requests);
    // Posted before the end and handled after it: they find no dialog to refresh.
    PostToMainWindow(WM_NEW_APPLY);
    // The message carries the generation of the model as it was before the end.
    PostToMainWindow(WM_NEW_ASK, 1, qint64(ModelGeneration()));
    dmMain->EndLesson();
    EXPECT_TRUE(AskForm.isNull());
    EXPECT_TRUE(ApplyForm.isNull());
    // Exactly one element, true: the dialog was hidden once, with its entry still there.
    EXPECT_EQ(askProbe.seen, std::vector<bool>{true});
    EXPECT_EQ(applyProbe.seen, std::vector<bool>{true});
    ASSERT_TRUE(ProcessUntil([&] { return askGone.isNull() && applyGone.isNull(); }));
    // The condition never holds, so this just runs the event loop for 300 ms and gives the posted
    // messages time to be handled without their dialogs.
    ProcessUntil([] { return false; }, 300);
}

} // namespace
