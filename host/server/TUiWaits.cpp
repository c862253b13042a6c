#include "TUiWaits.h"

#include "TOmxException.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <set>

namespace {

struct TCall {
    std::function<void()> fn;
    bool done = false;
    bool cancelled = false;
    std::exception_ptr error;
};

} // namespace

// Shared with the closures posted to the UI thread, so a late closure finds it alive.
struct TUiWaits::TState {
    // Guards everything below. Taken by waiters, by the UI thread around each closure (not
    // while fn runs) and by Open/CancelAll. Nothing blocking happens while it is held.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::set<std::shared_ptr<TCall>> waiting;
};

TUiWaits::TUiWaits() : FState(std::make_shared<TState>()) {}

TUiWaits::~TUiWaits() {
    CancelAll();
}

void TUiWaits::Open() {
    std::lock_guard lock(FState->lock);
    FState->open = true;
}

void TUiWaits::CancelAll() {
    std::lock_guard lock(FState->lock);
    FState->open = false;
    for (const auto& call : FState->waiting)
        call->cancelled = true;
    FState->waiting.clear();
    FState->changed.notify_all();
}

void TUiWaits::Run(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    auto call = std::make_shared<TCall>();
    call->fn = std::move(fn);
    {
        std::lock_guard lock(FState->lock);
        if (!FState->open || !app) throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
        FState->waiting.insert(call);
    }
    QMetaObject::invokeMethod(
        app,
        [state = FState, call] {
            {
                std::lock_guard lock(state->lock);
                if (call->cancelled) return;
            }
            std::exception_ptr error;
            try {
                call->fn();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(state->lock);
            call->error = error;
            call->done = true;
            state->waiting.erase(call);
            state->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(FState->lock);
    FState->changed.wait(lock, [&] { return call->done || call->cancelled; });
    if (!call->done) throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
    if (call->error) std::rethrow_exception(call->error);
}
