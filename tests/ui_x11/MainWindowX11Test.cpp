// The main window up on an X server with no compositing manager: nothing of it paints over
// the desktop, and a click goes through it to the window below.
#include "ModelLock.h"
#include "TRoomMainForm.h"
#include "TSubject.h"
#include "TestSession.h"
#include "X11ScreenCopy.h"
#include "X11WindowShape.h"
#include "XTestClick.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// A plain window that counts the presses it receives.
class TBelow : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(MainWindowX11, ClicksGoThroughAndTheScreenStaysAsItWas) {
    UsePrivateSession();
    TestApp();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_FALSE(X11CompositorRunning()) << "this test is about the desktop without a compositor";
    {
        // A course is open: no course dialog comes up over the desktop meanwhile.
        TModelLock lock;
        CurrentSubject = std::make_unique<TSubject>();
    }
    TBelow below;
    below.setAutoFillBackground(true);
    QPalette palette = below.palette();
    palette.setColor(QPalette::Window, QColor(30, 140, 60));
    below.setPalette(palette);
    below.setGeometry(100, 100, 400, 300);
    below.show();
    ASSERT_TRUE(RunUntil([&] { return below.isVisible(); }));
    Settle(500);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QImage before = X11CopyScreen(screen);
    ASSERT_FALSE(before.isNull());

    TRoomMainForm form;
    form.show();
    Settle(800);
    ASSERT_TRUE(form.isVisible());
    EXPECT_EQ(form.geometry(), screen) << "maximised over the desktop";
    const QImage after = X11CopyScreen(screen);
    EXPECT_TRUE(after == before) << "the main window painted over the desktop";

    ASSERT_TRUE(XTestClick(300, 250));
    EXPECT_TRUE(RunUntil([&] { return below.presses == 1; })) << "the click did not reach the window below";

    TModelLock lock;
    CurrentSubject.reset();
}
