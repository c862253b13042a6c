// The zooming image player on a 1600 x 900 picture in an 800 x 600 player.
#include "Communal.pb.h"
#include "TAnswer.h"
#include "TImagePlayer.h"
#include "TReplyQuestionContent.h"
#include "TilesFixture.h"

#include <QWheelEvent>

namespace {

// Drives the player with synthetic mouse and wheel events sent straight to its picture widget, and
// checks where that widget ends up. Tests give points in player coordinates; the helpers translate
// them on each call, because every zoom or drag moves the picture.
class ImagePlayerTest : public TilesFixture {
protected:
    void SetUp() override {
        TilesFixture::SetUp();
        TAct* act = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 5, omx3::MT_IMAGE);
        // Held to the end of SetUp, so the act's content is read and both replies are stored under
        // the one lock.
        TModelLock lock;
        QDir().mkpath(act->AnswerDir());
        QImage picture(1600, 900, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        // A failed save ends SetUp here, and the test body is then skipped, so no test meets the
        // null pointers below.
        ASSERT_TRUE(picture.save(act->AnswerDir() + QStringLiteral("/wide.png")));
        auto* reply = static_cast<TReplyQuestionContent*>(act->content.get());
        answer = reply->PutReply(S(0), omx3::MT_IMAGE, QString(), QStringLiteral("wide.png"));
        // No file of this name is written, so this reply points at a picture that cannot be
        // loaded.
        missing = reply->PutReply(S(1), omx3::MT_IMAGE, QString(), QStringLiteral("gone.png"));
        host = std::make_unique<QWidget>();
        player = new TImagePlayer(host.get());
        // Sized before the picture is set, since the first fit is computed from the player's size.
        player->resize(800, 600);
        player->SetImage(answer);
    }

