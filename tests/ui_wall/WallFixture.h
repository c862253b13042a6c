// The answer wall in a lesson: the main window, its controller and the real device server
// with a course of N students, activities made the way the push dialog makes them, answers
// put the way the request handlers put them, and the wall opened the way its opener opens it.
#pragma once

#include "LessonFixture.h"

#include "HostMessages.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TAnswerFrame.h"
#include "TCollectionContent.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"
#include "TTeam.h"
#include "forms/wall/TAnswerForm.h"

#include "Communal.pb.h"
#include "TLessonBiz.pb.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

// Python devices (tests/peers/device_peer.py swarm) that run while the test's event loop does.
class TDevices {
public:
    TDevices(quint16 port, const QJsonArray& devices) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR));
        FProcess.setProcessEnvironment(env);
        const QJsonObject script{{QStringLiteral("devices"), devices}};
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(OMX_TEST_PEERS_DIR "/device_peer.py"), QStringLiteral("swarm"),
                        QString::number(port),
                        QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact))});
    }
    ~TDevices() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    // The devices' reports once they are done; the event loop runs meanwhile.
    QJsonArray Finish(int timeoutMs = 180000) {
        EXPECT_TRUE(ProcessUntil([this] { return FProcess.state() == QProcess::NotRunning; }, timeoutMs));
        const QByteArray out = FProcess.readAllStandardOutput();
        EXPECT_EQ(FProcess.exitCode(), 0)
            << out.toStdString() << FProcess.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(out).object()[QStringLiteral("devices")].toArray();
    }

private:
    QProcess FProcess;
};

// The commands of the pushes a device's report holds, in order.
inline QList<qint32> PushCommands(const QJsonObject& device) {
    QList<qint32> out;
    for (const QJsonValue& push : device[QStringLiteral("pushes")].toArray())
        out << push[QStringLiteral("cmd")].toInt();
    return out;
}
inline QJsonObject Awaiting(QJsonObject frame, qint32 cmd, int count) {
    frame[QStringLiteral("await")] = QJsonArray{QJsonArray{0, cmd, count}};
    return frame;
}

// The lesson's model as the tests shape it: groups, activities and answers.
struct TWallModel {
    // Groups 1..count of the lesson, students placed round robin by number.
    static void Groups(int count) {
        TModelLock lock;
        CurrentLesson->teams = std::make_unique<std::map<qint32, std::unique_ptr<TTeam>>>();
        for (int g = 1; g <= count; ++g)
            (*CurrentLesson->teams)[g] = std::make_unique<TTeam>(g);
        CurrentLesson->groupMode = 1;
        CurrentLesson->groupCnt = count;
        for (auto& [account, student] : *Students) {
            student->groupId = (account.mid(1).toInt() - 1) % count + 1;
            (*CurrentLesson->teams)[student->groupId]->members.push_back(student);
        }
    }

    // A running activity of the lesson: a choice question or an open question.
    static TAct* Choice(qint32 groupMode, qint32 score, qint32 options = 4, const QString& corrects = {},
                        qint32 limit = 0) {
        return Add(omx3::OPTION_QUESTION, groupMode, score, options, corrects, 0, limit);
    }
    static TAct* Open(qint32 groupMode, qint32 score, qint32 replyType = omx3::MT_TEXT, qint32 limit = 0) {
        return Add(omx3::REPLY_QUESTION, groupMode, score, 0, QString(), replyType, limit);
    }
    static TAct* Add(qint32 type, qint32 groupMode, qint32 score, qint32 options, const QString& corrects,
                     qint32 replyType, qint32 limit) {
        TModelLock lock;
        auto act = std::make_unique<TAct>(
            CurrentLesson, 0, 0,
            TActSpec{.contentType = type,
                     .groupMode = groupMode,
                     .name = QStringLiteral("Question"),
                     .mimeType = 1,
                     .text = QStringLiteral("stem"),
                     .limitTime = limit,
                     .score = score,
                     .optionCount = options,
                     .correctFlags = corrects.isEmpty() ? QString(options, u'0') : corrects,
                     .replyType = replyType,
                     .contentId = 100 + qint64(CurrentLesson->acts.size()),
                     .resourceId = 500});
        return CurrentLesson->AddAct(std::move(act), groupMode, nullptr, 0, limit);
    }
    static TOptionQuestionContent* ChoiceOf(TAct* act) {
        return static_cast<TOptionQuestionContent*>(act->content.get());
    }
    static TReplyQuestionContent* ReplyOf(TAct* act) {
        return static_cast<TReplyQuestionContent*>(act->content.get());
    }
    // Student i answers: a text to an open question, flags to a choice question.
    static TAnswer* Answer(TAct* act, int i, const QString& value, TDateTime at = 0) {
        TModelLock lock;
        TAnswer* answer = nullptr;
        if (auto* choice = dynamic_cast<TOptionQuestionContent*>(act->content.get()))
            answer = choice->PutChoice(RosterStudent(i), value);
        else
            answer = ReplyOf(act)->PutReply(RosterStudent(i), omx3::MT_TEXT, value, QString());
        if (answer && at > 0) answer->answerTime = at;
        return answer;
    }
    static qint32 Status(TAct* act) {
        TModelLock lock;
        return act->GetStatus();
    }

    // The wall of the act, shown, after its first rebuild.
    static TAnswerForm* OpenWall(TAct* act, TContent* content = nullptr) {
        auto* wall = new TAnswerForm(nullptr, act, content);
        wall->show();
        EXPECT_TRUE(ProcessUntil([wall] { return wall->RebuildCount() > 0; }));
        return wall;
    }
    // The student numbers (or group numbers) of the wall's tiles in display order.
    static QStringList Order(const TAnswerForm& wall) {
        QStringList out;
        TModelLock lock;
        for (const TAnswerFrame* tile : wall.Tiles())
            out << (tile->Student() ? tile->Student()->account : QString::number(tile->GroupNum()));
        return out;
    }
    // Waits for the next rebuild after now.
    static bool Rebuilt(TAnswerForm& wall) {
        const int before = wall.RebuildCount();
        wall.RequestRefresh();
        return ProcessUntil([&] { return wall.RebuildCount() > before; });
    }
};

class TWallTest : public TLessonTest, public TWallModel {
protected:
    void SetUp() override {
        // The collation of student numbers follows the user's locale: the tests pin one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TLessonTest::SetUp();
    }
    void TearDown() override {
        for (QPointer<QWidget>* slot : {&AnswerForm, &AnswerDetailForm, &OptionChartForm, &MarkForm})
            delete slot->data();
        TLessonTest::TearDown();
    }

    // A lesson of n students s1..sn, of whom the first signedIn have signed in.
    void Lesson(int n, int signedIn = 0) {
        BeginAndSettle(n);
        delete SignInForm.data();
        delete StudentForm.data();
        ProcessUntil([] { return false; }, 200); // their WM_FORM_CLOSED
        TModelLock lock;
        for (int i = 1; i <= signedIn; ++i)
            RosterStudent(i)->signinTime = Now();
    }
};
