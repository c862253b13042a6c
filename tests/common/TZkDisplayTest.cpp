// The monitor list over Qt's offscreen screens configured as five monitors of different
// shapes and scales (the offscreen platform orders its screens by name and makes the first
// one primary), and the classification and logical rectangles on hand-made lists.
#include "TZkDisplay.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <memory>
#include <stdexcept>

namespace {

// Gives the four edges in the order left, top, right, bottom, so a failed comparison shows
// positions and not a width and height.
std::string ToString(const TRect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) +
           ", " + std::to_string(r.Bottom) + ")";
}

class ScreensEnv : public ::testing::Environment {
public:
    // The order matters here: the exception is asked for while no application exists, then the
    // platform is chosen, and only then is the application built.
    void SetUp() override {
        // Asked before the application exists: no monitors yet, and no harm done.
        EXPECT_THROW(GetPrimaryMonitor(), std::runtime_error);
        // Qt picks its platform plugin while the QGuiApplication is being constructed, so the
        // variable has to be set before that. The file name is joined by adjacent string literals,
        // which means OMX_TEST_SCREENS_JSON must expand to a quoted literal.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" OMX_TEST_SCREENS_JSON);
        // QGuiApplication keeps referring to argc and argv for as long as it lives, which is
        // beyond the end of SetUp; static storage keeps them valid.
        static int argc = 1;
        static char arg0[] = "display_test";
        static char* argv[] = {arg0, nullptr};
        FApp = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Destroys the application at the end of the test run instead of leaving it to the destruction
    // of static objects.
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QGuiApplication> FApp;
};

// GoogleTest takes ownership of the environment and deletes it. Registering it in a
// namespace-scope initialiser puts it in place before the tests start, so SetUp runs ahead of the
// first one.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ScreensEnv);

} // namespace

TEST(Display, OffscreenScreensBecomeTheMonitorList) {
    // Asserted, not just expected, because the loop below indexes five entries.
    ASSERT_EQ(QGuiApplication::screens().size(), 5) << "offscreen screen configuration not applied";
    const TMonitorList& list = InitDisplayMonitors();
    ASSERT_EQ(list.AllMonitors.size(), 5u);
    EXPECT_EQ(&InitDisplayMonitors(), &list) << "built once";

    struct Want {
        int id;
        bool primary;
        int scale;
        TRect rect;
        int kind;
        int wideIndex;
    };
    // Monitor 4 is 1920x1201, one pixel too tall for kind 1, and so becomes kind 3. Monitor 3 is
    // 2560x1080, wider than 16:9, and becomes kind 2 with the first wide index.
    const Want want[] = {
        {1, true, 150, {0, 0, 2560, 1440}, 0, 0},      {2, false, 125, {-1920, 0, 0, 1080}, 1, 0},
        {3, false, 100, {2560, 0, 5120, 1080}, 2, 1},  {4, false, 200, {5120, 0, 7040, 1201}, 3, 0},
        {5, false, 300, {7040, 0, 10880, 2160}, 3, 0}, // exactly 16:9 and taller than 1200
    };
    for (size_t i = 0; i < 5; ++i) {
        const TDisplayMonitor& m = *list.AllMonitors[i];
        const Want& w = want[i];
        SCOPED_TRACE("monitor " + std::to_string(i + 1));
        EXPECT_EQ(m.Id, w.id);
        EXPECT_EQ(m.Primary, w.primary);
        EXPECT_EQ(m.Scale, w.scale);
        EXPECT_EQ(m.MonitorRect, w.rect) << ToString(m.MonitorRect);
        // The offscreen platform has no panels: the work area is the whole monitor.
        EXPECT_EQ(m.WorkRect, w.rect) << ToString(m.WorkRect);
        // The kind and wide index in the primary monitor's row are fillers; they are not compared.
        if (!w.primary) {
            EXPECT_EQ(m.Kind, w.kind);
            EXPECT_EQ(m.WideIndex, w.wideIndex);
        }
    }
    // One, one and two make four of the five monitors: the primary one is in AllMonitors but in
    // none of these three lists.
    EXPECT_EQ(list.StandardMonitors.size(), 1u);
    EXPECT_EQ(list.WideMonitors.size(), 1u);
    EXPECT_EQ(list.TallMonitors.size(), 2u);

    const TDisplayMonitor* primary = GetPrimaryMonitor();
    EXPECT_EQ(primary, list.AllMonitors[0]);
    // 2560 / 1.5 is 1706.67 and is cut to 1706, not rounded up; 1440 / 1.5 is exactly 960.
    EXPECT_EQ(MonitorLogicalRect(*primary), (TRect{0, 0, 1706, 960}))
        << ToString(MonitorLogicalRect(*primary));
    // The picture set follows the primary monitor's scale.
    EXPECT_EQ(PictureScaleSuffix(primary->Scale), QStringLiteral("_15"));

    // The monitor left of the primary one keeps its negative Left.
    EXPECT_EQ(MonitorLogicalRect(*list.AllMonitors[1]), (TRect{-1920, 0, -384, 864}));
}

