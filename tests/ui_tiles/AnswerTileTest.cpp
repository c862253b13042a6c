// The answer tile on the UI thread: choice and open questions, the student strip, the group
// badge, selection and scoring, and its errors.
#include "Communal.pb.h"
#include "TAnswer.h"
#include "TAnswerFrame.h"
#include "TDataResource.h"
#include "TGroupMark.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TilesFixture.h"
#include "Utils.h"

#include <QApplication>
#include <QImage>

using AnswerTileTest = TilesFixture;

namespace {

// Off the badges and the time label, inside the option box.
constexpr QPoint kOptionBoxPoint(200, 10);

// The cast is unchecked, so the act must have been added as an OPTION_QUESTION. Passing another
// kind of act would be undefined behaviour, not a failed test.
TOptionQuestionContent* Choice(TAct* act) {
    return static_cast<TOptionQuestionContent*>(act->content.get());
}
// The same unchecked cast for open questions: the act must be a REPLY_QUESTION.
TReplyQuestionContent* Reply(TAct* act) {
    return static_cast<TReplyQuestionContent*>(act->content.get());
}

} // namespace

// The fill gives away nothing while the question runs: the right answer "0100" is plain blue until
// the act is finished. Once closed, a wrong answer turns red, a right one with a score dark blue,
// and a right one scored 0 green. A question worth 0 with no correct option is a questionnaire, so
// "1000" against "0000" is green too, not red. Without an answer the fill stays grey, running or
// closed.
TEST_F(AnswerTileTest, ChoiceFillByAnswerStateAndScore) {
    const struct {
        const char* name;
        qint32 score;
        const char* corrects;
        const char* flags; // null: no answer
        bool closed;
        qint32 answerScore;
        QRgb fill;
        bool timeShown;
    } cases[] = {
        {"no answer, running", 5, "0100", nullptr, false, 0, 0xFFD1D4D8, false},
        {"answered, running", 5, "0100", "0100", false, 0, 0xFF6AA9FB, true},
        {"no answer, closed", 5, "0100", nullptr, true, 0, 0xFFD1D4D8, false},
        {"wrong, closed", 5, "0100", "1000", true, 0, 0xFFF76969, true},
        {"right and scored", 5, "0100", "0100", true, 5, 0xFF0069EA, true},
        {"right, scored 0", 5, "0100", "0100", true, 0, 0xFF02C09A, true},
        {"questionnaire", 0, "0000", "1000", true, 0, 0xFF02C09A, true},
    };
    // Each case adds its own act, so an answer given by S(0) in one case cannot leak into the
    // next.
    for (const auto& c : cases) {
        TAct* act = AddAct(omx3::OPTION_QUESTION, 0, 4, QString::fromLatin1(c.corrects), c.score);
        if (c.flags) {
            // The lock covers the writes to the model only and is released before Finish and
            // before the tile is built.
            TModelLock lock;
            TAnswer* answer = Choice(act)->PutChoice(S(0), QString::fromLatin1(c.flags));
            // The score is written straight onto the stored answer, so the table decides it
            // whatever the answer held before. That is how a right answer can appear with a score
            // of 0.
            answer->score = c.answerScore;
        }
        if (c.closed) act->Finish();
        TAnswerFrame tile(nullptr, S(0), act, nullptr, true);
        tile.Refresh();
        EXPECT_EQ(tile.OptionRect->FillColor(), QColor(c.fill)) << c.name;
        // The stored fill and the painted pixel are both checked: a colour that is set but covered
        // or never drawn would pass the first check alone.
        EXPECT_TRUE(Near(PixelAt(&tile, kOptionBoxPoint), c.fill)) << c.name;
        EXPECT_EQ(!tile.AnswerTimeLabel->isHidden(), c.timeShown) << c.name;
        // The four badges exist while the question is still running. They are only hidden, so the
        // count holds in every case.
        ASSERT_EQ(tile.OptionMarks().size(), 4u);
        for (TOptionMark* mark : tile.OptionMarks())
            EXPECT_EQ(!mark->isHidden(), c.closed) << c.name << ": badges show once closed";
    }
}

