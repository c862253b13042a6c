// The image viewer: the picture fitted to the screen as it opens, quarter turns, the shrinking
// on a click and the plain close, a picture that cannot be read, hidden or freed as it closes,
// and the push dialog going first.
#include "EditorFixture.h"

#include "forms/push/TContentFrame.h"

#include <QPropertyAnimation>

namespace {

const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);

class ImgFormTest : public TEditorTest {
protected:
    // A picture red on its left half and blue on its right.
    QString Picture(const QString& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Blue);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                image.setPixel(x, y, Red);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    static bool Settled(TImgForm* viewer) {
        return QTest::qWaitFor(
            [viewer] {
                return viewer->FloatAnimation1->state() == QAbstractAnimation::Stopped &&
                       viewer->FloatAnimation2->state() == QAbstractAnimation::Stopped;
            },
            5000);
    }
    static QSizeF SizeOf(const TImgForm* viewer) {
        return {viewer->MainImg->SizeWidth(), viewer->MainImg->SizeHeight()};
    }
    // The colour the viewer shows at a point of the screen.
    static QRgb At(TImgForm* viewer, QPoint at) { return viewer->grab().toImage().pixel(at); }
};

TEST_F(ImgFormTest, PictureFillsTheScreenWithItsAspectKept) {
    const struct {
        const char* what;
        QSize picture;
        QRectF shown; // on the 1920 x 1080 screen
    } cases[] = {
        {"smaller, same aspect: scaled up", QSize(160, 90), QRectF(0, 0, 1920, 1080)},
        {"larger and wide: scaled down", QSize(4000, 1000), QRectF(0, 300, 1920, 480)},
        {"tall", QSize(500, 1000), QRectF(690, 0, 540, 1080)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TImgForm* viewer = OpenImgForm(push.get(), Picture(QStringLiteral("p.png"), c.picture));
        EXPECT_EQ(ImgForm.data(), viewer);
        EXPECT_TRUE(WinStatState.IsOpen(ImgWin)) << "recorded as it enters its slot";
        EXPECT_TRUE(push->isHidden());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
        EXPECT_TRUE(viewer->isFullScreen());
        EXPECT_EQ(viewer->geometry(), QRect(0, 0, ScreenW, ScreenH));
        // It opens from the small rectangle and grows.
        EXPECT_EQ(viewer->FloatAnimation1->startValue().toReal(), 178);
        ASSERT_TRUE(Settled(viewer));
        EXPECT_EQ(SizeOf(viewer), QSizeF(ScreenW, ScreenH));
        EXPECT_EQ(viewer->MainImg->PictureRect(), c.shown);
        // What is painted: red left, blue right, nothing around it.
        const QRect shown = c.shown.toRect();
        EXPECT_EQ(At(viewer, shown.center() - QPoint(shown.width() / 4, 0)), Red);
        EXPECT_EQ(At(viewer, shown.center() + QPoint(shown.width() / 4, 0)), Blue);
        if (shown.top() > 0) {
            EXPECT_EQ(qAlpha(At(viewer, QPoint(ScreenW / 3, shown.top() / 2))), 0);
        }
        delete viewer;
    }
}

TEST_F(ImgFormTest, QuarterTurnsLeft) {
    TImgForm* viewer = OpenImgForm(push.get(), Picture(QStringLiteral("p.png"), QSize(4000, 1000)));
    ASSERT_TRUE(Settled(viewer));
    const struct {
        qreal angle;
        QSizeF size;
        QRectF shown;
        QPoint red, blue; // where the picture's two halves went
    } turns[] = {
        // On its side: fitted into 1080 x 1920, the left half at the bottom.
        {-90, QSizeF(1080, 1920), QRectF(825, 0, 270, 1080), QPoint(960, 810), QPoint(960, 270)},
        {-180, QSizeF(1920, 1080), QRectF(0, 300, 1920, 480), QPoint(1440, 540), QPoint(480, 540)},
        {-270, QSizeF(1080, 1920), QRectF(825, 0, 270, 1080), QPoint(960, 270), QPoint(960, 810)},
        {-360, QSizeF(1920, 1080), QRectF(0, 300, 1920, 480), QPoint(480, 540), QPoint(1440, 540)},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.angle);
        QTest::mouseClick(viewer->TrunLeftImg, Qt::LeftButton);
        EXPECT_EQ(viewer->MainImg->RotationAngle(), t.angle);
        EXPECT_EQ(SizeOf(viewer), t.size);
        EXPECT_EQ(viewer->MainImg->PictureRect(), t.shown);
        EXPECT_EQ(At(viewer, t.red), Red);
        EXPECT_EQ(At(viewer, t.blue), Blue);
    }
    // The button stays at the foot of the screen, in the middle.
    EXPECT_EQ(viewer->TrunLeftImg->mapTo(viewer, QPoint(0, 0)),
              QPoint((ScreenW - 48) / 2, ScreenH - 24 - 48));
}

