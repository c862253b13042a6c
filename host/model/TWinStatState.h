// What the window-state report to the teacher's handheld says about the host's windows, kept
// where any thread can read it: whether a slide show was found, and one record per window
// (open or not, and that window's part of the report). The main window and the dialogs keep it
// up to date on the UI thread; the report reads it and never a widget.
#pragma once

#include "TLessonBiz.pb.h"

#include <QtGlobal>

#include <array>
#include <mutex>

class TWinStatState {
public:
    // Window numbers run from 0 (the slide show) to 16; the handheld uses the same numbers.
    static constexpr int WindowCount = 17;

    // One reported window: its number and the TWinStat field of its sub-message (0: none).
    struct TKind {
        qint32 win;
        int field;
    };
    // The windows the report names, in the order they are tested: the first open one is the
    // front window. Windows 0 and 6 are never named.
    static constexpr std::array<TKind, 15> TestOrder = {{
        {16, 0},
        {15, 0},
        {14, 0},
        {13, omx3::TWinStat::kPieWinFieldNumber},
        {10, omx3::TWinStat::kStuMarkWinFieldNumber},
        {12, omx3::TWinStat::kStuAnswerWinFieldNumber},
        {11, omx3::TWinStat::kPushWinFieldNumber},
        {9, omx3::TWinStat::kTeacherMarkWinFieldNumber},
        {8, omx3::TWinStat::kPickWinFieldNumber},
        {7, omx3::TWinStat::kQuestionWinFieldNumber},
        {5, omx3::TWinStat::kApplyWinFieldNumber},
        {4, 0},
        {3, omx3::TWinStat::kGroupWinFieldNumber},
        {2, omx3::TWinStat::kSignWinFieldNumber},
        {1, omx3::TWinStat::kClassOverWinFieldNumber},
    }};
    // The field of the window's sub-message, 0 when it has none or is not reported.
    static int SubField(qint32 win);

    void SetPpt(bool slideShow);
    // The window's record: open or not and, when open, a TWinStat that carries only its
    // sub-message (the caller created it when the window has one). Other windows out of range
    // are ignored.
    void Set(qint32 win, bool open, const omx3::TWinStat& sub = {});
    bool IsOpen(qint32 win) const;

    // Fills ppt and, from the first open window of the test order, winType and its
    // sub-message (winType 0 when none is open). airplay is the caller's. Any thread.
    void Fill(omx3::TWinStat& report) const;

    // No slide show, no window open.
    void Reset();

private:
    struct TRecord {
        bool open = false;
        omx3::TWinStat sub;
    };
    // Guards everything below. Taken by the UI thread as it writes a record and by any thread
    // that fills a report; nothing else is done while it is held (no other lock, no widget,
    // no socket), so it never waits behind the model lock or the network.
    mutable std::mutex FLock;
    qint32 FPpt = 0;
    std::array<TRecord, WindowCount> FRecords;
};

// The one window state of the run.
extern TWinStatState WinStatState;
