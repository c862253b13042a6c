// The teacher's handheld and the option chart, from a Python handheld on loopback: the view it
// reads in the pushed and the asked window state, its switches of the view (the pie also for a
// question worth no score), its close, and its refusal while no chart is open.
#include "RemoteFixture.h"

#include "TAct.h"
#include "forms/wall/TOptionChartForm.h"

#include <QPushButton>

namespace {

class ChartRemoteTest : public TRemoteTest {
protected:
    // Reads the handheld's pushes until a window-state report satisfies pred; that report.
    static QJsonObject PushedStat(THandheld& handheld, const std::function<bool(const QJsonObject&)>& pred) {
        QJsonArray seen;
        for (int i = 0; i < 100; ++i)
            for (const QJsonValue& push : handheld.Quiet(0.2)[QStringLiteral("pushes")].toArray()) {
                if (push[QStringLiteral("cmd")].toInt() != omx3::PUSH_WIN_STAT) continue;
                const QJsonObject stat = push[QStringLiteral("fields")][QStringLiteral("winStat")].toObject();
                if (pred(stat)) return stat;
                seen.append(stat);
            }
        ADD_FAILURE() << "no such window state pushed; seen: " << QJsonDocument(seen).toJson().toStdString();
        return {};
    }
    static std::function<bool(const QJsonObject&)> ChartIn(int countType) {
        return [countType](const QJsonObject& stat) {
            return stat[QStringLiteral("winType")].toInt() == 13 &&
                   stat[QStringLiteral("PieWin")][QStringLiteral("countType")].toInt() == countType;
        };
    }
    static qint32 Code(THandheld& handheld, qint32 win, qint32 fun, qint32 opt) {
        return handheld.Ask(StartOpt(win, fun, opt))[QStringLiteral("code")].toInt(-99);
    }
};

TEST_F(ChartRemoteTest, TheHandheldSwitchesTheViewsClosesTheChartAndReadsItsView) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    for (qint32 fun : {0, 1})
        EXPECT_EQ(Code(handheld, 13, fun, 0), -1) << "no chart open";
    ASSERT_TRUE(Settle());

    for (qint32 score : {5, 0}) {
        SCOPED_TRACE(score);
        dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                           .name = QStringLiteral("q"),
                           .score = score,
                           .optionCount = 4,
                           .correctFlags = QStringLiteral("0100")});
        TAct* act = nullptr;
        {
            TModelLock lock;
            act = CurrentLesson->acts.back().get();
        }
        QPointer<TOptionChartForm> chart = OpenOptionChart(qApp, act);
        ASSERT_FALSE(chart.isNull());
        EXPECT_EQ(chart->CorrectBtn->isEnabled(), score > 0);
        // The pushed report first: an answer's reply takes in the pushes read before it.
        const auto pushedThenAsked = [&](int countType) {
            const QJsonObject pushed = PushedStat(handheld, ChartIn(countType));
            EXPECT_EQ(handheld.Ask(GetWinStat())[QStringLiteral("winStat")].toObject(), pushed);
        };

        pushedThenAsked(1);
        EXPECT_EQ(Code(handheld, 13, 1, 1), 0);
        ASSERT_TRUE(Settle());
        pushedThenAsked(2);
        EXPECT_TRUE(chart->CorrectBtn->isChecked());
        EXPECT_EQ(Code(handheld, 13, 1, 0), 0);
        ASSERT_TRUE(Settle());
        pushedThenAsked(1);
        EXPECT_TRUE(chart->CntBtn->isChecked());
        EXPECT_EQ(Code(handheld, 13, 2, 0), 0) << "other functions do nothing";

        EXPECT_EQ(Code(handheld, 13, 0, 0), 0);
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(ProcessUntil([&] { return chart.isNull(); }));
        EXPECT_TRUE(OptionChartForm.isNull());
        PushedStat(handheld,
                   [](const QJsonObject& stat) { return stat[QStringLiteral("winType")].toInt() == 0; });
        EXPECT_EQ(handheld.Ask(GetWinStat())[QStringLiteral("winStat")][QStringLiteral("winType")].toInt(),
                  0);
        EXPECT_EQ(Code(handheld, 13, 1, 1), -1) << "closed";
        ASSERT_TRUE(Settle());
    }
}

} // namespace