// The flag string need not be as long as the list of options. "1" with four options reads as
// "1000", the missing flags counting as not chosen, and a string longer than twelve options is cut
// to the twelve badges.
TEST_F(AnswerTileTest, ChoiceBadgesMarkTheChosenFlagsOnceClosed) {
    const struct {
        qint32 options;
        const char* flags;
        const char* chosen; // one character per badge
    } cases[] = {
        {4, "1", "1000"},
        {4, "0101", "0101"},
        {12, "11111111111111", "111111111111"},
        {9, "000000001", "000000001"},
    };
    for (const auto& c : cases) {
        TAct* act = AddAct(omx3::OPTION_QUESTION, 0, c.options, QStringLiteral("1"), 5);
        {
            TModelLock lock;
            Choice(act)->PutChoice(S(1), QString::fromLatin1(c.flags));
        }
        act->Finish();
        TAnswerFrame tile(nullptr, S(1), act, nullptr, true);
        tile.Refresh();
        // This has to be an ASSERT, because the checks below index the badges directly.
        ASSERT_EQ(int(tile.OptionMarks().size()), c.options);
        QString chosen;
        for (TOptionMark* mark : tile.OptionMarks())
            chosen += mark->Chosen() ? u'1' : u'0';
        EXPECT_EQ(chosen, QString::fromLatin1(c.chosen)) << c.flags;
        EXPECT_EQ(tile.OptionMarks()[0]->Label()->Text(), QStringLiteral("A"));
        if (c.options >= 9) {
            // Rows of eight: the ninth badge opens the second row.
            EXPECT_EQ(Bounds(tile.OptionMarks()[8]), QRectF(4, 28, 20, 20));
            EXPECT_EQ(tile.OptionMarks()[8]->Label()->Text(), QStringLiteral("I"));
        }
        // A second refresh reuses the badges.
        const TOptionMark* first = tile.OptionMarks()[0];
        tile.Refresh();
        EXPECT_EQ(tile.OptionMarks()[0], first);
    }
}

// The label shows the time from the start of the act to the answer, with whole days dropped. Times
// are in days: 3723 / 86400 is 01:02:03, and 25 / 24 is one day and one hour, shown as 01:00:00.
TEST_F(AnswerTileTest, AnswerTimeCountsHoursWithinADay) {
    const struct {
        double days;
        const char* text;
    } cases[] = {{0, "00:00:00"}, {(1 * 3600 + 2 * 60 + 3) / 86400.0, "01:02:03"}, {25 / 24.0, "01:00:00"}};
    for (const auto& c : cases) {
        TAct* act = AddAct(omx3::OPTION_QUESTION);
        {
            TModelLock lock;
            TAnswer* answer = Choice(act)->PutChoice(S(0), QStringLiteral("1000"));
            // Setting the time relative to startTime makes the expected text independent of the
            // clock at which the test runs.
            answer->answerTime = act->startTime + c.days;
        }
        TAnswerFrame tile(nullptr, S(0), act, nullptr, true);
        tile.Refresh();
        EXPECT_EQ(tile.AnswerTimeLabel->Text(), QString::fromLatin1(c.text));
        // Whole in the fonts the host ships with, not cut to "00:00:…".
        EXPECT_FALSE(tile.AnswerTimeLabel->Cut())
            << c.text << " needs " << tile.AnswerTimeLabel->TextSize().width();
    }
}

