// Flying question texts on the main window: where they start and how fast they fly from the
// random draws, when they leave, and the barrage flag that removes them.
#include "MainFormFixture.h"

#include "TRandom.h"

#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Answers the draws from a list and records what was asked.
class TFixedRandom : public TRandom {
public:
    explicit TFixedRandom(std::deque<qint32> answers) : FAnswers(std::move(answers)) {}
    qint32 Between(qint32 low, qint32 high) override {
        asked.emplace_back(low, high);
        const qint32 value = FAnswers.front();
        FAnswers.pop_front();
        return value;
    }
    std::vector<std::pair<qint32, qint32>> asked;

private:
    std::deque<qint32> FAnswers;
};

class BarrageTest : public TMainFormTest {
protected:
    void SetUp() override {
        TMainFormTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("course")));
        QString error;
        ASSERT_TRUE(dmMain->StartLesson(MakeCourse(dir.filePath(QStringLiteral("course")), 1), &error));
        form->resize(1920, 1080);
        SysConfig->barrage = true;
    }
    void TearDown() override {
        try {
            if (DmMain) DmMain->EndLesson();
        } catch (...) {
        }
        TMainFormTest::TearDown();
    }

    // A question of the current lesson; its text flies.
    QLabel* Ask(const QString& text, TRandom& random) {
        qint32 number = 0;
        {
            TModelLock lock;
            number = CurrentLesson->AddAsk(RosterStudent(1), text, QString())->num;
        }
        const auto before = form->Barrages();
        form->SetBarrageRandom(&random);
        form->AddBarrage(number);
        for (const auto& [label, speed] : form->Barrages())
            if (!before.count(label)) return label;
        return nullptr;
    }
    int Speed(QLabel* label) const { return form->Barrages().at(label); }
    bool Flying(QLabel* label) const { return form->Barrages().count(label) == 1; }
};

TEST_F(BarrageTest, ATextStartsBeyondTheRightEdgeAtItsDrawnHeightAndSpeed) {
    const struct {
        qint32 r;
        qint32 speed;
        int y; // 1080 × r / 100, cut to whole pixels
    } cases[] = {{10, 4, 108}, {59, 6, 637}, {33, 5, 356}, {50, 4, 540}};
    std::vector<std::pair<QLabel*, int>> started;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r);
        TFixedRandom random({c.r, c.speed});
        QLabel* label = Ask(QStringLiteral("老师，第%1题怎么做？").arg(c.r), random);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(random.asked, (std::vector<std::pair<qint32, qint32>>{{10, 59}, {4, 6}}));
        EXPECT_EQ(label->pos(), QPoint(1920, c.y));
        EXPECT_EQ(Speed(label), c.speed);
        EXPECT_EQ(label->text(), QStringLiteral("老师，第%1题怎么做？").arg(c.r));
        EXPECT_EQ(label->font().pixelSize(), 48);
        EXPECT_EQ(label->font().family(), QStringLiteral("黑体"));
        EXPECT_TRUE(QFontInfo(label->font()).family().startsWith(QLatin1String("Noto Sans CJK")))
            << QFontInfo(label->font()).family().toStdString();
        EXPECT_FALSE(label->wordWrap());
        EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
        started.emplace_back(label, c.speed);
    }
    // Each flies at its own speed.
    form->BarrageTimerTimer();
    for (const auto& [label, speed] : started)
        EXPECT_EQ(label->x(), 1920 - speed);
}

TEST_F(BarrageTest, ATextGoesOnTheFirstTickItHasWhollyLeftTheWindow) {
    const struct {
        int x;
        qint32 speed;
        int ticksKept; // ticks it survives; the one after removes it
    } cases[] = {{-395, 5, 2}, {-396, 4, 2}, {-394, 6, 2}, {-380, 5, 5}, {-401, 4, 0}, {100, 6, 84}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        TFixedRandom random({20, c.speed});
        QPointer<QLabel> label = Ask(QStringLiteral("?"), random);
        ASSERT_TRUE(label);
        label->resize(400, label->height());
        label->move(c.x + c.speed, label->y()); // the first tick brings it to x
        // x falls by the speed each tick; it goes at the first tick with x + 400 < 0.
        for (int i = 0; i < c.ticksKept; ++i)
            form->BarrageTimerTimer();
        ASSERT_TRUE(label) << "gone too early";
        EXPECT_TRUE(Flying(label));
        form->BarrageTimerTimer();
        EXPECT_FALSE(label) << "still there";
        EXPECT_FALSE(Flying(label.data()));
    }
}

TEST_F(BarrageTest, TheFlagOffRemovesEveryTextAtTheNextTick) {
    TFixedRandom random({20, 4, 30, 5, 40, 6});
    QPointer<QLabel> first = Ask(QStringLiteral("一"), random);
    QPointer<QLabel> second = Ask(QStringLiteral("二"), random);
    form->BarrageTimerTimer();
    EXPECT_EQ(form->Barrages().size(), 2u);
    SysConfig->barrage = false;
    // A question while the flag is off still makes its text, gone at the next tick.
    QPointer<QLabel> third = Ask(QStringLiteral("三"), random);
    ASSERT_TRUE(third);
    EXPECT_EQ(form->Barrages().size(), 3u);
    form->BarrageTimerTimer();
    EXPECT_TRUE(form->Barrages().empty());
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
}

} // namespace
