// The dialog base under a real window manager (openbox on Xvfb): dragging the title bar moves
// the window, dragging an edge resizes it, both through the window manager as a user's
// pointer would.
#include "TBaseForm.h"
#include "TZkDisplay.h"
#include "TestSession.h"
#include "XTestClick.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool RunUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class BaseFormX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UsePrivateSession();
        TestApp();
        InitDisplayMonitors();
        FWindowManager = new QProcess;
        FWindowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FWindowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    }
    static void TearDownTestSuite() {
        FWindowManager->terminate();
        if (!FWindowManager->waitForFinished(10000)) FWindowManager->kill();
        delete FWindowManager;
    }
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(FWindowManager->waitForStarted(10000)) << "openbox is needed (scripts/setup installs it)";
        ASSERT_TRUE(RunUntil(WindowManagerRunning)) << "openbox did not come up";
    }

    // A sizeable dialog shown at (200, 150), its frame where the window manager put it.
    std::unique_ptr<TBaseForm> Shown() {
        TBaseDesign design;
        design.Caption = QStringLiteral("拖动");
        design.ClientSize = {520, 624};
        auto form = std::make_unique<TBaseForm>(design);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        form->move(200, 150);
        // openbox announces itself a moment before it manages windows, and a window mapped in
        // between is never shown: map it again until the window manager has it.
        const auto exposed = [&] { return form->windowHandle() && form->windowHandle()->isExposed(); };
        for (int attempt = 0; attempt < 5 && !exposed(); ++attempt) {
            form->show();
            if (RunUntil(exposed, 4000)) break;
            form->hide();
            Pump(200);
        }
        EXPECT_TRUE(exposed());
        Pump(300);
        return form;
    }

    static QProcess* FWindowManager;
};

QProcess* BaseFormX11::FWindowManager = nullptr;

// The dialog hands a drag on its title bar or edge to the window manager, which moves or sizes
// the window from the first motion it sees itself: on a loaded machine it takes over a step or
// two of the drag's ten late, and those are lost. So the window follows the drag less a whole
// number of its steps (a wrong scale or direction is no whole number of them); how many.
int StepsBeforeTheWindowManager(int got, int drag) {
    const int late = int(std::lround((drag - got) * 10.0 / drag));
    EXPECT_GE(late, 0) << got << " of " << drag;
    EXPECT_LE(late, 4) << got << " of " << drag;
    return late;
}

TEST_F(BaseFormX11, DraggingTheTitleBarMovesTheWindow) {
    const auto form = Shown();
    const QPoint before = form->geometry().topLeft();
    // A point of the title bar away from its pictures: its body, left of the buttons.
    const QPoint grab = form->TitleRect->mapToGlobal(QPoint(250, 20));
    ASSERT_TRUE(XTestDrag(grab.x(), grab.y(), grab.x() + 150, grab.y() + 90, [] { Pump(30); }));
    ASSERT_TRUE(RunUntil([&] { return form->geometry().topLeft() != before; }, 10000))
        << "the window did not move";
    // The drag's last motions reach the window later on a loaded machine: wait for where it
    // ends, not a fixed time, then check it.
    RunUntil([&] { return form->geometry().topLeft() - before == QPoint(150, 90); }, 10000);
    Pump(100);
    const QPoint moved = form->geometry().topLeft() - before;
    const int late = StepsBeforeTheWindowManager(moved.x(), 150);
    EXPECT_NEAR(moved.x(), 150 - late * 15, 4);
    EXPECT_NEAR(moved.y(), 90 - late * 9, 4);
    EXPECT_EQ(form->size(), QSize(520, 624));
}

TEST_F(BaseFormX11, DraggingAnEdgeResizesTheWindow) {
    const auto form = Shown();
    const QRect before = form->geometry();
    // The right edge's band, half-way down (the 5 units of the glow).
    const QPoint grab = form->mapToGlobal(QPoint(before.width() - 2, before.height() / 2));
    ASSERT_TRUE(XTestDrag(grab.x(), grab.y(), grab.x() + 120, grab.y(), [] { Pump(30); }));
    ASSERT_TRUE(RunUntil([&] { return form->width() != before.width(); }, 10000))
        << "the window did not resize";
    // As above: the size the drag ends at, however late its last motions are handled.
    RunUntil([&] { return std::abs(form->width() - before.width() - 120) <= 4; }, 10000);
    Pump(100);
    const int late = StepsBeforeTheWindowManager(form->width() - before.width(), 120);
    EXPECT_NEAR(form->width() - before.width(), 120 - late * 12, 4);
    EXPECT_EQ(form->height(), before.height());
    EXPECT_EQ(form->geometry().left(), before.left());
    // The client area followed the new size.
    EXPECT_EQ(form->ClientRect->width(), form->width() - 10);
}

// A modal box that blocks one of our stay-on-top dialogs lies above it and takes the first
// click on its button, whether it belongs to the dialog or to no window.
TEST_F(BaseFormX11, ModalBoxOverADialogTakesTheFirstClick) {
    for (bool parented : {true, false}) {
        SCOPED_TRACE(parented ? "box of the dialog" : "box of no window");
        const auto form = Shown();
        QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), QStringLiteral("一节课只支持一次分组"),
                        QMessageBox::Ok | QMessageBox::Cancel, parented ? form.get() : nullptr);
        // Over the middle of the dialog, wherever the window manager would centre it.
        box.adjustSize();
        box.move(form->geometry().center() - box.rect().center());
        // A click that went elsewhere leaves the box up: end it, and say so.
        bool lost = false;
        QTimer::singleShot(15000, &box, [&] {
            lost = true;
            box.done(QMessageBox::Cancel);
        });
        QTimer::singleShot(0, &box, [&] {
            ASSERT_TRUE(
                RunUntil([&] { return box.windowHandle() && box.windowHandle()->isExposed(); }, 10000));
            Pump(300);
            QAbstractButton* ok = box.button(QMessageBox::Ok);
            const QPoint at = ok->mapToGlobal(ok->rect().center());
            EXPECT_TRUE(XTestClick(at.x(), at.y()));
        });
        EXPECT_EQ(box.exec(), QMessageBox::Ok);
        EXPECT_FALSE(lost);
        Pump(100);
    }
}

} // namespace
