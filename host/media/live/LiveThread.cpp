/*
 * Runs a unit's loop on a worker, keeps the exception that ended it, and carries calls from the
 * loop to the UI thread. Synchronize blocks the loop until the UI thread has run the call, so
 * WaitFor must process events there instead of simply joining.
 */
#include "LiveThread.h"

#include "AvError.h"
#include "LiveLog.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

TThread::~TThread() {
    Shutdown();
}

void TThread::Start() {
    FWorker.Start([this] {
        try {
            FLoop();
        } catch (...) {
            FFatalException = std::current_exception();
        }
    });
}

namespace {

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no event loop to post to, so every thread counts as the UI
    // thread.
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

void TThread::WaitFor() {
    if (!FWorker.Started()) return;
    // The instance is tested separately, since OnUiThread is also true when no application exists
    // to process events.
    if (QCoreApplication::instance() && OnUiThread()) {
        while (!FWorker.Done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    FWorker.Join();
}

void TThread::Shutdown() {
    // The stop request comes first; a loop that runs until told to end would otherwise keep the
    // wait going forever.
    Terminate();
    WaitFor();
}

QString TThread::FatalMessage() const {
    if (!FFatalException) return {};
    try {
        std::rethrow_exception(FFatalException);
    } catch (const TMediaException& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

void TThread::Synchronize(const std::function<void()>& call) {
    if (OnUiThread()) {
        call();
        return;
    }
    // Carries an exception across the event loop, which must not be unwound through. Capturing by
    // reference works because the blocking call keeps this frame alive until the lambda has
    // finished.
    std::exception_ptr raised;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                call();
            } catch (...) {
                raised = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (raised) std::rethrow_exception(raised);
}
