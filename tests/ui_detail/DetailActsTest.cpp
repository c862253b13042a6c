// The view's actions over the real device server and its main window: the annotation round
// trip with a shell stand-in in a process of its own on the real IPC, the reference answer
// pushed to a Python device, and the vote's picture read back by a second reader (PIL).
#include "LessonFixture.h"
#include "RequestFixture.h"

#include "DevicePeer.h"
#include "ModalDriver.h"
#include "SpawnedProcess.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "forms/detail/TAnswerDetailForm.h"
#include "forms/push/TPushForm.h"
#include "forms/wall/TAnswerForm.h"
#include "ipc/Messaging.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QProcess>

namespace {

constexpr unsigned SavePage = omx::platform::WM_USER + 50; // ShellAnnotatePeer.cpp

void Yes(QWidget* modal) {
    static_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
}
void No(QWidget* modal) {
    static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
}

QByteArray JpegOf(QColor colour, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    return bytes;
}

// "JPEG W H" as PIL reads the file.
QString PilReads(const QString& path) {
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                        "print(im.format, im.size[0], im.size[1])"),
         path});
    if (!python.waitForFinished(30000)) return {};
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

class DetailActsTest : public TLessonTest {
protected:
    // An open question of that reply kind, pushed as activity n of the lesson.
    TAct* PushQuestion(qint32 replyType, int n) {
        dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                           .name = QStringLiteral("q%1").arg(n),
                           .score = 5,
                           .replyType = replyType});
        return ActNo(n);
    }
    static TReplyQuestionContent* Question(TAct* act) {
        return static_cast<TReplyQuestionContent*>(act->content.get());
    }
    TAnswer* Picture(TAct* act, int student, const QByteArray& jpeg) {
        TAnswer* answer =
            Question(act)->PutReply(RosterStudent(student), omx3::MT_IMAGE, QStringLiteral("jpg"),
                                    QStringLiteral("p%1.jpg").arg(student));
        TModelLock lock;
        answer->answerData->transferState = TTransferState::Complete;
        WriteBytes(answer->answerData->GetFilePath(), jpeg);
        return answer;
    }
    TAnswer* Text(TAct* act, int student) {
        return Question(act)->PutReply(RosterStudent(student), omx3::MT_TEXT,
                                       QStringLiteral("答案%1").arg(student), QString());
    }
    static void WriteBytes(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static std::vector<TModelRef<TAnswer>> Refs(const std::vector<TAnswer*>& answers) {
        TModelLock lock;
        std::vector<TModelRef<TAnswer>> refs;
        for (TAnswer* a : answers)
            refs.emplace_back(a);
        return refs;
    }
    static TAnswerDetailForm* OpenSingle(TAct* act, const std::vector<TAnswer*>& answers, int index) {
        TModelRef<TAct> ref;
        TModelRef<TContent> content;
        {
            TModelLock lock;
            ref = TModelRef<TAct>(act);
            content = TModelRef<TContent>(act->content.get());
        }
        return OpenAnswerDetailForm(ref, content, Refs(answers), index);
    }
    static qint32 Status(TAct* act) {
        TModelLock lock;
        return act->GetStatus();
    }
    static QString CorrectPath(TAct* act) {
        TModelLock lock;
        const auto& correct = Question(act)->correct;
        return correct ? correct->GetFilePath() : QString();
    }
    // A device of student s1, signed in, that waits for the reference answer's push.
    std::unique_ptr<TDevicePeer> AwaitCorrect() {
        QJsonObject signIn = SignInReq(QStringLiteral("s1"));
        signIn[QStringLiteral("await")] = QJsonArray{QJsonArray{0, qint32(omx3::PUSH_ACT_CORRECT), 1}};
        auto peer = std::make_unique<TDevicePeer>(
            "tcp", server->TcpPort(),
            QJsonObject{{QStringLiteral("frames"), QJsonArray{signIn}}, {QStringLiteral("closeWait"), 0.2}});
        EXPECT_TRUE(ProcessUntil([] {
            TModelLock lock;
            TStudent* s = RosterStudent(1);
            return s && s->IsOnline();
        }));
        return peer;
    }
    static std::vector<qint32> CorrectPushes(const QJsonObject& report) {
        std::vector<qint32> acts;
        for (const QJsonValue& push : report[QStringLiteral("pushes")].toArray())
            if (push[QStringLiteral("cmd")].toInt() == omx3::PUSH_ACT_CORRECT)
                acts.push_back(push[QStringLiteral("fields")][QStringLiteral("actNum")].toInt());
        return acts;
    }
    QString Exchange() const { return appDir + QStringLiteral("tmp.jpg"); }
};

} // namespace

