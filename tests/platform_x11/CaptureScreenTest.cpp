// CaptureScreen on a real X server through Qt's xcb platform: the work-area copy shows the
// push dialog; the whole-screen shot hides it for the copy and shows it again afterwards.
// The dialog is found as the host's push dialog is, by its shared class and caption.
#include "SharedNames.h"
#include "TZkDisplay.h"
#include "Utils.h"
#include "ipc/AddressableWindow.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTemporaryDir>

#include <thread>

namespace {

class GreenWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(QPoint(0, 0), size()), QColor(0, 255, 0));
    }
};

int GreenPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0x00FF00) ++n;
    return n;
}

} // namespace

TEST(CaptureScreen, HidesThePushDialogOnlyForTheWholeScreenShot) {
    // A private session: the dialog's window is registered there, not in the desktop's.
    QTemporaryDir session;
    qputenv("OMX_RUNTIME_DIR", QFile::encodeName(session.path() + QStringLiteral("/rt")));
    int argc = 1;
    char arg0[] = "capture_test";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));

    const TDisplayMonitor* m = GetPrimaryMonitor();
    EXPECT_EQ(m->MonitorRect, (TRect{0, 0, 1280, 1024}));

    GreenWindow push;
    push.setTitle(HostPushDialog.Title());
    omx::platform::AddressableWindow addressable(HostPushDialog.Class(), HostPushDialog.Title(), {});
    ASSERT_NE(addressable.Handle(), 0u);
    addressable.SetOps(
        {[&push] { return push.isVisible(); }, [&push](bool show) { push.setVisible(show); }, {}});
    push.setFlag(Qt::X11BypassWindowManagerHint);
    push.setGeometry(300, 200, 200, 100);
    push.show();
    // Wait until the window is on the screen.
    QElapsedTimer timer;
    timer.start();
    QImage shot;
    while (timer.elapsed() < 5000) {
        QGuiApplication::processEvents();
        shot = CaptureScreen(false);
        if (GreenPixels(shot) > 4000) break;
    }
    EXPECT_EQ(shot.size(), QSize(1280, 1024));
    EXPECT_GT(GreenPixels(shot), 4000) << "the work-area copy shows the dialog";

    // Off the UI thread too (the device server's screen-shot request).
    QImage fromThread;
    std::thread t([&] { fromThread = CaptureScreen(false); });
    t.join();
    EXPECT_GT(GreenPixels(fromThread), 4000);

    const QImage whole = CaptureScreen(true);
    EXPECT_EQ(whole.size(), QSize(1280, 1024));
    EXPECT_EQ(GreenPixels(whole), 0) << "the whole-screen shot hides the push dialog";
    EXPECT_TRUE(push.isVisible()) << "and shows it again";

    // A dialog that was not visible stays hidden.
    push.hide();
    QGuiApplication::processEvents();
    CaptureScreen(true);
    EXPECT_FALSE(push.isVisible());
}
