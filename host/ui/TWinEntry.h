// The host's windows as the teacher's handheld sees them: one entry per window number (0 the
// slide show in front of the main window, 1 to 16 the dialogs), read by the handheld's window
// table (remote/) for its operations (START_OPT) and for the window-state report. The
// operations' rules live in the table's switch; an entry only says how to reach and drive its
// own dialog.
//
// Each window's entry is built by its own function in its own source file beside its dialog
// (the list at the end), so a dialog fills in its hooks there without touching the switch or
// another window's entry, and the table reaches the dialogs only through these entries. A hook
// left empty takes the default written beside it. Every hook runs on the UI thread and may
// throw: the switch hands an exception back to the handheld as its error reply, a deferred
// action logs it.
#pragma once

#include "TLessonBiz.pb.h"
#include "WinOptData.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

struct TWinEntry {
    qint32 win = -1;
    QString name; // the dialog's class, for the log

    // The window's single instance, null while it is not open. Window 0: the main window.
    std::function<QWidget*()> reference;

    // Opens a new dialog: created with the application as owner, stored in its reference and
    // shown. Empty: the handheld cannot open it (only windows 1, 6, 7, 8 and 11 are opened).
    std::function<void()> open;

    // Whether the named control (SecondImg, ApplyCbox, TeacherMarkBtn, StudentMarkBtn) is
    // enabled. Default: a child widget of that object name exists and is enabled.
    std::function<bool(QWidget& form, const char* control)> enabled;

    // What the teacher's click on the named control does (SecondImg, SigninImg, GroupImg,
    // RefuseBtn, TeacherMarkBtn, StudentMarkBtn, CntBtn, CorrectBtn), with a null sender.
    // Default: a button of that object name is clicked, a picture's Click is sent with a null
    // sender.
    std::function<void(QWidget& form, const char* control)> click;

    // The dialog's own remote operation, called at once by the switch with the request:
    // window 0 turns the slides (opt), 2, 7 and 10 their DoWinOpt with fun and opt, 5 accepts
    // the application of account, 6 does nothing, 8 picks, lets answer or assigns (fun 1 to 3
    // with opt, accounts and stuCnt), 11 and 12 check the content operation fun with actOpt.
    // Its result becomes the result code for windows 5, 8, 11 and 12 (0 done, negative
    // refused; -6 a choice question without a correct answer). Default: nothing, and -1 where
    // the result is used.
    std::function<qint32(QWidget& form, const omx3::StartOptReq& request)> operate;

    // The deferred operation with data, 100 ms after the switch: window 3 groups
    // (TGroupForm::DoWinOpt), 6 sets the group-screen mode, 9 takes the teacher's scores, 11
    // runs the content operation, 12 changes the answer wall's view. Default: nothing.
    std::function<void(QWidget& form, const TWinOptData& data)> operateLater;

    // Windows 11 and 12 after a -6: the choice question at hand, when there is one.
    std::function<std::optional<TChoiceFacts>(QWidget& form)> choice;

    // Fills the window's sub-message of the report (already created in stat; a window whose
    // report has none gets no call). Reads the dialog as it is now. Default: left empty.
    std::function<void(QWidget& form, omx3::TWinStat& stat)> fill;
};

// The reference hook of a dialog kept in a QPointer.
inline std::function<QWidget*()> ReferenceOf(QPointer<QWidget>& reference) {
    return [&reference] { return reference.data(); };
}

// One function per window, each in its own source file beside its dialog.
TWinEntry SlideShowWinEntry();    // 0
TWinEntry LessonWinEntry();       // 1, more tools
TWinEntry SignInWinEntry();       // 2
TWinEntry GroupWinEntry();        // 3
TWinEntry GroupScoreWinEntry();   // 4
TWinEntry ApplyWinEntry();        // 5
TWinEntry TeamWinEntry();         // 6
TWinEntry AskWinEntry();          // 7
TWinEntry RouletteWinEntry();     // 8
TWinEntry TeacherMarkWinEntry();  // 9
TWinEntry MarkWinEntry();         // 10
TWinEntry PushWinEntry();         // 11
TWinEntry AnswerWinEntry();       // 12
TWinEntry OptionChartWinEntry();  // 13
TWinEntry ImgWinEntry();          // 14
TWinEntry EditerWinEntry();       // 15
TWinEntry AnswerDetailWinEntry(); // 16
