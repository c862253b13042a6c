// A timed activity's end on the main window: at once for contents with nothing to decide,
// after the correct-answer dialog (which closes only through OK) for a choice question
// without a correct option; a second time-up waits for that dialog; a lesson that ends while
// it is open closes the dialog and is left alone; and end to end from timed pushes to a
// Python device.
#include "ListenerPeers.h"
#include "MainFormFixture.h"
#include "ModalDriver.h"

#include "Communal.pb.h"
#include "FormRegistry.h"
#include "TAct.h"
#include "TDmServerTestHooks.h"
#include "TOptionQuestionContent.h"
#include "forms/push/TPushForm.h"
#include "forms/wall/TAnswerForm.h"
#include "forms/wall/TCorrectForm.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

enum class TKind { Material, Choice, Open };

class TimeUpTest : public TMainFormTest {
protected:
    void PrepareAppDir() override { ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("course"))); }
    void TearDown() override {
        try {
            if (DmMain) DmMain->EndLesson();
        } catch (...) {
        }
        TMainFormTest::TearDown();
    }

    void Start() {
        QString error;
        ASSERT_TRUE(dmMain->StartLesson(MakeCourse(dir.filePath(QStringLiteral("course")), 2), &error))
            << error.toStdString();
    }

    // Pushes one activity and gives its number.
    qint32 Push(TKind kind, const QString& corrects = QStringLiteral("0000"), qint32 seconds = 0,
                qint32 score = 5) {
        switch (kind) {
        case TKind::Material:
            dmMain->CreateAct(
                {.contentType = omx3::DATA, .name = QStringLiteral("m"), .text = QStringLiteral("text")});
            break;
        case TKind::Choice:
            dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                               .name = QStringLiteral("q"),
                               .limitTime = seconds,
                               .score = score,
                               .optionCount = 4,
                               .correctFlags = corrects});
            break;
        case TKind::Open:
            dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                               .name = QStringLiteral("r"),
                               .limitTime = seconds,
                               .score = 5});
            break;
        }
        TModelLock lock;
        return CurrentLesson->acts.back()->seq;
    }

    static TAct* Act(qint32 number) {
        TModelLock lock;
        for (const auto& act : CurrentLesson->acts)
            if (act->seq == number) return act.get();
        return nullptr;
    }
    static qint32 Status(qint32 number) {
        TModelLock lock;
        const TAct* act = Act(number);
        return act ? act->GetStatus() : -1;
    }
    static QString Corrects(qint32 number) {
        TModelLock lock;
        return static_cast<TOptionQuestionContent*>(Act(number)->content.get())->corrects;
    }

    // Shows the push dialog and the answer wall and records their refreshes.
    void WatchDialogs(qint32 wallAct) {
        for (TRegistryForm* dialog : {static_cast<TRegistryForm*>(new TPushForm()),
                                      static_cast<TRegistryForm*>(new TAnswerForm(wallAct))}) {
            QObject::connect(dialog, &TRegistryForm::Acted, dialog, [this, dialog](const QString& what) {
                log << dialog->objectName() + u':' + what;
            });
            dialog->show();
        }
    }

    // The dialog's answer: every other way of closing is refused, then B is ticked and OK
    // pressed; during gives the test its turn while the dialog is open.
    static TModalDriver::Answer TickBThenOk(std::function<void()> during = {}) {
        return [during](QWidget* modal) {
            auto* dialog = qobject_cast<TCorrectForm*>(modal);
            ASSERT_NE(dialog, nullptr) << modal->objectName().toStdString();
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("设置正确答案"));
            EXPECT_FALSE(dialog->CancelBtn->isEnabled());
            ASSERT_EQ(dialog->OptionBoxes().size(), 4u);
            dialog->reject();
            dialog->close();
            dialog->done(QDialog::Accepted);
            EXPECT_TRUE(dialog->isVisible()) << "closed other than through OK";
            if (during) during();
            dialog->OptionBoxes()[1]->setChecked(true);
            dialog->OkBtn->click();
        };
    }

    QStringList log;
};

