// The number and option badges and the group tile's layout.
#include "TGroupFrame.h"
#include "TGroupMark.h"
#include "TilesFixture.h"
#include "Utils.h"

#include <QFontInfo>

using BadgeTest = TilesFixture;

// The font is three quarters of the height for up to two characters and half of it from three on:
// at height 24, "12" gives 18 and "100" gives 12. An empty text counts as short.
TEST_F(BadgeTest, GroupBadgeFontFollowsTextLengthAndHeightAtSetText) {
    QWidget tile;
    const struct {
        const char* text;
        qreal height;
        qreal font;
    } cases[] = {
        {"7", 24, 18}, {"12", 24, 18}, {"100", 24, 12}, {"", 24, 18}, {"3", 40, 30}, {"1000", 40, 20},
    };
    for (const auto& c : cases) {
        TGroupMark mark(&tile);
        SetBounds(&mark, QRectF(0, 0, c.height, c.height));
        mark.SetText(QString::fromUtf8(c.text));
        EXPECT_EQ(mark.Label()->FontSize(), c.font) << c.text << " at " << c.height;
        // New bounds keep the size until the next text.
        SetBounds(&mark, QRectF(5, 5, 60, 60));
        // Were the size worked out again from the new height of 60, "7" would jump from 18 to 45.
        // Callers must set the bounds before the text.
        EXPECT_EQ(mark.Label()->FontSize(), c.font) << c.text;
        EXPECT_EQ(mark.Label()->geometry(), QRect(0, 0, 60, 60)) << "the label fills the badge";
    }
}

TEST_F(BadgeTest, GroupBadgeWithoutTextKeepsTheSizeOfItsConstructionHeight) {
    QWidget tile;
    TGroupMark mark(&tile);
    // 50 * 0.75 = 37.5. The later change to height 24 does not bring it to 18, because only
    // SetText works out the size.
    EXPECT_EQ(mark.Label()->FontSize(), 37.5); // the framework's 50 x 50 shape
    SetBounds(&mark, QRectF(0, 0, 24, 24));
    EXPECT_EQ(mark.Label()->FontSize(), 37.5);
    EXPECT_EQ(mark.Label()->FontColor(), QColor(0xFF00FF00u));
    EXPECT_EQ(mark.Label()->DesignFont().family(), QStringLiteral("Arial"));
    EXPECT_EQ(mark.FillColor(), QColor(0xFFFFFFFFu));
    EXPECT_FALSE(mark.Stroke().isValid());
}

TEST_F(BadgeTest, OptionBadgeShowsChosenAsBlueLetterOnWhite) {
    QWidget tile;
    // The dark tile behind the badge lets the pixel check tell an unfilled badge, where 0xFF202020
    // shows through, from one filled white.
    tile.resize(60, 60);
    tile.setAutoFillBackground(true);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0xFF202020u));
    tile.setPalette(dark);

    // A badge on which SetChosen was never called differs from an unchosen one: its letter is
    // black at size 12, not white at size 15.
    TOptionMark untouched(&tile);
    EXPECT_EQ(untouched.FillKind(), TFillKind::None);
    EXPECT_EQ(untouched.Label()->FontSize(), 12);
    EXPECT_EQ(untouched.Label()->FontColor(), QColor(0xFF000000u));

    const struct {
        bool chosen;
        TFillKind fill;
        QRgb letter;
        QRgb corner; // a point inside the square off the letter
    } cases[] = {
        {false, TFillKind::None, 0xFFFFFFFF, 0xFF202020},
        {true, TFillKind::Solid, 0xFF0000FF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        TOptionMark mark(&tile);
        SetBounds(&mark, QRectF(10, 10, 20, 20));
        mark.SetText(QStringLiteral("B"));
        mark.SetChosen(c.chosen);
        EXPECT_EQ(mark.FillKind(), c.fill);
        EXPECT_EQ(mark.Label()->FontColor(), QColor(c.letter));
        EXPECT_EQ(mark.Label()->FontSize(), 15);
        mark.show();
        // The picture is taken of the whole tile, so the point is (3, 17) inside the badge placed
        // at (10, 10).
        EXPECT_TRUE(Near(PixelAt(&tile, QPoint(13, 27)), c.corner))
            << Hex(PixelAt(&tile, QPoint(13, 27))).toStdString();
        // The option badge's size follows the height at each restyle, whatever the text.
        SetBounds(&mark, QRectF(10, 10, 24, 24));
        EXPECT_EQ(mark.Label()->FontSize(), 15);
        // The value passed is the one already set, yet the size must go from 20 * 0.75 = 15 to 24
        // * 0.75 = 18. SetChosen therefore must not return early when nothing changes.
        mark.SetChosen(c.chosen);
        EXPECT_EQ(mark.Label()->FontSize(), 18);
    }
}

// The panel starts 4 in from the frame's edge, so x 5 and x 130 are 1 and 126 into its width of
// 128. The gradient has already moved a little there, hence the tolerance of 4.
TEST_F(BadgeTest, GroupFrameDrawsItsGradientAndDisc) {
    TGroupFrame frame(nullptr);
    EXPECT_EQ(frame.size(), QSize(137, 53));
    EXPECT_EQ(frame.BkgPanel->geometry(), QRect(4, 4, 128, 45));
    EXPECT_EQ(frame.StudentBkgRect->geometry(), QRect(0, 0, 128, 45));
    EXPECT_EQ(frame.GroupImg->geometry(), QRect(42, 2, 40, 40));
    EXPECT_EQ(frame.GroupImg->Bitmap().size(), QSize(64, 64));
    EXPECT_FALSE(frame.BkgPanel->HitTest());
    EXPECT_FALSE(frame.GroupImg->HitTest());
    // Left to right from 0xFF2BB7BB to 0xFF49E7C0.
    EXPECT_TRUE(Near(PixelAt(&frame, QPoint(5, 26)), 0xFF2BB7BB, 4))
        << Hex(PixelAt(&frame, QPoint(5, 26))).toStdString();
    EXPECT_TRUE(Near(PixelAt(&frame, QPoint(130, 26)), 0xFF49E7C0, 4))
        << Hex(PixelAt(&frame, QPoint(130, 26))).toStdString();
    // The disc is white.
    EXPECT_TRUE(Near(PixelAt(&frame, QPoint(4 + 42 + 8, 4 + 2 + 20)), 0xFFFFFFFF));
}

// QFont keeps the name it was asked for, so QFontInfo is used to learn which face was really
// matched. Only the start is compared, since the CJK families carry a regional suffix. The result
// depends on the fonts installed on the machine.
TEST_F(BadgeTest, LayoutFontNamesResolveToInstalledFaces) {
    const struct {
        const char* asked;
        const char* face;
    } cases[] = {
        {"Microsoft YaHei", "Noto Sans CJK"}, {"微软雅黑", "Noto Sans CJK"}, {"Arial", "Liberation Sans"}};
    for (const auto& c : cases) {
        QFont font(QString::fromUtf8(c.asked));
        EXPECT_TRUE(QFontInfo(font).family().startsWith(QString::fromUtf8(c.face)))
            << c.asked << " -> " << QFontInfo(font).family().toStdString();
    }
}
