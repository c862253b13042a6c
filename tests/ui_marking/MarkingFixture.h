// The marking dialogs in a lesson: the main window, its controller and the real device server
// with a course of N students, dialogs made the way their openers make them, and what the
// main window is told.
#pragma once

#include "LessonFixture.h"

#include "HostMessages.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TLesson.h"
#include "TMarkFormState.h"
#include "TOptionQuestionContent.h"
#include "TStudent.h"
#include "TTeam.h"
#include "forms/marking/TGroupScoreForm.h"
#include "forms/marking/TMarkForm.h"
#include "forms/marking/TScoreChart.h"
#include "forms/marking/TTeacherMarkForm.h"

#include "Communal.pb.h"
#include "TAnswerFrame.h"
#include "TLessonBiz.pb.h"
#include "TStudentFrame.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

// The "课堂表现分" of a course workbook's students as openpyxl reads them, by number.
inline QJsonObject SavedScores(const QString& workbook) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(OMX_MARKING_TEST_DIR "/performance_scores.py"), workbook});
    EXPECT_TRUE(python.waitForFinished(60000));
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject sheets = QJsonDocument::fromJson(out).object();
    return sheets.isEmpty() ? QJsonObject() : sheets.begin().value().toObject();
}

// Counts the WM_FORM_CLOSED that reach the main window.
class TFormClosedCounter : public QObject {
public:
    explicit TFormClosedCounter(QObject* target) { target->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == THostMessageEvent::EventType() &&
            static_cast<THostMessageEvent*>(e)->message == WM_FORM_CLOSED)
            ++count;
        return false;
    }
};

class TMarkingTest : public TLessonTest {
protected:
    void TearDown() override {
        for (QPointer<QWidget>* slot : {&MarkForm, &TeacherMarkForm, &GroupScoreForm})
            delete slot->data();
        TLessonTest::TearDown();
    }

    // A lesson of n students, of whom the first signedIn have signed in.
    void Lesson(int n, int signedIn = 0) {
        BeginAndSettle(n);
        delete SignInForm.data();
        delete StudentForm.data();
        ProcessUntil([] { return false; }, 300); // their WM_FORM_CLOSED
        TModelLock lock;
        for (int i = 1; i <= signedIn; ++i)
            RosterStudent(i)->signinTime = Now();
    }

    // Groups 1..count, students placed round robin by number (s1 in 1, s2 in 2...).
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

    // A started choice question of the lesson with that group mode and full score.
    static TAct* Question(qint32 groupMode, qint32 score) {
        TModelLock lock;
        auto act = std::make_unique<TAct>(CurrentLesson, 0, 0,
                                          TActSpec{.contentType = omx3::OPTION_QUESTION,
                                                   .groupMode = groupMode,
                                                   .name = QStringLiteral("Question"),
                                                   .mimeType = 1,
                                                   .text = QStringLiteral("stem"),
                                                   .score = score,
                                                   .optionCount = 4,
                                                   .correctFlags = QStringLiteral("1000"),
                                                   .contentId = 100 + qint64(CurrentLesson->acts.size()),
                                                   .resourceId = 500});
        return CurrentLesson->AddAct(std::move(act), groupMode, nullptr, 0, 0);
    }
    static TOptionQuestionContent* Content(TAct* act) {
        return static_cast<TOptionQuestionContent*>(act->content.get());
    }

    static TMarkForm* Picked(std::vector<int> numbers) {
        std::vector<TStudent*> students;
        for (int i : numbers)
            students.push_back(RosterStudent(i));
        auto* form = CreateInSlot<TMarkForm>(MarkForm, nullptr, std::move(students));
        form->show();
        return form;
    }
};
