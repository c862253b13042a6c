// A real widget made addressable: its handler runs on the UI thread and the window
// operations act on the widget.
#include "ipc/AddressableWidget.h"
#include "TestSession.h"
#include "ipc/Messaging.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace omx::platform;

namespace {

void SetUpApp() {
    // The private session is chosen before the application object is set up, and both tests go
    // through this function before they register a window.
    UsePrivateSession();
    TestApp();
}

// Runs f on a second thread and hands back its result. A request made there is served by this
// thread, so simply joining the worker would leave both waiting for each other. The result type
// must be default-constructible and cannot be void.
template <class F> auto FromWorker(F f) {
    // The UI thread keeps serving while a worker asks, as another program would.
    std::atomic<bool> done{false};
    decltype(f()) result{};
    std::thread worker([&] {
        result = f();
        done = true;
    });
    QElapsedTimer t;
    t.start();
    // Each round handles events for up to 20 ms and then looks at the flag again; after ten
    // seconds the loop ends even if the worker has not finished.
    while (!done && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    return result;
}

TEST(AddressableWidget, ServesMessagesAndWindowOperations) {
    SetUpApp();

    QWidget form;
    form.setGeometry(100, 50, 64, 556);
    const QThread* servedOn = nullptr;
    AddressableWindow* window = MakeAddressable(&form, QStringLiteral("FMTBtnForm"),
                                                QStringLiteral("Tolvane"), [&](unsigned, WParam, LParam) {
                                                    servedOn = QThread::currentThread();
                                                    return LResult(5);
                                                });
    const WindowHandle h = window->Handle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(FindWindow(QStringLiteral("FMTBtnForm"), QStringLiteral("Tolvane")), h);

    // The 5 comes from the handler above, which shows that the reply travels back to the asking
    // thread.
    EXPECT_EQ(FromWorker([&] { return SendMessage(h, WM_USER + 1, 0, 0); }), 5);
    EXPECT_EQ(servedOn, qApp->thread());

    EXPECT_FALSE(FromWorker([&] { return IsWindowVisible(h); }));
    EXPECT_TRUE(FromWorker([&] { return ShowWindow(h, true); }));
    EXPECT_TRUE(form.isVisible());
    const QRect rect = FromWorker([&] {
        QRect r;
        GetWindowRect(h, &r);
        return r;
    });
    const qreal s = form.devicePixelRatioF();
    // The rectangle is in physical pixels and includes the window frame, whereas Qt reports
    // logical ones. At a ratio of 1.5, a frame of 64 by 556 would be expected as 96 by 834.
    EXPECT_EQ(rect.size(),
              QSize(qRound(form.frameGeometry().width() * s), qRound(form.frameGeometry().height() * s)));
    EXPECT_TRUE(FromWorker([&] { return ShowWindow(h, false); }));
    EXPECT_FALSE(form.isVisible());
}

TEST(AddressableWidget, UnregistersWithItsForm) {
    SetUpApp();
    // The handle is kept outside the form's scope so that it can be queried after the form is
    // gone; destroying the form is all it takes to unregister.
    WindowHandle h = 0;
    {
        QWidget form;
        h = MakeAddressable(&form, QStringLiteral("FMTDialog"), QStringLiteral("Dialog"), {})->Handle();
        EXPECT_TRUE(IsWindow(h));
    }
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(FindWindow({}, QStringLiteral("Dialog")), 0u);
}

} // namespace
