// The teacher's handheld drives the host's windows: the operation switch of START_OPT, run on
// the UI thread while the handheld's connection waits, and the deferred actions it starts,
// which open, close, click or hand data to a dialog, or end the lesson, 100 ms later.
#pragma once

#include "TPushQueue.h"
#include "WinTable.h"

#include <functional>
#include <vector>

class TUserBase;

// The switch for one request of user (the connection's, tested again here: a lesson open and
// the user its teacher, else NEED_LOGIN). Sets answer's code always, and isMult and optionCnt
// with a -6 where a choice question is at hand. The window-state reports that its operations
// queue are added to reports. UI thread; what a dialog throws passes to the caller.
void RunWinOpt(const TUserBase* user, const omx3::StartOptReq& request, omx3::StartOptRes& answer,
               std::vector<TPushTaskPtr>& reports);

enum class TDeferredKind {
    Open,      // a new dialog of the window, or the open one brought to the front
    Close,     // the dialog's Close
    Click,     // the named control's click
    Operate,   // the entry's operateLater with the carried data
    EndLesson, // the lesson ends, without the teacher's question
};

// Runs the action 100 ms from now on the UI thread: it reads the window's reference again
// then, does nothing when the dialog is gone, and frees what it carries in any case. An
// exception is logged. UI thread.
void StartDeferred(qint32 win, TDeferredKind kind, const char* control = nullptr, TWinOptData data = {});

// Actions started and not run yet. UI thread.
int DeferredActionsPending();

// Told on the UI thread after each deferred action ran (or found nothing), for whoever wants
// to follow them; empty by default.
inline std::function<void(qint32 win, TDeferredKind kind, bool acted)> DeferredActionDone;