// The student strip is 70 high in both tiles and ends 3 above the bottom edge; only its top moves
// with the box above it. For a choice question 54 + 70 + 3 = 127, for an open one 124 + 70 + 3 =
// 197.
TEST_F(AnswerTileTest, HeightFollowsTheUpperBox) {
    TAct* choice = AddAct(omx3::OPTION_QUESTION);
    TAct* reply = AddAct(omx3::REPLY_QUESTION);
    TAnswerFrame a(nullptr, S(0), choice, nullptr, true);
    TAnswerFrame b(nullptr, S(0), reply, nullptr, true);
    EXPECT_EQ(a.size(), QSize(211, 127));
    EXPECT_EQ(b.size(), QSize(211, 197));
    EXPECT_EQ(Bounds(a.StudentBkgRect), QRectF(3, 54, 205, 70));
    EXPECT_EQ(Bounds(b.StudentBkgRect), QRectF(3, 124, 205, 70));
    EXPECT_EQ(Bounds(b.ReplyRect), QRectF(3, 4, 205, 118));
    EXPECT_TRUE(a.ReplyRect->isHidden());
    EXPECT_TRUE(b.OptionRect->isHidden());
    EXPECT_TRUE(b.ScoreBox()->isHidden());
}

// The constructor throws std::runtime_error for each of these. Group tiles take a group number
// where student tiles take a student, and numbers start at 1: group 0 is refused here, while group
// 3 is accepted in the next test.
TEST_F(AnswerTileTest, ConstructionRefusesWhatItCannotShow) {
    TAct* material = AddAct(omx3::DATA);
    TAct* grouped = AddAct(omx3::REPLY_QUESTION, 1);
    QWidget owner;
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a material", [&] { TAnswerFrame(&owner, S(0), material, nullptr, true); }},
        {"no content", [&] { TAnswerFrame(&owner, S(0), nullptr, nullptr, true); }},
        {"a student tile answered per group", [&] { TAnswerFrame(&owner, S(0), grouped, nullptr, true); }},
        {"group 0 answered per group", [&] { TAnswerFrame(&owner, 0, grouped, nullptr); }},
    };
    for (const auto& c : cases) {
        try {
            // Reaching the next line means nothing was thrown, which is the failure. An exception
            // of another type is not caught here and fails the test as well.
            c.make();
            ADD_FAILURE() << c.name << " was built";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "") << c.name;
        }
    }
    // When the constructor throws, C++ still destroys the widget base that was already built, and
    // Qt takes it off its parent's list. A child left here would mean that something was created
    // under the owner outside the tile itself.
    EXPECT_TRUE(owner.children().isEmpty()) << "a refused tile leaves nothing behind";
}

// The badge is centred in the strip of 205 x 70: (205 - 40) / 2 = 82.5 and (70 - 40) / 2 = 15. Its
// font of 30 is three quarters of the badge's height of 40. The name and id labels exist but stay
// hidden, since a group has neither.
TEST_F(AnswerTileTest, GroupTileShowsItsBadgeCentredInTheStrip) {
    TAct* act = AddAct(omx3::REPLY_QUESTION, 1, 4, QStringLiteral("0"), 5, 1);
    TAnswerFrame tile(nullptr, 3, act, nullptr);
    ASSERT_NE(tile.GroupMark, nullptr);
    EXPECT_EQ(tile.GroupMark->parentWidget(), tile.StudentBkgRect);
    EXPECT_EQ(Bounds(tile.GroupMark), QRectF(82.5, 15, 40, 40));
    EXPECT_EQ(tile.GroupMark->Label()->Text(), QStringLiteral("3"));
    EXPECT_EQ(tile.GroupMark->Label()->FontSize(), 30);
    EXPECT_TRUE(tile.TruenameLabel->isHidden());
    EXPECT_TRUE(tile.IdLabel->isHidden());
    EXPECT_EQ(tile.GroupNum(), 3);
    // Student() is read under the model lock; for a group tile it is null, so callers have to
    // check it.
    TModelLock lock;
    EXPECT_EQ(tile.Student(), nullptr);
}