TEST(Display, ScreenCopyOfTheWorkArea) {
    // Without an X display the copy comes from Qt's own screen, at the primary's size.
    const QImage shot = CaptureScreen(false);
    // The size is in physical pixels; at scale 150 the logical size would be only 1706x960.
    EXPECT_EQ(shot.size(), QSize(2560, 1440));
}

TEST(Display, ScaleFromFactor) {
    // The percentage is cut, not rounded: 110 / 96 is 1.1458, which gives 114. A factor of zero
    // falls back to 100.
    const std::pair<double, int> cases[] = {
        {96 / 96.0, 100},  {120 / 96.0, 125}, {144 / 96.0, 150}, {168 / 96.0, 175}, {192 / 96.0, 200},
        {240 / 96.0, 250}, {288 / 96.0, 300}, {110 / 96.0, 114}, {0.0, 100},
    };
    for (const auto& [f, want] : cases)
        EXPECT_EQ(ScaleFromFactor(f), want) << f;
}

TEST(Display, Classification) {
    TMonitorList list;
    const TRect work{0, 0, 1920, 1040};
    // The primary monitor goes in first, so the cases below start at Id 2.
    list.Add(true, 100, {0, 0, 1920, 1080}, work);
    struct Case {
        int w, h, kind, wideIndex;
    };
    // Height 1200 is still kind 1 and 1201 is kind 3. The wide shape wins over the height:
    // 3440x1440 is taller than 1200 yet stays kind 2. Wide indexes count from 1 in the order of
    // adding, and other kinds have 0.
    const Case cases[] = {
        {1920, 1080, 1, 0}, {1920, 1200, 1, 0}, {1920, 1201, 3, 0}, {2560, 1440, 3, 0},
        {1280, 1024, 1, 0}, {2560, 1080, 2, 1}, {3440, 1440, 2, 2},
    };
    // Each monitor is placed against the right edge of the one before, beginning where the primary
    // one ends.
    int x = 1920;
    for (const Case& c : cases) {
        const TDisplayMonitor* m = list.Add(false, 100, {x, 0, x + c.w, c.h}, {x, 0, x + c.w, c.h});
        x += c.w;
        EXPECT_EQ(m->Kind, c.kind) << c.w << "x" << c.h;
        EXPECT_EQ(m->WideIndex, c.wideIndex) << c.w << "x" << c.h;
    }
    EXPECT_EQ(list.AllMonitors.size(), 8u);
    EXPECT_EQ(list.StandardMonitors.size(), 3u);
    EXPECT_EQ(list.WideMonitors.size(), 2u);
    EXPECT_EQ(list.TallMonitors.size(), 2u);
    // Ids are positions counted from 1, so index 7 holds Id 8.
    EXPECT_EQ(list.AllMonitors[7]->Id, 8);
    EXPECT_EQ(GetPrimaryMonitor(list), list.AllMonitors[0]);
}

TEST(Display, LogicalRectangles) {
    TMonitorList list;
    const TDisplayMonitor* big = list.Add(true, 150, {0, 0, 2560, 1440}, {0, 0, 2560, 1400});
    EXPECT_EQ(MonitorLogicalRect(*big), (TRect{0, 0, 1706, 960}));
    const TDisplayMonitor* hd = list.Add(false, 125, {0, 0, 1920, 1080}, {0, 0, 1920, 1040});
    // 1920 / 1.25 = 1536 and 1040 / 1.25 = 832; the work area is scaled by the same rule as the
    // whole monitor.
    EXPECT_EQ(MonitorLogicalWorkRect(*hd), (TRect{0, 0, 1536, 832}));
    const TDisplayMonitor* left = list.Add(false, 200, {-3840, -100, 0, 2060}, {-3840, -100, 0, 2000});
    // Only the size is divided by the scale, while the left top corner stays in physical
    // coordinates. The width 3840 / 2 = 1920 puts the right edge at -3840 + 1920 = -1920, and the
    // height 2160 / 2 = 1080 puts the bottom at -100 + 1080 = 980.
    EXPECT_EQ(MonitorLogicalRect(*left), (TRect{-3840, -100, -1920, 980}));
    EXPECT_EQ(MonitorLogicalWorkRect(*left), (TRect{-3840, -100, -1920, 950}));
}

TEST(Display, NoPrimaryRaises) {
    TMonitorList list;
    // Both ways of having no primary monitor must raise: an empty list here, and below a list
    // whose sole monitor is not primary.
    EXPECT_THROW(GetPrimaryMonitor(list), std::runtime_error);
    list.Add(false, 100, {0, 0, 800, 600}, {0, 0, 800, 600});
    EXPECT_THROW(GetPrimaryMonitor(list), std::runtime_error);
}