TEST_F(TimeUpTest, ContentsWithNothingToDecideEndAtOnceAChoiceWithoutCorrectOptionAfterTheDialog) {
    Start();
    const struct {
        const char* name;
        TKind kind;
        const char* corrects;
        bool dialog;
        const char* correctsAfter;
    } cases[] = {
        {"choice with B correct", TKind::Choice, "0100", false, "0100"},
        {"open question", TKind::Open, "", false, nullptr},
        {"material", TKind::Material, "", false, nullptr},
        {"choice without correct option", TKind::Choice, "0000", true, "0100"},
        {"choice without flags at all", TKind::Choice, "", true, "0100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint32 number = Push(c.kind, QString::fromUtf8(c.corrects));
        TModalDriver modals;
        if (c.dialog) modals.Expect(TickBThenOk([number] { EXPECT_EQ(Status(number), omx3::AS_ACTIVE); }));
        form->ActTimeUp(Act(number));
        EXPECT_EQ(Status(number), omx3::AS_CLOSED);
        EXPECT_EQ(modals.seen, c.dialog ? QStringList{QStringLiteral("CorrectForm")} : QStringList{});
        EXPECT_EQ(modals.unexpected, 0);
        if (c.correctsAfter) {
            EXPECT_EQ(Corrects(number), QString::fromUtf8(c.correctsAfter));
        }
        EXPECT_TRUE(CorrectForm.isNull());
    }
}

TEST_F(TimeUpTest, ASecondTimeUpDuringTheDialogEndsItsActivityAfterTheDialog) {
    Start();
    const qint32 choice = Push(TKind::Choice);
    const qint32 open = Push(TKind::Open);
    const qint32 secondChoice = Push(TKind::Choice);
    ProcessUntil([] { return false; }, 300); // the pushes' own posts, before the dialogs open
    WatchDialogs(open);
    TModalDriver modals;
    const auto generation = qint64(ModelGeneration());
    modals.Expect(TickBThenOk([&] {
        log.clear();
        // An open question has nothing to decide: it ends at once. A second choice question
        // without a correct option, here through the window message, waits for the dialog.
        form->ActTimeUp(Act(open));
        EXPECT_EQ(Status(open), omx3::AS_CLOSED);
        form->WndProc(WM_ACT_TIME_UP, quint64(secondChoice), generation);
        EXPECT_EQ(Status(secondChoice), omx3::AS_ACTIVE);
        EXPECT_EQ(log, (QStringList{QStringLiteral("PushForm:RefreshDownloadButton"),
                                    QStringLiteral("AnswerForm:RequestRefresh"),
                                    QStringLiteral("PushForm:RefreshDownloadButton"),
                                    QStringLiteral("AnswerForm:RequestRefresh")}));
    }));
    // The queued choice question needs its own correct option in turn.
    modals.Expect(TickBThenOk());
    form->ActTimeUp(Act(choice));
    EXPECT_EQ(Status(choice), omx3::AS_CLOSED);
    EXPECT_EQ(Status(open), omx3::AS_CLOSED);
    EXPECT_EQ(Status(secondChoice), omx3::AS_CLOSED);
    EXPECT_EQ(Corrects(secondChoice), QStringLiteral("0100"));
    EXPECT_EQ(modals.seen, (QStringList{QStringLiteral("CorrectForm"), QStringLiteral("CorrectForm")}));
    EXPECT_EQ(modals.unexpected, 0);
}

TEST_F(TimeUpTest, ALessonEndedDuringTheDialogIsLeftAlone) {
    Start();
    const qint32 choice = Push(TKind::Choice);
    const qint32 open = Push(TKind::Open);
    TModalDriver modals;
    modals.Expect(TickBThenOk([&] {
        form->ActTimeUp(Act(open)); // queued behind the dialog
        dmMain->EndLesson();
        EXPECT_TRUE(CorrectForm.isNull()) << "the lesson's end closes the dialog";
    }));
    form->ActTimeUp(Act(choice));
    EXPECT_EQ(modals.unexpected, 0);
    TModelLock lock;
    EXPECT_EQ(CurrentLesson, nullptr);
    EXPECT_TRUE(CorrectForm.isNull());
}

TEST_F(TimeUpTest, ATimedPushEndsOnTheDeviceThroughTheDeadline) {
    Start();
    const struct {
        const char* name;
        TKind kind;
        bool dialog;
    } cases[] = {
        {"open question: at once", TKind::Open, false},
        {"choice worth 1 without a correct option: after OK", TKind::Choice, true},
    };
    TListenerPeers device(server->TcpPort(), 1, 60);
    const std::vector<quint16> ports = device.Ports();
    ASSERT_EQ(ports.size(), 1u);
    ASSERT_TRUE(
        ProcessUntil([&] { return TDmServerTestHooks::BindUser(*server, ports[0], RosterStudent(1)); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TModalDriver modals;
        if (c.dialog) modals.Expect(TickBThenOk());
        const qint32 number = Push(c.kind, QStringLiteral("0000"), 1, 1);
        EXPECT_TRUE(ProcessUntil([&] { return Status(number) == omx3::AS_CLOSED; }));
        EXPECT_EQ(modals.seen, c.dialog ? QStringList{QStringLiteral("CorrectForm")} : QStringList{});
        EXPECT_EQ(modals.unexpected, 0);
        if (c.dialog) {
            EXPECT_EQ(Corrects(number), QStringLiteral("0100"));
        }
    }
    // The closes go out through the push pool: written before the lesson's end cuts the line.
    EXPECT_TRUE(TDmServerTestHooks::WaitPushesDone(*server, 20000));
    dmMain->EndLesson();
    const QJsonObject report = device.Report();
    const QJsonArray pushes =
        report[QStringLiteral("devices")].toArray().at(0).toObject()[QStringLiteral("pushes")].toArray();
    EXPECT_EQ(std::count(pushes.begin(), pushes.end(), QJsonValue(int(omx3::PUSH_ACT_CLOSE))), 2)
        << QJsonDocument(report).toJson().toStdString();
}

} // namespace
