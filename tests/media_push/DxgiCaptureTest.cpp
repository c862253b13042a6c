// The desktop capture on a private Xvfb: colours where they were painted, as B,G,R,A, copied
// or read where the grab left them; the monitor at the origin as the default; unknown names
// and small buffers refused.
#include "AvError.h"
#include "ScopedEnv.h"
#include "TDxgiCapture.h"
#include "X11ScreenGrabber.h"
#include "XDesk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Probe {
    int x, y;
    uint8_t b, g, r;
};

// Paints the rectangles the probes look at.
void PaintProbes(XDesk& desk) {
    desk.Fill(0, 0, 100, 50, 0xFF0000);
    desk.Fill(200, 100, 60, 60, 0x00FF00);
    desk.Fill(1300, 700, 65, 67, 0x0000FF); // reaches the last pixel of the 1365x767 screen
    desk.Fill(600, 300, 10, 10, 0x123456);
}
const Probe Probes[] = {
    {0, 0, 0x00, 0x00, 0xFF},      {99, 49, 0x00, 0x00, 0xFF},   {230, 130, 0x00, 0xFF, 0x00},
    {1364, 766, 0xFF, 0x00, 0x00}, {605, 305, 0x56, 0x34, 0x12},
};

TEST(DxgiCapture, GrabsTheMonitorAtTheOriginAsBgra) {
    XDesk desk;
    ASSERT_TRUE(desk.Ok());
    PaintProbes(desk);

    std::shared_ptr<TDxgiCapture> capture = DxgiCaptureEnsure();
    ASSERT_TRUE(capture);
    ASSERT_FALSE(capture->DefaultDevice().isEmpty());
    EXPECT_EQ(capture->Outputs().at(capture->DefaultDevice()).Left, 0);

    std::vector<uint8_t> buffer(size_t(1365) * 767 * 4, 0xAB);
    int width = 0, height = 0;
    ASSERT_TRUE(capture->GrabFrame(QString(), buffer.data(), buffer.size(), &width, &height));
    EXPECT_EQ(width, 1365);
    EXPECT_EQ(height, 767);
    for (const Probe& p : Probes) {
        const uint8_t* px = buffer.data() + (size_t(p.y) * size_t(width) + size_t(p.x)) * 4;
        EXPECT_EQ(px[0], p.b) << p.x << "," << p.y;
        EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(px[2], p.r) << p.x << "," << p.y;
        EXPECT_EQ(px[3], 0xFF) << p.x << "," << p.y;
    }

    // The same grab by the monitor's own name.
    int w2 = 0, h2 = 0;
    EXPECT_TRUE(capture->GrabFrame(capture->DefaultDevice(), buffer.data(), buffer.size(), &w2, &h2));
    EXPECT_EQ(w2, 1365);
}

// Where the grab left it: the shared-memory image, or without shared memory (a display named
// "unix:N" counts as remote) the plain image. The fourth byte carries nothing.
TEST(DxgiCapture, InPlaceGrabShowsThePaintedColoursWithAndWithoutSharedMemory) {
    XDesk desk;
    ASSERT_TRUE(desk.Ok());
    PaintProbes(desk);
    const std::string display = std::getenv("DISPLAY");
    for (const std::string& name : {display, "unix" + display}) {
        TScopedEnv env("DISPLAY", name);
        const std::unique_ptr<X11ScreenGrabber> grabber = X11ScreenGrabber::Open();
        ASSERT_TRUE(grabber) << name;
        X11GrabView view;
        ASSERT_TRUE(grabber->GrabInPlace(0, 0, 1365, 767, &view)) << name;
        EXPECT_EQ(view.Width, 1365) << name;
        EXPECT_EQ(view.Height, 767) << name;
        ASSERT_GE(view.Stride, 1365 * 4) << name;
        for (const Probe& p : Probes) {
            const uint8_t* px = view.Data + size_t(p.y) * size_t(view.Stride) + size_t(p.x) * 4;
            EXPECT_EQ(px[0], p.b) << name << " " << p.x << "," << p.y;
            EXPECT_EQ(px[1], p.g) << name << " " << p.x << "," << p.y;
            EXPECT_EQ(px[2], p.r) << name << " " << p.x << "," << p.y;
        }
        // One pixel past the screen's right edge: refused, not a BadMatch that ends the process.
        EXPECT_FALSE(grabber->GrabInPlace(1, 0, 1365, 767, &view)) << name;
    }
    // Through the capture object, under its lock.
    std::shared_ptr<TDxgiCapture> capture = DxgiCaptureEnsure();
    ASSERT_TRUE(capture);
    int seenWidth = 0;
    uint8_t firstBlue = 0xAB;
    EXPECT_TRUE(capture->GrabFrameInPlace(QString(), [&](const X11GrabView& view) {
        seenWidth = view.Width;
        firstBlue = view.Data[0];
    }));
    EXPECT_EQ(seenWidth, 1365);
    EXPECT_EQ(firstBlue, 0x00); // red at the origin
}

TEST(DxgiCapture, RefusesUnknownNamesAndSmallBuffers) {
    std::shared_ptr<TDxgiCapture> capture = DxgiCaptureEnsure();
    ASSERT_TRUE(capture);
    std::vector<uint8_t> buffer(size_t(1365) * 767 * 4 - 1, 0xAB);
    int width = -1, height = -1;
    try {
        capture->GrabFrame(QStringLiteral("NO-SUCH-OUTPUT"), buffer.data(), buffer.size(), &width, &height);
        ADD_FAILURE() << "an unknown name was grabbed";
    } catch (const TMediaException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DeviceName NOT found"));
    }
    bool used = false;
    EXPECT_THROW(
        capture->GrabFrameInPlace(QStringLiteral("NO-SUCH-OUTPUT"), [&](const X11GrabView&) { used = true; }),
        TMediaException);
    EXPECT_FALSE(used);
    // One byte short of the monitor: refused, nothing written, the sizes untouched.
    EXPECT_FALSE(capture->GrabFrame(QString(), buffer.data(), buffer.size(), &width, &height));
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    EXPECT_EQ(buffer.front(), 0xAB);
    EXPECT_EQ(buffer.back(), 0xAB);
}

TEST(DxgiCapture, RecreationLeavesHeldObjectsUsable) {
    std::shared_ptr<TDxgiCapture> held = DxgiCaptureEnsure();
    std::shared_ptr<TDxgiCapture> fresh = DxgiCaptureRecreate();
    ASSERT_TRUE(fresh);
    EXPECT_NE(held, fresh);
    EXPECT_EQ(DxgiCapture(), fresh);
    std::vector<uint8_t> buffer(size_t(1365) * 767 * 4);
    int width = 0, height = 0;
    EXPECT_TRUE(held->GrabFrame(QString(), buffer.data(), buffer.size(), &width, &height));
}

} // namespace
