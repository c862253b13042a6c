// A test host for the teacher's handheld: the main window, the lesson controller and the real
// device server with a lesson of a few students, the handheld's window operation wired as
// start-up wires it, and a handheld from outside the process (tests/peers/handheld_peer.py)
// that the test drives request by request while the host's event loop runs.
#pragma once

#include "HandheldPeer.h"
#include "LessonFixture.h"

#include "FormRegistry.h"
#include "ModelLock.h"
#include "TLessonBiz.pb.h"
#include "TTeacher.h"
#include "TWinStatState.h"
#include "forms/marking/TGroupScoreForm.h"
#include "remote/WinOpt.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

class TRemoteTest : public TLessonTest {
protected:
    void SetUp() override {
        TLessonTest::SetUp();
        if (HasFatalFailure()) return;
        DeferredActionDone = [this](qint32 win, TDeferredKind kind, bool acted) {
            done.push_back({win, kind, acted, clock.elapsed()});
        };
        clock.start();
        BeginAndSettle(3);
        CloseAll();
        ReplaceCurrentTeacher(
            std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));
        WinStatState.Reset();
    }
    // The handheld's operations as the program runs them, timed, with a step after each.
    void Wire(THostCoreOptions& wiring) override {
        TLessonTest::Wire(wiring);
        wiring.winOpt = [this](const TUserBase* user, const omx3::StartOptReq& request,
                               omx3::StartOptRes& answer, std::vector<TPushTaskPtr>& reports) {
            switchStarts.push_back(clock.elapsed());
            RunWinOpt(user, request, answer, reports);
            switchEnds.push_back(clock.elapsed());
            if (afterSwitch) std::exchange(afterSwitch, nullptr)();
        };
    }
    void TearDown() override {
        // What is still pending runs before the lesson ends.
        ProcessUntil([] { return DeferredActionsPending() == 0; });
        DeferredActionDone = nullptr;
        TLessonTest::TearDown();
        WinStatState.Reset();
    }

    // Every dialog the handheld can name is closed and freed.
    static void CloseAll() {
        for (QPointer<QWidget>* slot : FormRegistry)
            delete slot->data();
        for (QPointer<QWidget>* slot : {&ImgForm, &TeacherMarkForm})
            delete slot->data();
        delete GroupScoreForm.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Waits for the deferred actions started so far.
    static bool Settle() {
        return ProcessUntil([] { return DeferredActionsPending() == 0; });
    }

    struct TDone {
        qint32 win;
        TDeferredKind kind;
        bool acted;
        qint64 at; // ms on clock
    };
    QElapsedTimer clock;
    std::vector<qint64> switchStarts; // ms on clock
    std::vector<qint64> switchEnds;
    std::function<void()> afterSwitch; // once, on the UI thread, right after the next switch
    std::vector<TDone> done;
};

// A dialog created and shown, as the teacher has it open.
template <class Form, class... Args> Form* Show(Args... args) {
    auto* form = new Form(args...);
    form->show();
    return form;
}