TEST_F(ImgFormTest, ClickShrinksThenClosesAndTheHandheldsCloseDoesNot) {
    const QString path = Picture(QStringLiteral("p.png"), QSize(160, 90));
    const struct {
        const char* what;
        bool turned;
        bool click; // else a plain close, as the handheld's
        bool pushDialog;
    } cases[] = {
        {"click", false, true, true},
        {"click after a quarter turn", true, true, true},
        {"handheld", false, false, true},
        {"click, no push dialog", false, true, false},
        {"handheld, no push dialog", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.pushDialog) NoPushDialog();
        const int before = FormClosed();
        QPointer<TImgForm> viewer = OpenImgForm(push.get(), path);
        ASSERT_TRUE(Settled(viewer));
        if (c.turned) viewer->TrunLeftImgClick();
        const QSizeF open = SizeOf(viewer);
        if (c.click) {
            QTest::mouseClick(viewer->MainImg, Qt::LeftButton, {}, viewer->MainImg->rect().center());
            // The height from the screen's, even while the turned control is 1920 high; the
            // width from where it stands.
            EXPECT_EQ(viewer->FloatAnimation1->startValue().toReal(), ScreenH);
            EXPECT_EQ(viewer->FloatAnimation2->startValue().toReal(), open.width());
            EXPECT_TRUE(viewer->isVisible()) << "closes once the shrinking ends";
            ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.isNull() || viewer->isHidden(); }, 5000));
        } else {
            viewer->close();
        }
        if (c.pushDialog) {
            ASSERT_FALSE(viewer.isNull());
            EXPECT_EQ(ImgForm.data(), viewer.data());
            EXPECT_TRUE(push->isVisible());
            EXPECT_TRUE(WinStatState.IsOpen(ImgWin)) << "named until it is freed";
            EXPECT_EQ(SizeOf(viewer), c.click ? QSizeF(320, 178) : open);
            EXPECT_EQ(FormClosed() - before, 0);
            delete viewer.data();
        }
        EXPECT_EQ(FormClosed() - before, 1);
        EXPECT_TRUE(viewer.isNull());
        EXPECT_TRUE(ImgForm.isNull());
        EXPECT_FALSE(WinStatState.IsOpen(ImgWin));
    }
}

TEST_F(ImgFormTest, PictureThatCannotBeReadLeavesNothing) {
    const QString broken = WriteFile(QStringLiteral("broken.jpg"), "not a picture");
    for (const QString& path : {dir.filePath(QStringLiteral("gone.png")), broken}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(OpenImgForm(push.get(), path), std::runtime_error);
        EXPECT_TRUE(ImgForm.isNull());
        EXPECT_FALSE(WinStatState.IsOpen(ImgWin));
        EXPECT_TRUE(push->isVisible());
    }
    // Through the preview: an error box, and the push dialog stays.
    auto* frame = new TContentFrame(push.get());
    frame->FilePath = broken;
    modal.Expect(TModalDriver::Ok);
    frame->PreviewImgClick(nullptr);
    EXPECT_EQ(modal.seen.size(), 1);
    EXPECT_TRUE(ImgForm.isNull());
    EXPECT_TRUE(push->isVisible());
    EXPECT_EQ(FormClosed(), 0) << "no viewer came into being";
    EXPECT_EQ(modal.unexpected, 0);
}

TEST_F(ImgFormTest, PushDialogGoneFirst) {
    const QString path = Picture(QStringLiteral("p.png"), QSize(160, 90));
    enum Phase { Opening, Shrinking, Hidden };
    for (const Phase phase : {Opening, Shrinking, Hidden}) {
        SCOPED_TRACE(int(phase));
        push = std::make_unique<QWidget>();
        PushForm = push.get();
        push->show();
        auto* frame = new TContentFrame(push.get());
        frame->FilePath = path;
        const int before = FormClosed();
        frame->PreviewImgClick(nullptr);
        QPointer<TImgForm> viewer = static_cast<TImgForm*>(ImgForm.data());
        ASSERT_FALSE(viewer.isNull());
        if (phase != Opening) viewer->MainImgClick();
        if (phase == Hidden) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->isHidden(); }, 5000));
        }
        push.reset();
        EXPECT_TRUE(viewer.isNull());
        EXPECT_TRUE(ImgForm.isNull());
        EXPECT_FALSE(WinStatState.IsOpen(ImgWin));
        EXPECT_EQ(FormClosed() - before, 1);
        // Nothing of it runs on.
        QTest::qWait(400);
    }
}

} // namespace
