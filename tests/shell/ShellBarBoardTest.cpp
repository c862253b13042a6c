// The bar and the whiteboard, offscreen and on an X screen under a window manager: the Pen
// button on a screen shot and back, the host's picture annotated and handed back to a
// stand-in answer view, nothing handed back when the view is gone, a missing picture reported
// after the reply, the lesson's end. On the X screen also what the screen shows: the shot
// leaves the bar out, and the bar stays in front of the full-screen board.
#include "Global.h"
#include "ShellFixture.h"
#include "ShellGeometry.h"
#include "TBoardForm.h"
#include "TBtnForm.h"
#include "TNavMainForm.h"
#include "TPage.h"
#include "TZkDisplay.h"

#include "Utils.h"

#include "ipc/AddressableWindow.h"
#include "ipc/Messaging.h"

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace omx::platform;

namespace {

struct TBoardBench {
    TProgramFolder folder;
    std::unique_ptr<TNavMainForm> form;
    const TDisplayMonitor* m = nullptr;

    TBoardBench() {
        UsePrivateSession();
        TestApp();
        InitDisplayMonitors();
        m = GetPrimaryMonitor();
        form = std::make_unique<TNavMainForm>(nullptr, folder.Path());
        BtnForm->HideTimer()->stop();
        BtnForm->ShowErrors = false;
        BtnForm->ScreenShotSettleMs = 10;
    }
    QString Exchange() const { return folder.File(QStringLiteral("tmp.jpg")); }
    int Top(int place) const {
        int top = 0;
        BarTopFor(place, TBtnForm::BarHeight, *m, &top);
        return top;
    }
    bool WaitTop(int place) const {
        return WaitUntil([&] { return std::abs(BtnForm->PhysicalPos().y() - Top(place)) <= 1; }, 5000);
    }
};

// The host's answer view: counts what reaches it.
struct TAnswerView {
    int saved = 0;
    AddressableWindow window{HostAnswerView.Class(), HostAnswerView.Title(),
                             [this](unsigned m, WParam, LParam) {
                                 if (m == WM_ANNOTATION_SAVED) ++saved;
                                 return LResult(0);
                             }};
};

TEST(ShellBarBoard, PenOpensTheBoardOnAShotAndClosesItWritingNothing) {
    TBoardBench b;
    TBtnForm& bar = *BtnForm;
    bar.show();
    bar.ImgPenClick();
    ASSERT_TRUE(bar.LastError().isEmpty()) << qPrintable(bar.LastError());
    EXPECT_TRUE(BoardForm->isVisible());
    EXPECT_FALSE(BoardForm->IsAnnotatingHostImage());
    EXPECT_EQ(bar.parentWidget(), BoardForm);
    EXPECT_TRUE(bar.isWindow());
    EXPECT_TRUE(bar.isVisible());
    EXPECT_TRUE(bar.BkgRect()->isVisible());
    EXPECT_TRUE(bar.BkgGlow()->isEnabled());
    const QImage shot(b.Exchange());
    EXPECT_EQ(shot.size(), QSize(b.m->MonitorRect.Width(), b.m->MonitorRect.Height()));
    EXPECT_TRUE(b.WaitTop(BP_MONITOR_BOTTOM));
    // The bar stays addressable in front of the board.
    EXPECT_EQ(FindWindow(ShellButtonBar.Class(), ShellButtonBar.Title()), bar.WindowHandle());

    ASSERT_TRUE(QFile::remove(b.Exchange()));
    bar.ImgPenClick();
    EXPECT_FALSE(BoardForm->isVisible());
    EXPECT_EQ(bar.parentWidget(), b.form.get());
    EXPECT_FALSE(QFileInfo::exists(b.Exchange()));
    EXPECT_TRUE(b.WaitTop(BP_WORK_AREA_BOTTOM));
}

// The bar's strip of buttons on the screen, in physical pixels.
QRect StripOnScreen(const TBtnForm& bar) {
    const double f = GetPrimaryMonitor()->Scale / 100.0;
    const QRect g = bar.BkgRect()->geometry();
    return QRect(bar.PhysicalPos() + QPoint(qRound(g.x() * f), qRound(g.y() * f)),
                 QSize(int(g.width() * f), int(g.height() * f)));
}

// The mean difference per colour channel between a part of a screen shot and a picture.
double MeanDifference(const QImage& shot, const QRect& part, const QImage& picture) {
    const QImage a = shot.copy(part).convertToFormat(QImage::Format_RGB32);
    const QImage b = picture.scaled(part.size()).convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return double(sum) / (3.0 * qMax(1, a.width() * a.height()));
}

// The strip as the X server shows it: no compositor, so the translucent window's pixels as
// they are, which is the strip over black.
QImage StripOverBlack(const TBtnForm& bar) {
    const QPixmap strip = bar.BkgRect()->grab();
    QImage out(strip.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(strip.devicePixelRatio());
    out.fill(Qt::black);
    QPainter p(&out);
    p.drawPixmap(0, 0, strip);
    return out;
}

TEST(ShellBarBoard, OnTheScreenTheShotLeavesOutTheBarWhichStaysInFrontOfTheBoard) {
    TBoardBench b;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X screen";
    TBtnForm& bar = *BtnForm;
    bar.ScreenShotSettleMs = 150;
    const QImage bare = CaptureScreen(true);
    bar.show();
    ASSERT_TRUE(WaitUntil([&] { return bar.windowHandle() && bar.windowHandle()->isExposed(); }));
    const QRect before = StripOnScreen(bar);
    // The X server shows the bar a little after Qt painted it.
    ASSERT_TRUE(WaitUntil([&] {
        return MeanDifference(CaptureScreen(true), before, StripOverBlack(bar)) < 8;
    })) << "the bar never showed on the screen";
    ASSERT_GT(MeanDifference(bare, before, StripOverBlack(bar)), 20)
        << "the strip looks like the bare screen";

    bar.ImgPenClick();
    ASSERT_TRUE(bar.LastError().isEmpty()) << qPrintable(bar.LastError());
    const QImage shot(b.Exchange());
    EXPECT_LT(MeanDifference(shot, before, bare.copy(before)), 8) << "the bar is on the shot";
    ASSERT_TRUE(b.WaitTop(BP_MONITOR_BOTTOM));
    const QRect after = StripOnScreen(bar);
    EXPECT_NE(after.top(), before.top());
    EXPECT_TRUE(WaitUntil([&] {
        return MeanDifference(CaptureScreen(true), after, StripOverBlack(bar)) < 8;
    })) << "the board covers the bar";
    bar.ImgPenClick();
    EXPECT_FALSE(BoardForm->isVisible());
}

TEST(ShellBarBoard, HostPictureIsAnnotatedAndHandedBack) {
    TBoardBench b;
    TAnswerView view;
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(128, 128, 128)); // mid grey: any pen colour stands out
    ASSERT_TRUE(picture.save(b.Exchange(), "JPG"));

    bool ok = false;
    EXPECT_EQ(SendMessage(b.form->WindowHandle(), WM_SHELL_NOTIFY, SN_ANNOTATE, 0, &ok), 0);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(BoardForm->isVisible());
    EXPECT_TRUE(BoardForm->IsAnnotatingHostImage());
    EXPECT_EQ(BtnForm->parentWidget(), BoardForm);
    EXPECT_TRUE(b.WaitTop(BP_MONITOR_BOTTOM));

    // A stroke across the middle of the board.
    const int cx = b.m->MonitorRect.Width() / 2;
    const int cy = b.m->MonitorRect.Height() / 2;
    BoardForm->FormMouseDown(Qt::LeftButton, float(cx - 200), float(cy));
    for (int x = cx - 200; x <= cx + 200; x += 10)
        BoardForm->FormMouseMove(Qt::LeftButton, float(x), float(cy + (x % 40 == 0 ? 3 : 0)));
    BoardForm->FormMouseUp(Qt::LeftButton, float(cx + 200), float(cy));

    BoardForm->CloseImgClick();
    EXPECT_FALSE(BoardForm->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return view.saved == 1; }));
    const QImage back(b.Exchange());
    ASSERT_EQ(back.size(), picture.size());
    int changed = 0;
    for (int y = 0; y < back.height(); ++y) {
        for (int x = 0; x < back.width(); ++x) {
            const QRgb p = back.pixel(x, y);
            changed +=
                std::abs(qRed(p) - 128) + std::abs(qGreen(p) - 128) + std::abs(qBlue(p) - 128) > 90 ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 50) << "the stroke is on the handed-back picture";
    EXPECT_TRUE(b.WaitTop(BP_WORK_AREA_BOTTOM));
}

