// Zoom and pan on the real form: the wheel, the right-button drag with its resistance past a
// picture's edges, the settle animation, two- and three-finger gestures, and the window
// manager's close refused while the application's quit still ends.
#include "BoardFormFixture.h"

#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

namespace {

// QTest gives stationary touch points no position, so the tests hold a finger still by moving
// it to where it is.
class BoardView : public BoardFormBase {
protected:
    void SetUp() override {
        BoardFormBase::SetUp();
        Make();
        FTouch = TouchDevice();
    }
    void Wheel(QPoint at, int delta) {
        QWindowSystemInterface::handleWheelEvent(Window(), at, Window()->mapToGlobal(at), QPoint(),
                                                 QPoint(0, delta));
        QWindowSystemInterface::flushWindowSystemEvents();
    }
    void OpenPicture(int w, int h) {
        const QString path = FTemp.filePath(QStringLiteral("p.png"));
        ASSERT_TRUE(SolidPicture(w, h, 0xFF808080).save(path));
        FForm->OpenImage(path, true);
    }
    bool Settled() {
        return QTest::qWaitFor([&] { return !TBoardFormTest::Settling(*FForm); }, 5000);
    }
    QTest::QTouchEventWidgetSequence Touch() { return QTest::touchEvent(FForm.get(), FTouch); }

