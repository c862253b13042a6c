// The deferred dialog actions: each a single-shot UI timer that owns what it carries.
#include "WinOpt.h"

#include "FormRegistry.h"
#include "TDmMain.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcWinTable)

namespace {

constexpr int DeferMs = 100;

// UI thread only.
int Pending = 0;

struct TDeferred {
    qint32 win = 0;
    TDeferredKind kind = TDeferredKind::Close;
    const char* control = nullptr;
    TWinOptData data;
};

// True when it acted on a dialog (or ended the lesson).
bool Act(const TDeferred& action) {
    if (action.kind == TDeferredKind::EndLesson) {
        // Not inside an end that is already running (a question of the end shown meanwhile).
        if (!DmMain || DmMain->IsBusy()) return false;
        DmMain->EndLesson();
        return true;
    }
    const TWinEntry* entry = WinEntryOf(action.win);
    if (!entry) return false;
    QWidget* form = entry->reference();
    if (action.kind == TDeferredKind::Open) {
        // Opened meanwhile, by the teacher or an earlier request: one dialog stays, in front.
        const bool opening = !form && entry->open;
        if (opening) entry->open();
        BringOpenFormToFront();
        return opening;
    }
    if (!form) return false;
    switch (action.kind) {
    case TDeferredKind::Close:
        form->close();
        break;
    case TDeferredKind::Click:
        entry->click(*form, action.control);
        break;
    case TDeferredKind::Operate:
        entry->operateLater(*form, action.data);
        break;
    default:
        break;
    }
    return true;
}

void Run(const TDeferred& action) {
    --Pending;
    bool acted = false;
    try {
        acted = Act(action);
    } catch (const std::exception& e) {
        qCWarning(lcWinTable) << "deferred action on window" << action.win << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcWinTable) << "deferred action on window" << action.win << "failed";
    }
    if (DeferredActionDone) DeferredActionDone(action.win, action.kind, acted);
}

} // namespace

int DeferredActionsPending() {
    return Pending;
}

void StartDeferred(qint32 win, TDeferredKind kind, const char* control, TWinOptData data) {
    auto action = std::make_shared<TDeferred>();
    action->win = win;
    action->kind = kind;
    action->control = control;
    action->data = std::move(data);
    ++Pending;
    // The timer's functor holds the only reference: the copy goes with it, run or not.
    QTimer::singleShot(DeferMs, Qt::PreciseTimer, QCoreApplication::instance(), [action] { Run(*action); });
}
