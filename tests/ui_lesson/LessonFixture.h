// The main window, its controller and the real device server on a screen of the run's size,
// a shell stand-in on the real IPC, and the media engines replaced by recorders.
#pragma once

#include "MainFormFixture.h"
#include "OffscreenScreen.h"

#include "FormRegistry.h"
#include "TDmMain.h"
#include "THostCore.h"

#include <QDir>

#include <mutex>
#include <vector>

// Stands in for the broadcast and the mirroring receiver; the receiver's starts may come from
// any thread.
struct TMediaRecorder {
    // The engines the wiring hands on: this recorder's, which outlives them.
    THostMedia Media() {
        THostMedia media;
        media.control.BroadcastStart = [this] { broadcasting = true; };
        media.control.BroadcastStop = [this] { broadcasting = false; };
        media.control.IsBroadcasting = [this] { return broadcasting.load(); };
        media.control.AirplayStart = [this](const TMirrorStart& start) {
            std::lock_guard lock(FLock);
            FStarts.push_back(start);
            receiverRunning = true;
        };
        media.control.AirplayIsRunning = [this] { return receiverRunning.load(); };
        return media;
    }

    std::vector<TMirrorStart> Starts() {
        std::lock_guard lock(FLock);
        return FStarts;
    }

    std::atomic<bool> broadcasting = false;
    std::atomic<bool> receiverRunning = false;

private:
    std::mutex FLock;
    std::vector<TMirrorStart> FStarts;
};

class TLessonTest : public TMainFormTest {
protected:
    void SetUp() override {
        OffscreenApp();
        TMainFormTest::SetUp();
    }
    void TearDown() override {
        try {
            if (DmMain) DmMain->EndLesson();
        } catch (...) {
        }
        TMainFormTest::TearDown();
    }
    void Wire(THostCoreOptions& wiring) override { wiring.media = media.Media(); }

    // Opens a course of that many students and its lesson, as the course dialog would, and
    // waits for what its begin starts (the sign-in board, the receiver's start on a thread of
    // its own), so no start is still under way when the test ends.
    void BeginAndSettle(int students = 2) {
        const std::size_t starts = media.Starts().size();
        Begin(students);
        ASSERT_TRUE(ProcessUntil([] { return !SignInForm.isNull(); }));
        ASSERT_TRUE(ProcessUntil([&] { return media.Starts().size() > starts; }));
    }

    // Opens a course of that many students and its lesson, as the course dialog would.
    void Begin(int students = 2) {
        QDir(dir.path()).mkdir(QStringLiteral("course"));
        QString error;
        ASSERT_TRUE(dmMain->StartLesson(MakeCourse(dir.filePath(QStringLiteral("course")), students), &error))
            << error.toStdString();
        PostToMainWindow(WM_LESSON_CHANGED);
    }

    static bool LessonOpen() { return DmMain && DmMain->IsLessonOpen(); }

    TMediaRecorder media;
};
