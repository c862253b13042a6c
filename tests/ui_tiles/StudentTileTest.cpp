// The student tiles: colours and places by sign-in state, highlight and connection, the group
// badge by mode, every click reaching the owner, and the mark tile's score box.
#include "TGroupMark.h"
#include "TStudentFrame.h"
#include "TilesFixture.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QHelpEvent>

using StudentTileTest = TilesFixture;

namespace {

// A point of the background off the labels, the head picture and the badge.
constexpr QPoint kBackground(3 + 195, 3 + 60);

// Loads the expected head picture by the connection flag; the test compares it whole with the
// bitmap the tile holds.
QImage Head(bool online) {
    QImage image;
    if (online)
        LoadBitmapFromResource(image, PictureName("HEAD_DEFAULT"));
    else
        LoadBitmapFromResource(image, PictureName("HEAD_OFFLINE"));
    return image;
}

} // namespace

// State 0 is grey with dark text even when highlighted. The non-zero states in the table share one
// look: green, or red once highlighted, with white text. The connection changes no colour, just
// which head picture a signed-in student gets.
TEST_F(StudentTileTest, LookBySignInStateHighlightAndConnection) {
    const struct {
        qint32 state;
        bool highlighted;
        bool online;
        QRgb fill;
        QRgb name;
    } cases[] = {
        {0, false, false, 0xFFE1E4E8, 0xFF333333}, {0, true, true, 0xFFE1E4E8, 0xFF333333},
        {1, false, true, 0xFF02C2A8, 0xFFFFFFFF},  {1, true, true, 0xFFF76969, 0xFFFFFFFF},
        {1, false, false, 0xFF02C2A8, 0xFFFFFFFF}, {2, true, false, 0xFFF76969, 0xFFFFFFFF},
        {3, false, true, 0xFF02C2A8, 0xFFFFFFFF},  {4, false, false, 0xFF02C2A8, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        S(0)->signinState = c.state;
        // State and connection go into the student before the tile is built, because no Refresh
        // follows: the constructor has to read both. The highlight comes after it and must take
        // effect by itself.
        SetOnline(S(0), c.online);
        TStudentFrame tile(nullptr, S(0), true);
        tile.SetHighlighted(c.highlighted);
        const bool idle = c.state == 0;
        EXPECT_EQ(tile.StudentBkgRect->FillColor(), QColor(c.fill)) << c.state << c.highlighted << c.online;
        // The stored fill colour alone would not prove that it is painted, so a pixel of the strip
        // is read back too.
        EXPECT_TRUE(Near(PixelAt(&tile, kBackground), c.fill))
            << Hex(PixelAt(&tile, kBackground)).toStdString();
        EXPECT_EQ(tile.TruenameLabel->FontColor(), QColor(c.name));
        EXPECT_EQ(tile.HeadImg->isHidden(), idle);
        EXPECT_EQ(tile.IdLabel->isHidden(), !idle);
        // A tile built idle centres the name in a place of its own; one built signed in puts it to
        // the right of the head, left-aligned.
        EXPECT_EQ(Bounds(tile.TruenameLabel), idle ? QRectF(13, 5, 170, 28) : QRectF(70, 21, 180, 28));
        EXPECT_EQ(tile.TruenameLabel->Alignment() & Qt::AlignHorizontal_Mask,
                  idle ? Qt::AlignHCenter : Qt::AlignLeft);
        if (!idle) {
            EXPECT_EQ(tile.HeadImg->FillBitmap(), Head(c.online));
        }
        EXPECT_EQ(tile.IdLabel->Text(), QStringLiteral("101"));
        EXPECT_EQ(tile.TruenameLabel->Text(), QStringLiteral("学生101"));
    }
}

// The tile must be built while the student is signed in. Refresh swaps head and number but does
// not move the name, so this idle tile differs from one built idle, whose name lies at (13, 5).
TEST_F(StudentTileTest, BackToIdleShowsTheNumberAndKeepsTheNameBesideTheHead) {
    S(1)->signinState = 1;
    TStudentFrame tile(nullptr, S(1), true);
    S(1)->signinState = 0;
    tile.Refresh();
    EXPECT_TRUE(tile.HeadImg->isHidden());
    EXPECT_FALSE(tile.IdLabel->isHidden());
    EXPECT_EQ(Bounds(tile.TruenameLabel), QRectF(70, 21, 180, 28));
    EXPECT_EQ(tile.StudentBkgRect->FillColor(), QColor(0xFFE1E4E8u));
}

// A name wider than its place ends in an ellipsis; the pointer resting on it shows it whole.
TEST_F(StudentTileTest, NameCutOnTheTileShowsWholeAsItsTooltip) {
    const struct {
        const char* what;
        QString name;
        qint32 state;
        bool cut;
    } cases[] = {
        {"short, signed in", QStringLiteral("李四"), 1, false},
        {"long, signed in", QStringLiteral("阿依古丽·买买提艾力·库尔班"), 1, true},
        {"long, not signed in", QStringLiteral("阿依古丽·买买提艾力·库尔班"), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        S(0)->truename = c.name;
        S(0)->signinState = c.state;
        TStudentFrame tile(nullptr, S(0), true);
        tile.show();
        TTextLabel* label = tile.TruenameLabel;
        EXPECT_EQ(label->Cut(), c.cut);
        // The event is sent straight to the label, so the test needs neither a resting pointer nor
        // the tooltip delay.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(label, &help);
        // The tooltip is read after the event was handled; a name that fits must leave it empty.
        EXPECT_EQ(label->toolTip(), c.cut ? c.name : QString());
        EXPECT_EQ(label->Text(), c.name); // the name itself stays whole
    }
}

// Mode 1 shows the preset group, mode 2 the current one, and the other modes tried hide the badge,
// as does a group number of 0. So {2, 5, 0} stays hidden although a preset exists. Three digits
// take the smaller font: 100 is drawn at 12, 5 at 18.
TEST_F(StudentTileTest, BadgeByModeAndGroupNumber) {
    const struct {
        int mode;
        qint32 preset;
        qint32 current;
        const char* text; // null: hidden
        qreal font;
    } cases[] = {
        {0, 5, 5, nullptr, 0},  {1, 5, 0, "5", 18},    {1, 0, 5, nullptr, 0},
        {2, 5, 0, nullptr, 0},  {2, 0, 5, "5", 18},    {2, 0, 100, "100", 12},
        {1, 100, 0, "100", 12}, {3, 5, 5, nullptr, 0}, {-1, 5, 5, nullptr, 0},
    };
    for (const auto& c : cases) {
        S(2)->preGroup = c.preset;
        S(2)->groupId = c.current;
        TStudentFrame tile(nullptr, S(2), true);
        EXPECT_TRUE(tile.Badge->isHidden()) << "a new tile shows no badge";
        tile.SetBadgeMode(c.mode);
        EXPECT_EQ(tile.BadgeMode(), c.mode);
        EXPECT_EQ(!tile.Badge->isHidden(), c.text != nullptr)
            << c.mode << " " << c.preset << " " << c.current;
        // The badge keeps its place while hidden, so this holds for every row.
        EXPECT_EQ(Bounds(tile.Badge), QRectF(173, 8, 24, 24));
        if (c.text) {
            EXPECT_EQ(tile.Badge->Label()->Text(), QString::fromLatin1(c.text));
            EXPECT_EQ(tile.Badge->Label()->FontSize(), c.font);
        }
    }
}

TEST_F(StudentTileTest, EveryClickReachesTheOwnerAsTheTile) {
    S(3)->signinState = 1;
    TStudentFrame tile(nullptr, S(3), true);
    tile.SetBadgeMode(2);
    S(3)->groupId = 4;
    tile.Refresh();
    S(3)->signinState = 0;
    tile.Refresh(); // the number shows, the name stays beside the head's place
    // Changes the model alone: without a Refresh the tile keeps its idle look, which the number's
    // click below needs.
    S(3)->signinState = 1;
    QList<QObject*> tileClicks, ownerClicks;
    tile.OnClick = [&](QObject* sender) { tileClicks << sender; };
    const struct {
        const char* where;
        QPoint at;
        bool replacedToo; // still the tile's OnClick once the owner replaced the background's
    } cases[] = {
        {"margin", QPoint(1, 40), true},
        {"background", kBackground, false},
        {"name", QPoint(3 + 120, 3 + 35), false},
        {"number", QPoint(3 + 60, 3 + 50), false},
    };
    for (const auto& c : cases) {
        tileClicks.clear();
        ClickAt(&tile, c.at);
        // Comparing the whole list checks the sender and also that one click raises the handler
        // exactly once.
        EXPECT_EQ(tileClicks, QList<QObject*>{&tile}) << c.where;
    }
    // The head picture and the badge need a signed-in student.
    tile.Refresh();
    tileClicks.clear();
    ClickAt(&tile, QPoint(3 + 30, 3 + 30));
    EXPECT_EQ(tileClicks, QList<QObject*>{&tile}) << "head";
    tileClicks.clear();
    // The middle of the 24 by 24 badge at (173, 8), shifted by the strip's offset of 3.
    ClickAt(&tile, QPoint(3 + 173 + 12, 3 + 8 + 12));
    EXPECT_TRUE(tileClicks.isEmpty()) << "a click on the badge reaches nobody";

    // An owner's own background handler gets the background and the labels.
    tile.StudentBkgRect->OnClick = [&](QObject* sender) { ownerClicks << sender; };
    // Idle again, so that the number is visible for its row.
    S(3)->signinState = 0;
    tile.Refresh();
    for (const auto& c : cases) {
        tileClicks.clear();
        ownerClicks.clear();
        ClickAt(&tile, c.at);
        if (c.replacedToo) {
            EXPECT_EQ(tileClicks, QList<QObject*>{&tile}) << c.where;
        } else {
            EXPECT_EQ(ownerClicks, QList<QObject*>{tile.StudentBkgRect}) << c.where;
            EXPECT_TRUE(tileClicks.isEmpty()) << c.where;
        }
    }
    S(3)->signinState = 1;
    tile.Refresh();
    tileClicks.clear();
    ClickAt(&tile, QPoint(3 + 30, 3 + 30));
    EXPECT_EQ(tileClicks, QList<QObject*>{&tile}) << "the head still raises the tile's OnClick";
}

TEST_F(StudentTileTest, ScaledTileTakesClicksOnItsScaledPlaces) {
    TStudentFrame tile(nullptr, S(0), true);
    // Scaling comes after construction, so places already laid out must move too. The name's
    // middle goes from (101, 22) to (71, 13), where the click lands.
    tile.SetScale(0.711, 0.609);
    EXPECT_EQ(tile.size(), QSize(150, 46));
    int clicks = 0;
    tile.OnClick = [&](QObject*) { ++clicks; };
    // The name's design place (13 + 85, 5 + 14 in the strip) drawn scaled.
    ClickAt(&tile, QPoint(int((3 + 13 + 85) * 0.711), int((3 + 5 + 14) * 0.609)));
    EXPECT_EQ(clicks, 1);
    // The scaled name is drawn inside the scaled strip: grey all around the text.
    EXPECT_TRUE(Near(PixelAt(&tile, QPoint(int(200 * 0.711), int(60 * 0.609))), 0xFFE1E4E8));
}

TEST_F(StudentTileTest, MarkTileStartsAtItsMaximum) {
    const struct {
        int maxScore;
        int max;
    } cases[] = {{5, 5}, {10, 10}, {0, 0}, {-3, 0}};
    // A negative maximum counts as 0: -3 gives a box whose range is 0 to 0.
    for (const auto& c : cases) {
        TStudentMarkFrame tile(nullptr, S(1), c.maxScore);
        EXPECT_EQ(tile.size(), QSize(156, 94));
        EXPECT_EQ(tile.ScoreSBox->minimum(), 0);
        EXPECT_EQ(tile.ScoreSBox->maximum(), c.max);
        EXPECT_EQ(tile.ScoreSBox->value(), c.max);
        // One above the maximum must be clamped back, also for the empty range, where 1 becomes 0.
        tile.ScoreSBox->setValue(c.max + 1);
        EXPECT_EQ(tile.ScoreSBox->value(), c.max);
        EXPECT_EQ(tile.TruenameLabel->Text(), QStringLiteral("学生102"));
        EXPECT_EQ(tile.IdLabel->Text(), QStringLiteral("102"));
        EXPECT_EQ(tile.StudentBkgRect->FillColor(), QColor(0xFF0069EAu));
        EXPECT_TRUE(Near(PixelAt(&tile, QPoint(4 + 140, 38 + 48)), 0xFF0069EA));
    }
}
