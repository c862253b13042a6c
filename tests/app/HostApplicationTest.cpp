/*
 * Posts a user event to an object whose handler throws, and checks that the application shows the
 * exception's text in a box and keeps its loop running for a later timer.
 */
#include "ModalDriver.h"
#include "THostApplication.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class TThrowsOnEvent : public QObject {
public:
    int handled = 0;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        ++handled;
        throw std::runtime_error("handler failed");
    }
};

} // namespace

TEST(HostApplication, HandlerExceptionIsReportedAndTheLoopGoesOn) {
    // Qt keeps references to argc and argv, so they must outlive the application object.
    static int argc = 1;
    static char name[] = "omx-test";
    static char* argv[] = {name, nullptr};
    THostApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // as the host runs: only the main window ends it
    TModalDriver driver;
    driver.Expect(TModalDriver::Ok);

    TThrowsOnEvent target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    bool laterEventRan = false;
    // quit() makes exec() return 0; had the exception ended the loop, laterEventRan would stay
    // false.
    QTimer::singleShot(50, [&] {
        laterEventRan = true;
        QCoreApplication::quit();
    });
    EXPECT_EQ(app.exec(), 0);
    EXPECT_EQ(target.handled, 1);
    EXPECT_TRUE(laterEventRan);
    ASSERT_EQ(driver.seen, QStringList{QStringLiteral("HandlerErrorBox")});
    EXPECT_EQ(driver.texts, QStringList{QStringLiteral("handler failed")});
}