    QPointingDevice* FTouch = nullptr;
};

TEST_F(BoardView, WheelKeepsThePagePointUnderThePointer) {
    struct Step {
        QPoint at;
        int delta;
        double zoom;
        int panX, panY;
    } steps[] = {
        {{200, 100}, 120, 1.1, 18, 9},              // 200 - 200 / 1.1 = 18.18
        {{200, 100}, 120, 1.1 * 1.1, 34, 17},       // the same page point (200, 100)
        {{200, 100}, -120, 1.1 * 1.1 * 0.9, 16, 8}, // 200 - 200 / 1.089
    };
    Move(QPoint(200, 100));
    for (const Step& s : steps) {
        Wheel(s.at, s.delta);
        EXPECT_DOUBLE_EQ(FForm->Zoom(), s.zoom);
        EXPECT_EQ(FForm->PanX(), s.panX) << s.zoom;
        EXPECT_EQ(FForm->PanY(), s.panY) << s.zoom;
    }

    // After a right-button pan the pointer's page point still stays put.
    FForm->GotoPage(0);
    Press(QPoint(500, 500), Qt::RightButton);
    QTest::mouseMove(Window(), QPoint(400, 450));
    Release(QPoint(400, 450), Qt::RightButton);
    EXPECT_EQ(FForm->PanX(), 100);
    EXPECT_EQ(FForm->PanY(), 50);
    Move(QPoint(300, 200)); // over page point (400, 250)
    Wheel(QPoint(300, 200), 120);
    EXPECT_EQ(FForm->PanX(), 127); // 400 - 300 / 1.1
    EXPECT_EQ(FForm->PanY(), 68);  // 250 - 200 / 1.1
    EXPECT_FALSE(TBoardFormTest::Settling(*FForm)) << "a plain board never springs back";

    // Limits, and the wheel right after a touch.
    for (int i = 0; i < 20; ++i)
        Wheel(QPoint(300, 200), -120);
    EXPECT_DOUBLE_EQ(FForm->Zoom(), 0.2);
    for (int i = 0; i < 60; ++i)
        Wheel(QPoint(300, 200), 120);
    EXPECT_DOUBLE_EQ(FForm->Zoom(), 30.0);
    TBoardFormTest::SetLastTouch(*FForm, FNow - 499);
    Wheel(QPoint(300, 200), -120);
    EXPECT_DOUBLE_EQ(FForm->Zoom(), 30.0);
}

TEST_F(BoardView, DragPastThePicturesEdgeMeetsResistanceAndSlidesBack) {
    OpenPicture(2880, 1620); // fit 2/3 on 1920 x 1080
    ASSERT_DOUBLE_EQ(FForm->Zoom(), 2.0 / 3.0);
    ASSERT_EQ(FForm->PanX(), 0);
    Press(QPoint(500, 500), Qt::RightButton);
    QTest::mouseMove(Window(), QPoint(567, 500)); // 100.5 page units past the left edge
    EXPECT_EQ(FForm->PanX(), -39);                // 100 ^ 0.8 = 39.8
    EXPECT_EQ(FForm->PanY(), 0);
    Release(QPoint(567, 500), Qt::RightButton);
    EXPECT_TRUE(TBoardFormTest::Settling(*FForm));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(FForm->PanX(), 0);
    EXPECT_LE(TBoardFormTest::SettleSteps(*FForm), 10);
}

TEST_F(BoardView, PinchOutBelowTheFitResistsThenSettlesInFiveSteps) {
    OpenPicture(2880, 1620);
    const double fit = FForm->Zoom();
    Touch().press(0, QPoint(660, 540)).commit();
    FNow += 50;
    Touch().move(0, QPoint(660, 540)).press(1, QPoint(1260, 540)).commit();
    EXPECT_TRUE(Page().Strokes.empty()) << "the first finger's dot taken back";
    EXPECT_EQ(FForm->InputState(), 2);
    EXPECT_EQ(TBoardFormTest::PinchDistance(*FForm), 600);
    FNow += 10;
    Touch().move(0, QPoint(810, 540)).move(1, QPoint(1110, 540)).commit(); // asks for 1/3
    EXPECT_NEAR(FForm->Zoom(), std::sqrt(fit * fit / 2), 1e-6);            // 0.471
    Touch().release(0, QPoint(810, 540)).release(1, QPoint(1110, 540)).commit();
    EXPECT_EQ(FForm->InputState(), 0);
    ASSERT_TRUE(Settled());
    EXPECT_GE(TBoardFormTest::SettleSteps(*FForm), 5);
    EXPECT_LE(TBoardFormTest::SettleSteps(*FForm), 6);
    EXPECT_DOUBLE_EQ(FForm->Zoom(), double(float(fit)));
}

TEST_F(BoardView, PinchZoomsAboutTheFingersCentre) {
    Touch().press(0, QPoint(700, 500)).commit();
    FNow += 20;
    Touch().move(0, QPoint(700, 500)).press(1, QPoint(1100, 500)).commit(); // 400 apart: pinch
    ASSERT_EQ(FForm->InputState(), 2);
    FNow += 10;
    Touch().move(0, QPoint(500, 500)).move(1, QPoint(1300, 500)).commit();
    EXPECT_DOUBLE_EQ(FForm->Zoom(), 2.0);
    EXPECT_EQ(FForm->PanX(), 450); // page point 900 stays under x 900
    EXPECT_EQ(FForm->PanY(), 250);
}

TEST_F(BoardView, CloseFingersPanAndAThirdFingerKeepsThePan) {
    Touch().press(0, QPoint(500, 500)).commit();
    FNow += 20;
    Touch().move(0, QPoint(500, 500)).press(1, QPoint(600, 500)).commit(); // 100 apart, under 1920 div 10
    EXPECT_EQ(FForm->InputState(), 3);
    FNow += 10;
    Touch().move(0, QPoint(550, 530)).move(1, QPoint(650, 530)).commit();
    EXPECT_EQ(FForm->PanX(), -50);
    EXPECT_EQ(FForm->PanY(), -30);

    FNow += 10;
    Touch().move(0, QPoint(550, 530)).move(1, QPoint(650, 530)).press(2, QPoint(600, 620)).commit();
    EXPECT_EQ(FForm->InputState(), 3);
    FNow += 10;
    Touch().move(0, QPoint(550, 530)).move(1, QPoint(650, 530)).move(2, QPoint(600, 620)).commit();
    EXPECT_EQ(FForm->PanY(), -60) << "the third finger moves the centroid";
    // Lifting one of three fingers keeps the pan; lifting one of the last two ends it.
    Touch().move(0, QPoint(550, 530)).move(1, QPoint(650, 530)).release(2, QPoint(600, 620)).commit();
    EXPECT_EQ(FForm->InputState(), 3);
    Touch().move(0, QPoint(550, 530)).release(1, QPoint(650, 530)).commit();
    EXPECT_EQ(FForm->InputState(), 0);
    Touch().release(0, QPoint(550, 530)).commit();
    EXPECT_TRUE(Page().Strokes.empty());
}

TEST_F(BoardView, ThreeFingersPanFromDrawing) {
    Touch().press(0, QPoint(500, 500)).commit();
    ASSERT_EQ(FForm->InputState(), 1);
    FNow += 30;
    Touch().move(0, QPoint(500, 500)).press(1, QPoint(900, 500)).commit(); // far apart: pinch at first
    FNow += 30;
    Touch().move(0, QPoint(500, 500)).move(1, QPoint(900, 500)).press(2, QPoint(700, 800)).commit();
    EXPECT_TRUE(Page().Strokes.empty());
    EXPECT_EQ(FForm->InputState(), 2) << "an open pinch goes on";
    Touch().release(0, QPoint(500, 500)).release(1, QPoint(900, 500)).release(2, QPoint(700, 800)).commit();

    // From idle, three fingers at once pan.
    FNow += 1000;
    Touch().press(0, QPoint(500, 500)).press(1, QPoint(520, 500)).press(2, QPoint(540, 500)).commit();
    EXPECT_EQ(FForm->InputState(), 3);
}

TEST_F(BoardView, WindowManagersCloseIsRefusedButQuitEnds) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(Window());
    EXPECT_TRUE(FForm->isVisible());
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace
