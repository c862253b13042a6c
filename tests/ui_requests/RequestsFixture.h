// What the requests and questions tests share: the lesson host with the handheld's window
// operation wired as start-up wires it, a shell stand-in on the real IPC, and devices from
// outside the process (tests/peers/handheld_peer.py, driven frame by frame) that the test binds
// to applicants or logs in as students.
#pragma once

#include "ClassroomFixture.h"

#include "ModelLock.h"
#include "TDmServerTestHooks.h"
#include "TStudent.h"
#include "TTeacher.h"
#include "TWinStatState.h"
#include "remote/WinOpt.h"

#include <memory>
#include <vector>

class TRequestsTest : public TClassroomTest {
protected:
    void SetUp() override {
        TClassroomTest::SetUp();
        if (HasFatalFailure()) return;
        // The group follows an accepted result a moment later, not a second.
        TDmServerTestHooks::SetResendDelay(*server, 50);
        BeginAndSettle(3);
        delete SignInForm.data();
        delete StudentForm.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ReplaceCurrentTeacher(
            std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));
        WinStatState.Reset();
    }
    void TearDown() override {
        ProcessUntil([] { return DeferredActionsPending() == 0; });
        handheld.reset();
        devices.clear();
        TClassroomTest::TearDown();
        WinStatState.Reset();
    }

    // A device connected from outside and not logged in.
    THandheld& Device() {
        devices.push_back(std::make_unique<THandheld>(server->TcpPort()));
        return *devices.back();
    }
    // A join request of account bound to a device of its own, as a producer of requests would
    // leave it: in the applications map, owned there.
    THandheld& Applicant(const QString& account, const QString& name, qint32 version = 3) {
        THandheld& device = Device();
        auto student = std::make_unique<TStudent>(account, name, QString(), 0, QString());
        student->versionCode = version;
        student->id = 1000 + qint64(devices.size());
        EXPECT_TRUE(ProcessUntil(
            [&] { return TDmServerTestHooks::BindUser(*server, device.localPort, student.get()); }));
        TModelLock lock;
        if (!Applicants) Applicants = std::make_unique<TApplicantMap>();
        (*Applicants)[account] = std::move(student);
        return device;
    }
    void LogInHandheld() {
        handheld = std::make_unique<THandheld>(server->TcpPort());
        ASSERT_TRUE(handheld->LogIn());
    }
    // The window state the handheld reads now.
    QJsonObject WinStat() { return handheld->Ask(GetWinStat())[QStringLiteral("winStat")].toObject(); }

    // The pushes a device receives up to and including the first of cmd (at most 10).
    static QJsonArray PushesThrough(THandheld& device, qint32 cmd) {
        QJsonArray seen;
        for (int i = 0; i < 10; ++i) {
            const QJsonArray one = device.Pushes(1);
            if (one.isEmpty()) break;
            seen.append(one.at(0));
            if (one.at(0)[QStringLiteral("cmd")].toInt() == cmd) break;
        }
        return seen;
    }
    // The commands of pushes, in order.
    static std::vector<qint32> Commands(const QJsonArray& pushes) {
        std::vector<qint32> commands;
        for (const QJsonValue& push : pushes)
            commands.push_back(push[QStringLiteral("cmd")].toInt());
        return commands;
    }
    // The applyResult of the first PUSH_APPLY_RESULT among pushes, -1 without one.
    static int ApplyResult(const QJsonArray& pushes) {
        for (const QJsonValue& push : pushes)
            if (push[QStringLiteral("cmd")].toInt() == omx3::PUSH_APPLY_RESULT)
                return push[QStringLiteral("fields")][QStringLiteral("applyResult")].toInt(-1);
        return -1;
    }

    std::unique_ptr<THandheld> handheld; // the teacher's
    // A group screen bound to a connection by a test; freed after the server has stopped.
    std::unique_ptr<TTeamScreen> screen;
    std::vector<std::unique_ptr<THandheld>> devices;
};