// States 1 and 4 look the same: green strip, white name and a head picture. In state 0 the id is
// shown instead, as picture and id exclude each other, and the name moves from (70, 21) to (13, 5)
// because no picture needs the room.
TEST_F(AnswerTileTest, StripBySignInState) {
    TAct* act = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 5, 1);
    const struct {
        qint32 state;
        QRgb fill;
        QRgb name;
        bool head;
    } cases[] = {{0, 0xFFE1E4E8, 0xFF333333, false},
                 {1, 0xFF02C2A8, 0xFFFFFFFF, true},
                 {4, 0xFF02C2A8, 0xFFFFFFFF, true}};
    for (const auto& c : cases) {
        // The state belongs to the student shared by all cases, so it is set before each new tile
        // is built and refreshed.
        S(2)->signinState = c.state;
        TAnswerFrame tile(nullptr, S(2), act, nullptr, true);
        tile.Refresh();
        EXPECT_EQ(tile.StudentBkgRect->FillColor(), QColor(c.fill)) << c.state;
        // The strip begins at y 124, so this point is 64 down in its height of 70, near the right
        // edge and away from the name and picture.
        EXPECT_TRUE(Near(PixelAt(&tile, QPoint(200, 124 + 64)), c.fill)) << c.state;
        EXPECT_EQ(tile.TruenameLabel->FontColor(), QColor(c.name));
        EXPECT_EQ(!tile.HeadImg->isHidden(), c.head);
        EXPECT_EQ(tile.IdLabel->isHidden(), c.head);
        EXPECT_EQ(tile.IdLabel->Text(), QStringLiteral("103"));
        EXPECT_EQ(Bounds(tile.TruenameLabel).topLeft(), c.head ? QPointF(70, 21) : QPointF(13, 5));
    }
}

// A text reply shows only the text control and a picture reply only the image. An H5 reply shows
// neither, even though it is stored with a text here.
TEST_F(AnswerTileTest, OpenQuestionByReplyType) {
    // The size of 40 x 20 is what the wait further down looks for, so it has to match there if it
    // is changed.
    const QImage red = [] {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    }();
    const struct {
        qint32 replyType;
        bool text;
        bool picture;
    } cases[] = {{omx3::MT_TEXT, true, false}, {omx3::MT_IMAGE, false, true}, {omx3::MT_H5, false, false}};
    for (const auto& c : cases) {
        TAct* act = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 5, c.replyType);
        {
            TModelLock lock;
            if (c.replyType == omx3::MT_IMAGE) {
                // The reply stores the bare file name, so the tile must look for it in the act's
                // answer folder. The folder is made first because QImage::save does not create
                // directories.
                const QString path = act->AnswerDir() + QStringLiteral("/103_reply.png");
                QDir().mkpath(act->AnswerDir());
                ASSERT_TRUE(red.save(path));
                Reply(act)->PutReply(S(2), omx3::MT_IMAGE, QString(), QStringLiteral("103_reply.png"));
            } else {
                Reply(act)->PutReply(S(2), c.replyType, QStringLiteral("答案文本"), QString());
            }
        }
        TAnswerFrame tile(nullptr, S(2), act, nullptr, true);
        tile.Refresh();
        EXPECT_EQ(!tile.AnswerText->isHidden(), c.text) << c.replyType;
        EXPECT_EQ(!tile.AnswerImg->isHidden(), c.picture) << c.replyType;
        if (c.text) {
            EXPECT_EQ(tile.AnswerText->Text(), QStringLiteral("答案文本"));
        }
        if (c.picture) {
            // Refresh returns before the picture is decoded, so the bitmap cannot be checked at
            // once. qWaitFor keeps the event loop running, which lets the result arrive, and gives
            // up after 20 seconds.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return tile.AnswerImg->Bitmap().size() == QSize(40, 20); }, 20000))
                << "decoded on the picture pool";
            EXPECT_GT(tile.LastPictureAge(), 0);
        }
        EXPECT_EQ(tile.ReplyRect->FillColor(), QColor(0xFFF5F5F5u)) << "the reply step ran";
    }
}