// Annotation: No leaves all as it was; Yes ends the question, hands the very file to the shell
// and hides the view; the shell's report brings it back with the question, and only Yes
// publishes the annotated page.
TEST_F(DetailActsTest, TheAnnotationRoundTripsThroughTheShell) {
    BeginAndSettle(2);
    TAct* act = PushQuestion(omx3::MT_IMAGE, 1);
    ASSERT_NE(act, nullptr);
    const QByteArray red = JpegOf(Qt::red, {640, 480}), blue = JpegOf(Qt::blue, {320, 240});
    TAnswer* first = Picture(act, 1, red);
    TAnswer* second = Picture(act, 2, blue);
    auto device = AwaitCorrect();
    SpawnedProcess shell(QStringLiteral(SHELL_PEER), {dir.path()});
    ASSERT_EQ(shell.ReadLine(), QStringLiteral("ready"));
    const omx::platform::WindowHandle shellWindow = omx::platform::FindWindow({}, ShellMainWindow.Title());
    ASSERT_NE(shellWindow, 0u);

    QPointer<TAnswerDetailForm> form = OpenSingle(act, {first, second}, 1);
    ASSERT_TRUE(ProcessUntil([&] { return form->isVisible(); }));
    TModalDriver modals;
    modals.Expect(No);
    form->AnnounceBtnClick();
    EXPECT_EQ(modals.texts,
              QStringList{QStringLiteral("系统发现该问题还没有结束，是否结束答题并进行批注讲解？")});
    EXPECT_FALSE(QFile::exists(Exchange()));
    EXPECT_EQ(Status(act), 1);
    EXPECT_TRUE(form->isVisible());

    modals.Expect(Yes);
    form->AnnounceBtnClick();
    EXPECT_EQ(Status(act), 3);
    EXPECT_EQ(shell.ReadLine(), QStringLiteral("notify 1 0"));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("seen.jpg"))), blue) << "what the shell found";
    EXPECT_EQ(ReadAll(Exchange()), blue);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(AnswerDetailForm.data(), form.data());

    // The teacher closes the whiteboard: the shell writes its page and reports; No keeps the
    // reference answer and pushes nothing.
    const QByteArray annotated = JpegOf(Qt::green, {640, 480});
    WriteBytes(dir.filePath(QStringLiteral("annotated.jpg")), annotated);
    modals.Expect(No);
    EXPECT_EQ(omx::platform::SendMessage(shellWindow, SavePage, 0, 0), 1);
    ASSERT_TRUE(ProcessUntil([&] { return modals.texts.size() == 3; }));
    EXPECT_EQ(modals.texts.last(), QStringLiteral("是否将当前批注内容作为参考答案？"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(CorrectPath(act).isEmpty());
    EXPECT_EQ(ReadAll(Exchange()), annotated);
    ProcessUntil([] { return false; }, 500);
    EXPECT_FALSE(device->Done()) << "a reference answer was pushed after No";

    modals.Expect(Yes);
    EXPECT_EQ(omx::platform::SendMessage(shellWindow, SavePage, 0, 0), 1);
    ASSERT_TRUE(ProcessUntil([&] { return modals.texts.size() == 4; }));
    ASSERT_TRUE(ProcessUntil([&] { return !CorrectPath(act).isEmpty(); }));
    EXPECT_NE(CorrectPath(act), Exchange());
    EXPECT_EQ(ReadAll(CorrectPath(act)), annotated);
    EXPECT_TRUE(QFile::exists(Exchange()));
    EXPECT_EQ(CorrectPushes(device->Report()), std::vector<qint32>{1});
    EXPECT_EQ(modals.unexpected, 0);
}

TEST_F(DetailActsTest, AnAnswerWithoutItsFileIsNotHandedToTheShell) {
    BeginAndSettle(1);
    TAct* act = PushQuestion(omx3::MT_IMAGE, 1);
    TAnswer* answer = Picture(act, 1, JpegOf(Qt::red, {64, 64}));
    dmMain->EndAct(act);
    {
        TModelLock lock;
        QFile::remove(answer->answerData->GetFilePath());
    }
    SpawnedProcess shell(QStringLiteral(SHELL_PEER), {dir.path()});
    ASSERT_EQ(shell.ReadLine(), QStringLiteral("ready"));
    QPointer<TAnswerDetailForm> form = OpenSingle(act, {answer}, 0);
    TModalDriver modals;
    modals.Expect(TModalDriver::Ok);
    form->AnnounceBtnClick();
    EXPECT_EQ(modals.texts, QStringList{QStringLiteral("没有找到待批阅的答案！")});
    EXPECT_FALSE(QFile::exists(Exchange()));
    EXPECT_TRUE(shell.ReadLine(300).isEmpty());
    EXPECT_TRUE(form->isVisible());
}

// The shown answer as the reference answer: a running question asks whether to end it, an
// ended one only whether to set it; No changes nothing.
TEST_F(DetailActsTest, TheShownAnswerBecomesTheReferenceAnswer) {
    BeginAndSettle(2);
    struct Case {
        bool ended;
        bool yes;
        QString asked;
    };
    const Case cases[] = {
        {false, false, QStringLiteral("系统发现该问题还没有结束，是否结束并设置当前答案为参考答案？")},
        {true, false, QStringLiteral("确定将当前答案为参考答案？")},
        {true, true, QStringLiteral("确定将当前答案为参考答案？")},
        {false, true, QStringLiteral("系统发现该问题还没有结束，是否结束并设置当前答案为参考答案？")},
    };
    int n = 0;
    for (const Case& c : cases) {
        TAct* act = PushQuestion(omx3::MT_TEXT, ++n);
        TAnswer* a = Text(act, 1);
        TAnswer* b = Text(act, 2);
        if (c.ended) dmMain->EndAct(act);
        QPointer<TAnswerDetailForm> form = OpenSingle(act, {a, b}, 1);
        TModalDriver modals;
        modals.Expect(c.yes ? Yes : No);
        form->SetCorrectBtnClick();
        EXPECT_EQ(modals.texts, QStringList{c.asked}) << n;
        EXPECT_EQ(Status(act), c.yes || c.ended ? 3 : 1) << n;
        {
            TModelLock lock;
            const auto& correct = Question(act)->correct;
            EXPECT_EQ(correct != nullptr, c.yes) << n;
            if (correct) {
                EXPECT_EQ(correct->data, QStringLiteral("答案2"));
            }
        }
        delete form.data();
    }
}

TEST_F(DetailActsTest, TheReferenceAnswerReachesTheDevices) {
    BeginAndSettle(2);
    TAct* act = PushQuestion(omx3::MT_IMAGE, 1);
    const QByteArray red = JpegOf(Qt::red, {64, 64});
    TAnswer* answer = Picture(act, 2, red);
    dmMain->EndAct(act);
    auto device = AwaitCorrect();
    QPointer<TAnswerDetailForm> form = OpenSingle(act, {answer}, 0);
    TModalDriver modals;
    modals.Expect(Yes);
    form->SetCorrectBtnClick();
    EXPECT_EQ(CorrectPushes(device->Report()), std::vector<qint32>{1});
    // A copy of its own in the question's folder.
    EXPECT_NE(CorrectPath(act), QString());
    EXPECT_EQ(ReadAll(CorrectPath(act)), red);
    {
        TModelLock lock;
        EXPECT_NE(CorrectPath(act), answer->answerData->GetFilePath());
    }
}

// The vote: the answer area as a JPEG of (W - 10) x (H - 100) for the push dialog, which is
// made hidden and comes up once the view and the wall have closed; the lesson's last question
// is ended first unless it ended already.
TEST_F(DetailActsTest, TheVotePicturesTheShownAnswersForThePushDialog) {
    BeginAndSettle(8);
    // The sign-in board would come to the front before the push dialog.
    SignInForm->close();
    ASSERT_TRUE(ProcessUntil([] { return SignInForm.isNull(); }));
    struct Case {
        bool sideBySide;
        int answers;
        bool lastEnded;
        int options;
    };
    const Case cases[] = {{false, 3, false, 2}, {true, 7, true, 7}, {true, 2, false, 2}};
    int n = 0;
    for (const Case& c : cases) {
        TAct* act = PushQuestion(omx3::MT_TEXT, ++n);
        std::vector<TAnswer*> answers;
        for (int i = 1; i <= c.answers; ++i)
            answers.push_back(Text(act, i));
        if (c.lastEnded) dmMain->EndAct(act);
        TDateTime endTime = 0;
        {
            TModelLock lock;
            endTime = act->endTime;
        }
        QPointer<QWidget> wall = new TAnswerForm(n);
        wall->hide();
        QPointer<TAnswerDetailForm> form =
            c.sideBySide ? OpenAnswerDetailForm(omx3::MT_TEXT, Refs(answers)) : OpenSingle(act, answers, 0);
        ASSERT_TRUE(ProcessUntil([&] { return form->isVisible(); }));
        const QSize size = form->size();

        TModalDriver modals;
        modals.Expect(No);
        form->VoteBtnClick();
        EXPECT_EQ(modals.texts,
                  QStringList{QStringLiteral("系统将在投票前关闭当前问题，确定关闭当前问题并进行投票？")});
        EXPECT_FALSE(form.isNull());
        EXPECT_TRUE(PushForm.isNull());
        EXPECT_EQ(Status(act), c.lastEnded ? 3 : 1);

        modals.Expect(Yes);
        form->VoteBtnClick();
        auto* push = qobject_cast<TPushForm*>(PushForm.data());
        ASSERT_NE(push, nullptr) << n;
        EXPECT_FALSE(push->isVisible()) << "the vote does not show it";
        EXPECT_EQ(push->VoteOptionCount, c.options) << n;
        EXPECT_EQ(PushSettings.PendingContent, Exchange()) << "the vote picture is the new content";
        EXPECT_EQ(PilReads(Exchange()),
                  QStringLiteral("JPEG %1 %2").arg(size.width() - 10).arg(size.height() - 100))
            << n;
        {
            TModelLock lock;
            EXPECT_EQ(act->GetStatus(), 3);
            EXPECT_EQ(act->voteClosed, !c.lastEnded) << n;
            if (c.lastEnded) {
                EXPECT_EQ(act->endTime, endTime) << "an ended question is left as it was";
            }
        }
        EXPECT_TRUE(AnswerForm.isNull());
        EXPECT_TRUE(ProcessUntil([&] { return form.isNull() && wall.isNull(); }));
        // The main window brings the push dialog up once both are gone.
        EXPECT_TRUE(ProcessUntil([&] { return PushForm && PushForm->isVisible(); }));
        delete PushForm.data();
    }
}

// The picture holds what the view shows: a red picture answer fills its cell of the grid.
TEST_F(DetailActsTest, TheVotePictureShowsTheAnswers) {
    BeginAndSettle(2);
    TAct* act = PushQuestion(omx3::MT_IMAGE, 1);
    TAnswer* a = Picture(act, 1, JpegOf(Qt::red, {400, 300}));
    TAnswer* b = Picture(act, 2, JpegOf(Qt::blue, {400, 300}));
    QPointer<TAnswerDetailForm> form = OpenAnswerDetailForm(omx3::MT_IMAGE, Refs({a, b}));
    ASSERT_TRUE(ProcessUntil([&] { return form->isVisible(); }));
    form->resize(1000, 700);
    ProcessUntil([] { return false; }, 100);
    TModalDriver modals;
    modals.Expect(Yes);
    form->VoteBtnClick();
    const QImage picture(Exchange());
    ASSERT_EQ(picture.size(), QSize(990, 600));
    // Cells of 491 x 296 at (2, 2) and (497, 2) of the picture; the pictures fill their middles.
    const QRgb left = picture.pixel(2 + 245, 2 + 148), right = picture.pixel(497 + 245, 2 + 148);
    EXPECT_GT(qRed(left), 200);
    EXPECT_LT(qBlue(left), 60);
    EXPECT_GT(qBlue(right), 200);
    EXPECT_LT(qRed(right), 60);
}

// Sixteen H5 pages side by side: every page is in the picture, the last four too.
TEST_F(DetailActsTest, TheVotePictureHoldsEveryPage) {
    BeginAndSettle(16);
    TAct* act = PushQuestion(omx3::MT_H5, 1);
    std::vector<TAnswer*> answers;
    for (int i = 1; i <= 16; ++i)
        answers.push_back(Question(act)->PutReply(
            RosterStudent(i), omx3::MT_H5,
            QStringLiteral(
                R"(<table bgcolor="#00c000" width="100%" cellspacing="0"><tr><td>%1</td></tr></table>)")
                .arg(i),
            QString()));
    QPointer<TAnswerDetailForm> form = OpenAnswerDetailForm(omx3::MT_H5, Refs(answers));
    ASSERT_TRUE(ProcessUntil([&] { return form->isVisible(); }));
    form->resize(1000, 700);
    ProcessUntil([] { return false; }, 100);
    TModalDriver modals;
    modals.Expect(Yes);
    form->VoteBtnClick();
    const QImage picture(Exchange());
    ASSERT_EQ(picture.size(), QSize(990, 600));
    // Cells of 243 x 146, 247 and 150 apart, from (2, 2) of the picture; each page's green
    // table lies across the top of its cell.
    for (int i = 0; i < 16; ++i) {
        const QRgb p = picture.pixel(2 + 247 * (i % 4) + 180, 2 + 150 * (i / 4) + 16);
        EXPECT_TRUE(qGreen(p) > 150 && qRed(p) < 80 && qBlue(p) < 80)
            << "page " << i + 1 << " " << std::hex << p;
    }
}

// The lesson ends while the vote's question is open and the teacher then says Yes: the view
// has left its slot, so the handler goes no further; nothing is pictured or opened.
TEST_F(DetailActsTest, TheLessonEndsUnderTheVotesQuestion) {
    BeginAndSettle(2);
    TAct* act = PushQuestion(omx3::MT_TEXT, 1);
    QPointer<TAnswerDetailForm> form = OpenSingle(act, {Text(act, 1), Text(act, 2)}, 0);
    TModalDriver modals;
    modals.Expect([&](QWidget* modal) {
        QPointer<QWidget> box = modal;
        dmMain->EndLesson();
        EXPECT_TRUE(AnswerDetailForm.isNull());
        if (box) Yes(box);
    });
    form->VoteBtnClick();
    EXPECT_FALSE(LessonOpen());
    EXPECT_TRUE(ProcessUntil([&] { return form.isNull(); }));
    EXPECT_TRUE(PushForm.isNull());
    EXPECT_FALSE(QFile::exists(Exchange()));
}