TEST(ShellBarBoard, NothingHandedBackWithoutTheAnswerView) {
    TBoardBench b;
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(b.Exchange(), "JPG"));
    int saved = 0;
    {
        TAnswerView view;
        BtnForm->AnnotateHostImage();
        ASSERT_TRUE(BoardForm->isVisible());
        saved = view.saved;
    }
    ASSERT_TRUE(QFile::remove(b.Exchange()));
    BtnForm->ImgPenClick();
    EXPECT_FALSE(BoardForm->isVisible());
    EXPECT_FALSE(QFileInfo::exists(b.Exchange()));
    EXPECT_EQ(saved, 0);
}

TEST(ShellBarBoard, MissingHostPictureIsReportedAfterTheReply) {
    TBoardBench b;
    bool ok = false;
    EXPECT_EQ(SendMessage(b.form->WindowHandle(), WM_SHELL_NOTIFY, SN_ANNOTATE, 0, &ok), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(BtnForm->LastError(), QStringLiteral("指定的背景不存在"));
    EXPECT_TRUE(BoardForm->isVisible());
    // Background and glow never stay off.
    EXPECT_TRUE(BtnForm->BkgGlow()->isEnabled());
}

TEST(ShellBarBoard, LessonEndHidesAndEmptiesTheBoard) {
    TBoardBench b;
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(b.Exchange(), "JPG"));
    SendMessage(b.form->WindowHandle(), WM_SHELL_NOTIFY, SN_LESSON, 1);
    BtnForm->AnnotateHostImage();
    ASSERT_TRUE(BoardForm->isVisible());
    ASSERT_TRUE(QFile::remove(b.Exchange()));
    SendMessage(b.form->WindowHandle(), WM_SHELL_NOTIFY, SN_LESSON, 0);
    EXPECT_FALSE(BoardForm->isVisible());
    EXPECT_TRUE(PageList.empty());
    EXPECT_FALSE(QFileInfo::exists(b.Exchange()));
    // Parent and place are left as they were.
    EXPECT_EQ(BtnForm->parentWidget(), BoardForm);
}

} // namespace