    // A wheel step over the picture at a point of the player.
    void Wheel(QPoint at, int delta) {
        // With the picture at x = -100, player x 600 is picture x 700.
        const QPointF local = at - player->Img->pos();
        QWheelEvent event(local, player->Img->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(player->Img, &event);
    }
    void MoveTo(QPoint at, Qt::MouseButtons buttons = Qt::NoButton) {
        const QPointF local = at - player->Img->pos();
        QMouseEvent event(QEvent::MouseMove, local, player->Img->mapToGlobal(local), Qt::NoButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(player->Img, &event);
    }
    void Press(QPoint at) {
        const QPointF local = at - player->Img->pos();
        QMouseEvent event(QEvent::MouseButtonPress, local, player->Img->mapToGlobal(local), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(player->Img, &event);
    }
    // The button is already up when a release is delivered, so the held buttons are none, unlike
    // in Press.
    void Release(QPoint at) {
        const QPointF local = at - player->Img->pos();
        QMouseEvent event(QEvent::MouseButtonRelease, local, player->Img->mapToGlobal(local), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(player->Img, &event);
    }

    TAnswer* answer = nullptr;
    TAnswer* missing = nullptr;
    std::unique_ptr<QWidget> host; // the answer view the player lies on
    // Freed by host as its Qt child.
    TImagePlayer* player = nullptr;
};

} // namespace

TEST_F(ImagePlayerTest, ShowsFittedAndStepsAroundTheCentre) {
    EXPECT_FALSE(player->Img->isHidden());
    // 1600 x 900 halves to 800 x 450, which leaves (600 - 450) / 2 = 75 above.
    EXPECT_EQ(player->Img->geometry(), QRect(0, 75, 800, 450));
    EXPECT_EQ(player->FillColor(), QColor(0xFF4C4C4Cu));
    const struct {
        int delta;
        QRect after;
    } steps[] = {
        {-1, QRect(0, 75, 800, 450)},     // nothing below 100 %
        {+1, QRect(-100, 19, 1000, 562)}, // centred vertically: 562 < 600
        {-1, QRect(0, 75, 800, 449)},     // 562 x 100 / 125, truncated
        {0, QRect(0, 75, 800, 449)},
    };
    // Each step starts from the geometry the last one left, so the truncated 562 carries over and
    // the way back gives 449, not 450.
    for (const auto& s : steps) {
        player->Zoom(s.delta, true);
        EXPECT_EQ(player->Img->geometry(), s.after) << s.delta;
    }
}

TEST_F(ImagePlayerTest, WheelStepsAroundThePointerAndStopsAt400) {
    MoveTo(QPoint(600, 300));
    Wheel(QPoint(600, 300), 120);
    // The pointer is three quarters across: 750 of 1000, so left is 600 - 750 = -150. The height
    // still fits in the player, so it is centred whatever the pointer's y.
    EXPECT_EQ(player->Img->geometry(), QRect(-150, 19, 1000, 562));
    for (int i = 0; i < 8; ++i)
        Wheel(QPoint(600, 300), 120);
    EXPECT_EQ(player->Img->width(), 3200) << "400 % of the fitted width";
    const QRect top = player->Img->geometry();
    player->Zoom(+1, true);
    EXPECT_EQ(player->Img->geometry(), top) << "no step beyond 400 %";
    // Whatever the zoom, the picture covers the player on both axes.
    EXPECT_LE(top.left(), 0);
    // QRect::right() is left + width - 1, hence the 1 added to get the edge.
    EXPECT_GE(top.right() + 1, 800);
    EXPECT_LE(top.top(), 0);
    EXPECT_GE(top.bottom() + 1, 600);
}

TEST_F(ImagePlayerTest, DragIsFreeAndReleaseBringsThePictureBack) {
    player->Zoom(+1, true);
    player->Zoom(+1, true); // 150 %: 1200 x 674
    ASSERT_EQ(player->Img->geometry(), QRect(-200, -37, 1200, 674));
    Press(QPoint(400, 300));
    MoveTo(QPoint(900, 500), Qt::LeftButton);
    // The drag moves by (500, 200): -200 + 500 = 300 and -37 + 200 = 163.
    EXPECT_EQ(player->Img->geometry(), QRect(300, 163, 1200, 674)) << "no clamping while dragging";
    Release(QPoint(900, 500));
    // The gaps at the left and top close; 1200 x 674 still reaches past the other two edges.
    EXPECT_EQ(player->Img->geometry(), QRect(0, 0, 1200, 674));
}

TEST_F(ImagePlayerTest, TurnLeftThenRefitOnRelease) {
    player->RotateLeft();
    // The sides swap around the player's centre: 400 - 450 / 2 = 175 and 300 - 800 / 2 = -100.
    // Turning alone does not refit, so the picture overhangs until the release.
    EXPECT_EQ(player->Img->geometry(), QRect(175, -100, 450, 800));
    EXPECT_EQ(player->Img->Bitmap().size(), QSize(900, 1600));
    Release(QPoint(10, 10));
    // Height now limits the fit: 900 x 600 / 1600 = 337 truncated, and (800 - 337) / 2 = 231.
    EXPECT_EQ(player->Img->geometry(), QRect(231, 0, 337, 600));
}

TEST_F(ImagePlayerTest, ResizeKeepsAMatchingStepOrRefits) {
    host->show();             // a hidden player gets its resize events only once shown
    player->Zoom(+1, true);   // 1000 x 562
    player->resize(820, 600); // 1000 is 121 % of the fitted 820: still the 125 % step
    EXPECT_EQ(player->Img->geometry().size(), QSize(1000, 562));
    player->resize(900, 600); // 111 %: no step, refitted
    EXPECT_EQ(player->Img->geometry(), QRect(0, 47, 900, 506));
    player->Zoom(+1, true);   // 1125 x 632
    player->resize(880, 600); // 127 % of 880: the 125 % step, clamped
    // The height is the earlier 506 x 125 / 100, truncated; a refit would have given a width of
    // 880.
    EXPECT_EQ(player->Img->geometry().size(), QSize(1125, 632));
}

TEST_F(ImagePlayerTest, MissingFileKeepsThePictureWithoutError) {
    player->Zoom(+1, true);
    const QRect before = player->Img->geometry();
    EXPECT_NO_THROW(player->SetImage(missing));
    EXPECT_FALSE(player->Img->isHidden());
    // The zoomed place survives too, so a failed load does not refit the old picture.
    EXPECT_EQ(player->Img->geometry(), before);
    EXPECT_EQ(player->Img->Bitmap().size(), QSize(1600, 900));

    // Here there is no earlier picture to fall back on, so zooming and turning must cope with a
    // null bitmap.
    TImagePlayer empty(nullptr);
    empty.resize(800, 600);
    EXPECT_NO_THROW(empty.SetImage(missing));
    EXPECT_NO_THROW(empty.Zoom(+1, true));
    EXPECT_NO_THROW(empty.RotateLeft());
    EXPECT_TRUE(empty.Img->Bitmap().isNull());
    // The reverse case: a picture that loads, but a player with no area to fit it into.
    TImagePlayer sizeless(nullptr);
    sizeless.resize(0, 0);
    EXPECT_NO_THROW(sizeless.SetImage(answer));
    EXPECT_NO_THROW(sizeless.Zoom(+1, true));
}
