// A flying text on a real X server without a compositing manager: the screen shows the red
// text where its label is, and nothing else of the desktop changes.
#include "MainFormFixture.h"

#include "TRandom.h"
#include "X11ScreenCopy.h"
#include "X11WindowShape.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class TMiddle : public TRandom {
public:
    qint32 Between(qint32 low, qint32 high) override { return (low + high) / 2; }
};

class BarrageX11 : public TMainFormTest {
protected:
    void TearDown() override {
        try {
            if (DmMain) DmMain->EndLesson();
        } catch (...) {
        }
        TMainFormTest::TearDown();
    }
};

TEST_F(BarrageX11, TheRedTextShowsAndNothingElseChanges) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_FALSE(X11CompositorRunning());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("course")));
    QString error;
    ASSERT_TRUE(dmMain->StartLesson(MakeCourse(dir.filePath(QStringLiteral("course")), 1), &error));
    QWidget below;
    below.setAutoFillBackground(true);
    QPalette palette = below.palette();
    palette.setColor(QPalette::Window, QColor(30, 140, 60));
    below.setPalette(palette);
    below.setGeometry(50, 50, 900, 700);
    below.show();
    Settle(500);
    form->show();
    // No window manager keeps it on top here: raised by hand over the window shown before.
    form->raise();
    form->BarrageTimer->stop(); // the test moves the text itself
    Settle(800);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QImage before = X11CopyScreen(screen);
    ASSERT_FALSE(before.isNull());

    qint32 number = 0;
    {
        TModelLock lock;
        number = CurrentLesson->AddAsk(RosterStudent(1), QStringLiteral("为什么天是蓝的"), QString())->num;
    }
    TMiddle middle;
    form->SetBarrageRandom(&middle);
    form->AddBarrage(number);
    ASSERT_EQ(form->Barrages().size(), 1u);
    QLabel* label = form->Barrages().begin()->first;
    // Brought into view as the ticks would.
    while (label->x() > 200)
        form->BarrageTimerTimer();
    Settle(800);
    const QImage after = X11CopyScreen(screen);
    const QRect text = label->geometry().translated(form->geometry().topLeft());
    int red = 0;
    int changedOutside = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb now = after.pixel(x, y);
            if (text.contains(x, y)) {
                if (qRed(now) > 200 && qGreen(now) < 60 && qBlue(now) < 60) ++red;
            } else if (now != before.pixel(x, y)) {
                ++changedOutside;
            }
        }
    EXPECT_GT(red, 200) << "no red text on the screen at " << text.x() << "," << text.y();
    EXPECT_EQ(changedOutside, 0) << "pixels changed outside the text";
}

} // namespace
