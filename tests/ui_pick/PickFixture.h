// What the pick dialog's tests share: a lesson of a given number of students on the real device
// server, some of them signed in, and the dialog opened on it.
#pragma once

#include "ClassroomFixture.h"

#include "FormRegistry.h"
#include "Global.h"
#include "ModelLock.h"
#include "TMarkFormState.h"
#include "TQuickAnswerState.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TTeacher.h"
#include "TWinStatState.h"
#include "forms/pick/TRouletteForm.h"
#include "remote/WinOpt.h"

#include <QPushButton>
#include <QSpinBox>

#include <set>

inline QStringList Sorted(QStringList accounts) {
    accounts.sort();
    return accounts;
}

class TPickTest : public TClassroomTest {
protected:
    void TearDown() override {
        ProcessUntil([] { return DeferredActionsPending() == 0; });
        handheld.reset();
        delete RouletteForm.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TClassroomTest::TearDown();
        WinStatState.Reset();
    }

    // The teacher's handheld, logged in.
    void Handheld() {
        ReplaceCurrentTeacher(
            std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));
        WinStatState.Reset();
        handheld = std::make_unique<THandheld>(server->TcpPort());
        ASSERT_TRUE(handheld->LogIn());
    }
    // The window state the handheld reads now.
    QJsonObject WinStat() { return handheld->Ask(GetWinStat())[QStringLiteral("winStat")].toObject(); }
    QJsonObject PickWin() {
        const QJsonObject stat = WinStat();
        EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 8);
        return stat[QStringLiteral("pickWin")].toObject();
    }

    // A lesson of count students (s1 ... sN) and no dialog of its own open.
    void Lesson(int count) {
        // A test may hold several lessons one after the other, each on a course of its own.
        QDir(dir.filePath(QStringLiteral("course"))).removeRecursively();
        BeginAndSettle(count);
        delete SignInForm.data();
        delete StudentForm.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The students' first sign-in, as a device's SIGN_IN makes it.
    static void SignIn(std::initializer_list<int> numbers) {
        TModelLock lock;
        for (int i : numbers)
            RosterStudent(i)->SignIn();
    }
    static void SignInRange(int first, int last) {
        TModelLock lock;
        for (int i = first; i <= last; ++i)
            RosterStudent(i)->SignIn();
    }
    // The teacher's agent sign-in: the state only, no time.
    static void AgentSignIn(int i) {
        TModelLock lock;
        RosterStudent(i)->signinState = SS_AGENT_SIGNIN;
    }
    TRouletteForm* Open(TRandom& random = ProcessRandom()) {
        auto* form = new TRouletteForm(nullptr, random);
        form->show();
        return form;
    }

    static QString Account(const TStudentFrame* tile) {
        TModelLock lock;
        const TStudent* student = tile->Student();
        return student ? student->account : QString();
    }
    static QStringList Accounts(const std::vector<TStudentFrame*>& tiles) {
        QStringList accounts;
        for (const TStudentFrame* tile : tiles)
            accounts << Account(tile);
        return accounts;
    }
    static QStringList Highlighted(const TRouletteForm& form) {
        QStringList accounts;
        for (const TStudentFrame* tile : form.Tiles())
            if (tile->Highlighted()) accounts << Account(tile);
        return accounts;
    }
    static QStringList Picked(const TRouletteForm& form) {
        return form.Picks() ? Accounts(*form.Picks()) : QStringList{QStringLiteral("(none)")};
    }
    // The students the peer-marking dialog was handed, in order.
    static QStringList MarkedStudents() {
        TModelLock lock;
        QStringList accounts;
        if (MarkFormState.students)
            for (const TStudent* student : *MarkFormState.students)
                accounts << student->account;
        return accounts;
    }
    static TStudentFrame* TileOf(const TRouletteForm& form, const QString& account) {
        for (TStudentFrame* tile : form.Tiles())
            if (Account(tile) == account) return tile;
        return nullptr;
    }

    std::unique_ptr<THandheld> handheld;
};