// The tile's controls are not styled by the sheet themselves; the answer's text still takes the
// sheet's text colour, and paints in it.
TEST_F(AnswerTileTest, AnOpenAnswerTakesTheSheetsTextColour) {
    TAct* act = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 5, omx3::MT_TEXT);
    {
        TModelLock lock;
        // Solid blocks are used as text so that some pixels are pure ink. Thin letters might
        // consist of blended edge pixels only, and the exact colour comparison below would then
        // find nothing.
        Reply(act)->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("■■■■■■"), QString());
    }
    QWidget dialog;
    // The sheet sits on the dialog, not on the tile, so the colour has to reach the text through
    // the parent. #1e90ff is the 0x1E, 0x90, 0xFF compared below.
    dialog.setStyleSheet(QStringLiteral("QWidget { color: #1e90ff; }"));
    auto* tile = new TAnswerFrame(&dialog, S(0), act, nullptr, true);
    tile->Refresh();
    dialog.resize(tile->size());
    dialog.show();
    EXPECT_EQ(tile->AnswerText->FontColor(), QColor(0x1E, 0x90, 0xFF));
    EXPECT_EQ(tile->AnswerText->palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::WindowText))
        << "its own palette is not the sheet's: it reads the colour off the widget it sits in";
    const QImage shot = tile->AnswerText->grab().toImage();
    bool inked = false;
    // One pixel of exactly the sheet's colour is enough, and both loops stop at the first.
    for (int y = 0; y < shot.height() && !inked; ++y)
        for (int x = 0; x < shot.width() && !inked; ++x)
            inked = shot.pixelColor(x, y) == QColor(0x1E, 0x90, 0xFF);
    EXPECT_TRUE(inked) << "the text painted in the sheet's colour";
}

// SetSelected(true) is a request the tile can turn down. S(0) answered the open question and is
// selected; S(1) gave no answer and is not; a choice question is never selected, although S(0) did
// answer it.
TEST_F(AnswerTileTest, SelectionNeedsAnAnswerToAnOpenQuestion) {
    TAct* reply = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 5, 1);
    TAct* choice = AddAct(omx3::OPTION_QUESTION);
    {
        TModelLock lock;
        Reply(reply)->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("a"), QString());
        Choice(choice)->PutChoice(S(0), QStringLiteral("1000"));
    }
    const struct {
        TAct* act;
        int student;
        bool selected;
        QRgb fill;
    } cases[] = {{reply, 0, true, 0xFF87CEFA}, {reply, 1, false, 0xFFF5F5F5}, {choice, 0, false, 0xFFF5F5F5}};
    for (const auto& c : cases) {
        TAnswerFrame tile(nullptr, S(c.student), c.act, nullptr, true);
        tile.Refresh();
        // The reply box takes its selected colour at once, without a second refresh. The student
        // strip behaves differently, as the last checks show.
        tile.SetSelected(true);
        EXPECT_EQ(tile.Selected(), c.selected);
        EXPECT_EQ(tile.ReplyRect->FillColor(), QColor(c.fill));
    }
    // A selected signed-in student's strip turns red at the next refresh.
    S(0)->signinState = 1;
    TAnswerFrame tile(nullptr, S(0), reply, nullptr, true);
    tile.SetSelected(true);
    // Right after SetSelected the strip is not red yet. Code that selects a tile must refresh it
    // to show the selection in the strip.
    EXPECT_NE(tile.StudentBkgRect->FillColor(), QColor(0xFFF76969u));
    tile.Refresh();
    EXPECT_EQ(tile.StudentBkgRect->FillColor(), QColor(0xFFF76969u));
}

