// The open chart over the real device server: Python devices on loopback hand in their
// choices one after another, and the main window's recounts make the bars follow each one;
// the handheld ends the lesson under the open dialogs while devices answer.
#include "LessonFixture.h"
#include "RequestFixture.h"

#include "HandheldPeer.h"
#include "ModalDriver.h"
#include "TTeacher.h"
#include "forms/tools/TLessonForm.h"
#include "forms/wall/TCorrectForm.h"
#include "forms/wall/TOptionChartForm.h"
#include "remote/WinOpt.h"

#include <QBarSet>
#include <QPieSeries>
#include <QPieSlice>
#include <QStackedBarSeries>

namespace {

class ChartPeerTest : public TLessonTest {};

qint32 Code(THandheld& handheld, qint32 win, qint32 fun) {
    return handheld.Ask(StartOpt(win, fun))[QStringLiteral("code")].toInt(-99);
}

std::vector<int> Bars(const TOptionChartForm& form) {
    std::vector<int> values;
    const QList<QBarSet*> sets = form.Series1->barSets();
    for (qsizetype i = 0; i < sets.size(); ++i)
        values.push_back(int(sets[i]->at(i)));
    return values;
}

} // namespace

TEST_F(ChartPeerTest, TheBarsFollowEachSubmissionOfTheDevices) {
    BeginAndSettle(5);
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("q"),
                       .score = 5,
                       .optionCount = 4,
                       .multiple = true,
                       .correctFlags = QStringLiteral("0100")});
    TAct* act = ActNo(1);
    ASSERT_NE(act, nullptr);
    QPointer<TOptionChartForm> chart = OpenOptionChart(qApp, act);
    ASSERT_FALSE(chart.isNull());

    // In the order sent; student 1 changes its mind at the end.
    const std::vector<std::pair<int, QString>> sent = {
        {1, QStringLiteral("1000")}, {2, QStringLiteral("0100")}, {3, QStringLiteral("0110")},
        {4, QStringLiteral("0001")}, {5, QStringLiteral("1111")}, {1, QStringLiteral("0100")},
    };
    QJsonArray frames;
    std::map<int, QString> latest;
    std::vector<std::vector<int>> tallies{{0, 0, 0, 0}};
    for (const auto& [student, flags] : sent) {
        if (!latest.count(student))
            frames.append(OnConn(SignInReq(QStringLiteral("s%1").arg(student)), student - 1));
        QJsonObject submit = OnConn(SubmitReq(SubAnswer(1, TextRes(flags))), student - 1);
        submit[QStringLiteral("delay")] = 0.3;
        frames.append(submit);
        latest[student] = flags;
        std::vector<int> tally(4, 0);
        for (const auto& [s, f] : latest)
            for (int i = 0; i < 4; ++i)
                tally[std::size_t(i)] += f.at(i) == u'1' ? 1 : 0;
        tallies.push_back(tally);
    }
    TDevicePeer devices("tcp", server->TcpPort(),
                        {{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.2}});
    std::vector<std::vector<int>> seen{Bars(*chart)};
    const auto look = [&] {
        if (!chart) return;
        const std::vector<int> bars = Bars(*chart);
        if (bars != seen.back()) seen.push_back(bars);
    };
    ASSERT_TRUE(ProcessUntil(
        [&] {
            look();
            return devices.Done();
        },
        120000));
    EXPECT_TRUE(ProcessUntil([&] {
        look();
        return seen.back() == tallies.back();
    }));
    const QJsonObject report = devices.Report();
    const QJsonArray responses = report[QStringLiteral("responses")].toArray();
    ASSERT_EQ(responses.size(), frames.size());
    for (int i = 0; i < responses.size(); ++i)
        EXPECT_EQ(AnswerAt(report, i).error, 0) << i;

    // Every state the bars showed is the tally after some submission, in the order sent.
    std::size_t at = 0;
    for (const auto& bars : seen) {
        while (at < tallies.size() && tallies[at] != bars)
            ++at;
        EXPECT_LT(at, tallies.size()) << "bars that no prefix of the submissions gives";
    }
    EXPECT_GE(seen.size(), 3u) << "the bars moved with the submissions, not once at the end";
    // Right: students 1 and 2 ("0100"); wrong: 3, 4 and 5.
    ASSERT_FALSE(chart.isNull());
    EXPECT_EQ(chart->Series2->slices().at(0)->value(), 3);
    EXPECT_EQ(chart->Series2->slices().at(1)->value(), 2);
    chart->close();
}

// The handheld ends the lesson from inside the modal loop of the correct-answer dialog, with
// the chart open and thirty devices answering: both dialogs go before the model frees the
// question, and nothing reads it afterwards.
TEST_F(ChartPeerTest, TheHandheldEndsTheLessonUnderTheOpenDialogsWhileThirtyDevicesAnswer) {
    constexpr int Devices = 30;
    BeginAndSettle(Devices);
    ReplaceCurrentTeacher(
        std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("q"),
                       .score = 5,
                       .optionCount = 4,
                       .multiple = true,
                       .correctFlags = QStringLiteral("0100")});
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("timed"),
                       .score = 5,
                       .optionCount = 4,
                       .correctFlags = QStringLiteral("0000")});
    (new TLessonForm())->show();
    QPointer<TOptionChartForm> chart = OpenOptionChart(qApp, ActNo(1));
    ASSERT_FALSE(chart.isNull());
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());

    QJsonArray devices;
    const QString choices[] = {QStringLiteral("1000"), QStringLiteral("0100"), QStringLiteral("0110"),
                               QStringLiteral("0001")};
    for (int d = 1; d <= Devices; ++d) {
        QJsonArray frames{SignInReq(QStringLiteral("s%1").arg(d))};
        for (int k = 0; k < 10; ++k) {
            QJsonObject submit = SubmitReq(SubAnswer(1, TextRes(choices[(d + k) % 4])));
            submit[QStringLiteral("delay")] = 0.25;
            frames.append(submit);
        }
        devices.append(QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.2}});
    }
    TDevicePeer swarm("swarm", server->TcpPort(), {{QStringLiteral("devices"), devices}});
    const auto answered = [&] {
        int sum = 0;
        if (chart)
            for (int bar : Bars(*chart))
                sum += bar;
        return sum;
    };
    ASSERT_TRUE(ProcessUntil([&] { return answered() >= Devices; }, 60000));

    TModalDriver modals;
    QPointer<QWidget> dialog;
    modals.Expect([&](QWidget* modal) {
        dialog = modal;
        EXPECT_EQ(Code(handheld, 1, 2), 0);
        EXPECT_TRUE(ProcessUntil([] { return !LessonOpen(); }));
        EXPECT_TRUE(OptionChartForm.isNull());
        EXPECT_TRUE(CorrectForm.isNull());
    });
    form->ActTimeUp(ActNo(2)); // returns once the lesson's end has closed the dialog
    EXPECT_EQ(modals.seen, QStringList{QStringLiteral("CorrectForm")});
    EXPECT_FALSE(LessonOpen());
    EXPECT_TRUE(ProcessUntil([&] { return chart.isNull() && dialog.isNull(); }));
    // The devices' last posts arrive after the lesson's end and find no chart to recount.
    ASSERT_TRUE(ProcessUntil([&] { return swarm.Done(); }, 120000));
    ProcessUntil([] { return false; }, 300);
}
