// Shared by the board form's tests: an offscreen screen of 1920 x 1080, a fresh form per test
// on a fake clock, the form's inner state, and real Qt input on the form.
#pragma once

#include "BoardControls.h"
#include "BoardResources.h"
#include "TBoardForm.h"
#include "TZkDisplay.h"
#include "TestSession.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The one application, on an offscreen screen the size of a common monitor.
// Under Xvfb (QT_QPA_PLATFORM=xcb) the real X screen is used as it is.
inline QApplication& BoardFormApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QStringLiteral("xcb")) return TestApp();
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(R"({"windowFrameMargins": false, "screens": [{"name": "board", "x": 0, "y": 0,
            "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    return TestApp();
}

// One touch device for the test program, kept by the application.
inline QPointingDevice* TouchDevice() {
    static QPointingDevice* device = [] {
        QPointingDevice* d = QTest::createTouchDevice();
        d->setParent(qApp);
        return d;
    }();
    return device;
}

// The form's own fields, for tests.
class TBoardFormTest {
public:
    static void SetView(TBoardForm& f, double zoom, int panX, int panY) {
        f.FZoom = zoom;
        f.FPanX = panX;
        f.FPanY = panY;
    }
    static void SetTool(TBoardForm& f, int tool) { f.FTool = tool; }
    static std::uint32_t LastTouch(const TBoardForm& f) { return f.FLastTouchTime; }
    static void SetLastTouch(TBoardForm& f, std::uint32_t t) { f.FLastTouchTime = t; }
    static bool Settling(const TBoardForm& f) { return f.FSettle.isActive(); }
    static int SettleSteps(const TBoardForm& f) { return f.FSettleSteps; }
    static const TStroke* LiveStroke(const TBoardForm& f) { return f.FLiveStroke; }
    static float AnchorX(const TBoardForm& f) { return f.FAnchorX; }
    static int PinchDistance(const TBoardForm& f) { return f.FPinchDistance; }
};

class BoardFormBase : public ::testing::Test {
protected:
    void SetUp() override {
        BoardFormApp();
        // The form's destructor frees these, so each test loads them again.
        LoadDotStamps();
        LoadBoardPens();
        BoardTempDir = FTemp.filePath(QStringLiteral("Board"));
        QDir().mkpath(BoardTempDir);
        PageList.clear();
        SysConfig.reset();
    }
    void TearDown() override {
        FForm.reset();
        PageList.clear();
    }

    // Frees the form and its pages and loads again what its destructor freed, for the next
    // form of a table of cases.
    void Reset() {
        FForm.reset();
        PageList.clear();
        LoadDotStamps();
        LoadBoardPens();
    }

    // A shown form on a 1920 x 1080 monitor at the given scale.
    TBoardForm& Make(int scale = 100, bool show = true) {
        LoadToolPictures(scale);
        FMonitor.Primary = true;
        FMonitor.Scale = scale;
        FMonitor.MonitorRect = TRect{0, 0, 1920, 1080};
        FForm = std::make_unique<TBoardForm>(nullptr, &FMonitor, [this] { return FNow; });
        if (show) {
            FForm->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        }
        return *FForm;
    }

    template <typename T = TBoardControl> T* Child(const char* name) {
        return FForm->findChild<T*>(QLatin1String(name));
    }
    TPage& Page(int i = -1) { return *PageList[i < 0 ? FForm->PageIndex() : i]; }
    // The middle of a control, in the form's coordinates.
    QPoint CentreOf(const char* name) {
        QWidget* w = Child<QWidget>(name);
        return w->mapTo(FForm.get(), w->rect().center());
    }
    // Through the window system, so that Qt picks the widget under the pointer and keeps the
    // grab of a press as it does for a real mouse.
    QWindow* Window() { return FForm->windowHandle(); }
    void Press(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(Window(), b, {}, p); }
    void Move(QPoint p) { QTest::mouseMove(Window(), p); }
    void Release(QPoint p, Qt::MouseButton b = Qt::LeftButton) { QTest::mouseRelease(Window(), b, {}, p); }
    // A left drag through the points, each move 10 ms after the last.
    void Drag(std::initializer_list<QPoint> points) {
        auto it = points.begin();
        Press(*it);
        for (++it; it != points.end(); ++it) {
            FNow += 10;
            Move(*it);
        }
        FNow += 10;
        Release(*(points.end() - 1));
    }
    void Click(const char* name) {
        const QPoint p = CentreOf(name);
        Press(p);
        Release(p);
    }
    QString LabelText() { return Child<QLabel>("PageLabel")->text(); }
    QImage Shown() {
        FForm->repaint();
        return FForm->Backing();
    }

    std::uint32_t FNow = 1'000'000;
    TDisplayMonitor FMonitor;
    QTemporaryDir FTemp;
    std::unique_ptr<TBoardForm> FForm;
};

inline QImage SolidPicture(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}