// The score box opens with the full score, 8, for a student who answered, and disabled at 0 for
// one who did not. Committing writes the value to the answer and disables the box until the next
// refresh.
TEST_F(AnswerTileTest, ScoreModeAndCommit) {
    TAct* act = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 8, 1);
    {
        TModelLock lock;
        Reply(act)->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("a"), QString());
    }
    TAnswerFrame answered(nullptr, S(0), act, nullptr, true);
    TAnswerFrame silent(nullptr, S(1), act, nullptr, true);
    const struct {
        TAnswerFrame* tile;
        bool enabled;
        int value;
    } cases[] = {{&answered, true, 8}, {&silent, false, 0}};
    for (const auto& c : cases) {
        c.tile->SetScoreVisible(true);
        EXPECT_TRUE(c.tile->ScoreMode());
        EXPECT_FALSE(c.tile->ScoreBox()->isHidden());
        EXPECT_EQ(c.tile->ScoreBox()->isEnabled(), c.enabled);
        EXPECT_EQ(c.tile->ScoreBox()->maximum(), 8);
        EXPECT_EQ(c.tile->ScoreBox()->value(), c.value);
        // The value is moved off its default so that the repeated call has something to spoil: if
        // it filled the box again, 4 would jump back to 8 and the teacher's entry would be lost.
        c.tile->ScoreBox()->setValue(c.enabled ? 4 : 0);
        c.tile->SetScoreVisible(true); // a second call changes nothing
        EXPECT_EQ(c.tile->ScoreBox()->value(), c.enabled ? 4 : 0);
    }
    // Taken before the commit as a lower bound for markTime. The check allows equality because
    // both can fall on the same clock tick.
    const TDateTime before = Now();
    answered.CommitScore();
    // Committing a tile without an answer must do nothing. In particular it must not create an
    // answer, which the null check below confirms.
    silent.CommitScore();
    {
        TModelLock lock;
        TAnswer* answer = Reply(act)->GetAnswer(S(0));
        EXPECT_EQ(answer->score, 4);
        EXPECT_GE(answer->markTime, before);
        EXPECT_EQ(Reply(act)->GetAnswer(S(1)), nullptr);
    }
    EXPECT_FALSE(answered.ScoreBox()->isEnabled());
    // A refresh in score mode enables the box again with the question's score as maximum.
    answered.Refresh();
    EXPECT_TRUE(answered.ScoreBox()->isEnabled());
    answered.SetScoreVisible(false);
    EXPECT_TRUE(answered.ScoreBox()->isHidden());
    EXPECT_FALSE(answered.ScoreMode());
}

// Edges are scaled and rounded, not sizes. The strip's top is 124 * 0.609 = 75.5, so 76, and its
// bottom 194 * 0.609 = 118.1, so 118, which gives a height of 42; scaling the height of 70 by
// itself would give 43. The whole tile becomes 211 * 0.711 = 150 by 197 * 0.609 = 120.
TEST_F(AnswerTileTest, ScaledTileCoversItsScaledPlacesAndFonts) {
    TAct* act = AddAct(omx3::REPLY_QUESTION, 0, 4, QStringLiteral("0"), 5, 1);
    TAnswerFrame tile(nullptr, S(0), act, nullptr, true);
    tile.SetScoreVisible(true);
    tile.SetScale(0.711, 0.609);
    EXPECT_EQ(tile.size(), QSize(150, 120));
    EXPECT_EQ(tile.StudentBkgRect->geometry(), QRect(2, 76, 146, 42));
    tile.show();
    // Qt may put off applying style to a widget until it is polished, so this is forced before the
    // font is read.
    tile.ScoreBox()->ensurePolished();
    EXPECT_EQ(tile.ScoreBox()->font().pixelSize(), 10);
    EXPECT_TRUE(tile.ScoreBox()->font().bold());
    // The design places stay as drawn.
    EXPECT_EQ(Bounds(tile.StudentBkgRect), QRectF(3, 124, 205, 70));
    int clicks = 0;
    QObject* sender = nullptr;
    // The click point adds the strip's origin (3, 124), the label's offset (13, 5) and a point
    // (85, 14) inside the label, then scales the sum: (101, 143) becomes (71, 87). One event must
    // arrive, with the tile as sender and not the label under the pointer.
    tile.OnClick = [&](QObject* s) {
        ++clicks;
        sender = s;
    };
    // The name at its scaled place: the strip and the label pass the click to the tile.
    ClickAt(&tile, QPoint(int((3 + 13 + 85) * 0.711), int((124 + 5 + 14) * 0.609)));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, &tile);
}
