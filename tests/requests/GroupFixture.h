// The request test host with groups: a recording group-screen server, helpers that build the
// lesson's groups and place students, and an activity for the group chat.
#pragma once

#include "RequestFixture.h"
#include "TeamRecorder.h"

#include "TCollectionContent.h"
#include "TMarkFormState.h"
#include "TQuickAnswerState.h"
#include "TStudent.h"
#include "TTeam.h"

inline TStudent* Stu(int i) {
    TModelLock lock;
    return Students->at(QStringLiteral("s%1").arg(i));
}
inline QString Account(int i) {
    return QStringLiteral("s%1").arg(i);
}
// A student signs in on the connection, which binds him to it.
inline QJsonObject Login(int i, int conn = 0) {
    return OnConn(SignInReq(Account(i), {{QStringLiteral("versionCode"), 2}}), conn);
}
inline QJsonObject Await(QJsonObject frame, std::initializer_list<QJsonArray> waits) {
    QJsonArray list;
    for (const QJsonArray& wait : waits)
        list.append(wait);
    frame[QStringLiteral("await")] = list;
    return frame;
}
inline QJsonArray Wait(int conn, qint32 cmd, int count) {
    return QJsonArray{conn, cmd, count};
}

class GroupTest : public RequestTest {
protected:
    GroupTest() : FTeamPort("OMX_PORT_1235", "0") {}
    void SetUp() override {
        RequestTest::SetUp();
        team = std::make_unique<TTeamRecorder>();
        DmTeamServer = team.get();
        TModelLock lock;
        MarkFormState.Reset();
        QuickAnswerState.Reset();
    }
    void TearDown() override {
        {
            TModelLock lock;
            MarkFormState.Reset();
            QuickAnswerState.Reset();
        }
        RequestTest::TearDown();
        DmTeamServer = nullptr;
        team.reset();
    }

    // The next lesson of a fresh course with students s1..sN.
    void Restart(int students) {
        dmMain->EndLesson();
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        Start(students);
    }

    // The lesson's groups 1..count; placed[g] lists the students (by number) of group g.
    static void Teams(qint32 mode, qint32 count, qint32 max,
                      const std::map<int, std::vector<int>>& placed = {}) {
        TModelLock lock;
        CurrentLesson->BuildTeams(TGroupMode::Free, count, max);
        CurrentLesson->groupMode = mode;
        for (const auto& [g, members] : placed)
            for (int i : members) {
                TStudent* s = Students->at(Account(i));
                CurrentLesson->teams->at(g)->members.push_back(s);
                s->groupId = g;
            }
    }
    // The members of group g as student numbers, in member order.
    static QStringList Members(qint32 g) {
        TModelLock lock;
        QStringList accounts;
        for (const TStudent* s : CurrentLesson->teams->at(g)->members)
            accounts.append(s->account);
        return accounts;
    }
    // A running group activity without a time limit; its number.
    static TAct* GroupAct(qint32 groupMode = 1) {
        return AddAct(
            [](TAct* act) { return std::make_unique<TGroupworkContent>(act, 5, QStringLiteral("g")); },
            groupMode);
    }

    TScopedEnv FTeamPort;
    std::unique_ptr<TTeamRecorder> team;
};
