// The marking run with Python devices on the real device server: the start by the button and
// by the handheld's operation with the highest mark the devices are told, the marks they send,
// the results added at the close and saved in the course workbook, a whole class marking at
// once in each mode while the UI stays responsive, and the lesson's end in the middle of it.
#include "MarkingFixture.h"

#include "RequestFixture.h"
#include "TDmServerTestHooks.h"
#include "TSubject.h"

#include <QJsonArray>
#include <QProcess>

#include <QTimer>
#include <optional>

namespace {

// A device swarm (tests/peers/device_peer.py) that runs while the test's event loop does.
class TSwarm {
public:
    TSwarm(quint16 port, const QJsonArray& devices) {
        FPeer.emplace("swarm", port, QJsonObject{{QStringLiteral("devices"), devices}});
    }
    // The devices' reports, once the run has ended; the event loop runs meanwhile.
    QJsonArray Finish() {
        EXPECT_TRUE(ProcessUntil([this] { return FPeer->Done(); }, 180000));
        return FPeer->Report(0)[QStringLiteral("devices")].toArray();
    }

private:
    std::optional<TDevicePeer> FPeer;
};

QJsonObject Awaiting(QJsonObject frame, qint32 cmd, int count) {
    frame[QStringLiteral("await")] = QJsonArray{QJsonArray{0, cmd, count}};
    return frame;
}

QJsonObject Mark(const std::vector<std::pair<QString, int>>& marks) {
    QJsonArray scores;
    for (const auto& [id, score] : marks)
        scores.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("score"), score}});
    return Req(omx3::MARK, "MarkReq", {{QStringLiteral("scores"), scores}});
}

// The pushes of one command a device received, in order.
QJsonArray PushesOf(const QJsonObject& device, qint32 cmd) {
    QJsonArray out;
    for (const QJsonValue& push : device[QStringLiteral("pushes")].toArray())
        if (push[QStringLiteral("cmd")].toInt() == cmd) out.append(push);
    return out;
}

bool Online(int from, int to) {
    TModelLock lock;
    for (int i = from; i <= to; ++i)
        if (!RosterStudent(i)->IsOnline()) return false;
    return true;
}

class MarkRunTest : public TMarkingTest {
protected:
    void SetUp() override {
        TMarkingTest::SetUp();
        TDmServerTestHooks::SetResendDelay(*server, 600000); // no re-send of the marking on login
    }

    QJsonObject SavedScores() { return ::SavedScores(dir.filePath(QStringLiteral("course/Subject.xlsx"))); }
};

TEST_F(MarkRunTest, PickedStudentsMarkedByDevices) {
    Lesson(6);
    // s4 and s5 mark the picked s1, s2, s3; s6 only listens.
    const std::vector<std::vector<std::pair<QString, int>>> marks = {
        {{QStringLiteral("s1"), 3}, {QStringLiteral("s2"), 2}, {QStringLiteral("s3"), 0}},
        {{QStringLiteral("s1"), 4}, {QStringLiteral("s2"), 3}, {QStringLiteral("s3"), 1}},
        {}};
    QJsonArray devices;
    for (int d = 0; d < 3; ++d) {
        QJsonArray frames{Awaiting(SignInReq(QStringLiteral("s%1").arg(4 + d), Ver(2)), omx3::PUSH_MARK, 1)};
        if (!marks[std::size_t(d)].empty()) frames.append(Mark(marks[std::size_t(d)]));
        // The second marking: started with 150, closed without marks.
        frames.append(Awaiting(HeartBeat(), omx3::PUSH_MARK_CLOSE, 1));
        frames.append(Awaiting(HeartBeat(), omx3::PUSH_MARK, 2));
        frames.append(Awaiting(HeartBeat(), omx3::PUSH_MARK_CLOSE, 2));
        devices.append(QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.3}});
    }
    TSwarm swarm(server->TcpPort(), devices);
    ASSERT_TRUE(ProcessUntil([] { return Online(4, 6); }));

    // Closed before the start: the devices hear nothing.
    QPointer<TMarkForm> unused = Picked({1});
    unused->close();
    ASSERT_TRUE(ProcessUntil([&] { return unused.isNull(); }));

    QPointer<TMarkForm> dialog = Picked({1, 2, 3});
    omx3::StuMarkWinPb win;
    dialog->FillWinStat(win);
    EXPECT_EQ(win.max(), 99);
    EXPECT_EQ(win.begin(), 0);
    EXPECT_EQ(dialog->DoWinOpt(2, 7), 0);
    EXPECT_EQ(dialog->DoWinOpt(2, 9), -2) << "running: nothing sent";
    EXPECT_EQ(dialog->DoWinOpt(3, 0), -1);
    EXPECT_EQ(dialog->DoWinOpt(1, 1), 0);
    win.Clear();
    dialog->FillWinStat(win);
    EXPECT_EQ(win.max(), 99) << "the box's bound, not the chosen maximum";
    EXPECT_EQ(win.begin(), 1);
    EXPECT_EQ(win.subdetail(), 1);
    ASSERT_TRUE(ProcessUntil([] {
        TModelLock lock;
        return MarkFormState.studentMarksByMarker.size() == 2;
    }));
    ASSERT_TRUE(
        ProcessUntil([&] { return dialog->CounterLabel->text().startsWith(QStringLiteral("提交:   2")); }));
    QStringList bars;
    for (const TScoreBar& bar : dialog->MarkChart->Bars())
        bars << bar.label + u'=' + TScoreChart::FormatValue(bar.value);
    EXPECT_EQ(bars.join(u' '), QStringLiteral("学生1=4 学生2=2 学生3=0"));
    EXPECT_TRUE(dialog->StudentFrames()[4]->Highlighted()) << "s4 has marked";
    EXPECT_FALSE(dialog->StudentFrames()[0]->Highlighted()) << "s1 has not";
    dialog->CloseBtnClick();
    ASSERT_TRUE(ProcessUntil([&] { return dialog.isNull(); }));
    {
        TModelLock lock;
        EXPECT_EQ(RosterStudent(1)->lessonScore, 4);
        EXPECT_EQ(RosterStudent(2)->lessonScore, 2);
        EXPECT_EQ(RosterStudent(3)->lessonScore, 0) << "an average of 0 adds nothing";
    }

    // Started by the button with 150 in the box: the box holds 99.
    dialog = Picked({1});
    dialog->MaxScoreBox->setValue(150);
    dialog->RunBtn->click();
    EXPECT_FALSE(dialog->RunBtn->isEnabled());
    EXPECT_TRUE(dialog->MainTc->isTabVisible(2));
    EXPECT_EQ(dialog->MainTc->currentIndex(), 2);
    dialog->close();
    ASSERT_TRUE(ProcessUntil([&] { return dialog.isNull(); }));

    const QJsonArray reports = swarm.Finish();
    ASSERT_EQ(reports.size(), 3);
    for (const QJsonValue& value : reports) {
        const QJsonObject device = value.toObject();
        ASSERT_FALSE(device.contains(QStringLiteral("error")))
            << QJsonDocument(device).toJson().toStdString();
        const QJsonArray starts = PushesOf(device, omx3::PUSH_MARK);
        ASSERT_EQ(starts.size(), 2);
        const QJsonObject first = starts[0][QStringLiteral("fields")].toObject();
        EXPECT_EQ(first[QStringLiteral("max")].toInt(), 7);
        EXPECT_EQ(first[QStringLiteral("studnets")].toArray().size(), 3);
        EXPECT_EQ(first[QStringLiteral("studnets")][0][QStringLiteral("truename")].toString(),
                  QStringLiteral("学生1"));
        EXPECT_EQ(starts[1][QStringLiteral("fields")][QStringLiteral("max")].toInt(), 99);
        // One close for each started marking, none for the one closed before its start.
        EXPECT_EQ(PushesOf(device, omx3::PUSH_MARK_CLOSE).size(), 2);
        for (const QJsonValue& answer : device[QStringLiteral("responses")].toArray())
            EXPECT_FALSE(answer.toObject().contains(QStringLiteral("exception")));
    }

    // The results reach the course workbook when the lesson ends.
    DmMain->EndLesson();
    const QJsonObject saved = SavedScores();
    EXPECT_EQ(saved[QStringLiteral("s1")].toString(), QStringLiteral("4"))
        << QJsonDocument(saved).toJson().toStdString();
    EXPECT_EQ(saved[QStringLiteral("s2")].toString(), QStringLiteral("2"));
    EXPECT_EQ(saved[QStringLiteral("s3")].toString(), QStringLiteral("0"));
}

// 30 devices each send several MARKs at once; the dialog ends with what they sent, and a UI
// timer kept firing all along.
TEST_F(MarkRunTest, WholeClassMarksAtOnceInEachMode) {
    Lesson(30, 30);
    Groups(3);
    TAct* groupAct = Question(1, 10);
    {
        TModelLock lock;
        for (int g = 1; g <= 3; ++g)
            Content(groupAct)->PutChoice(RosterStudent(g), QStringLiteral("1000"));
    }
    struct Mode {
        const char* what;
        std::function<TMarkForm*()> open;
        std::function<QString(int device, int round)> id;
        QString bars;
    };
    // Device d (s(d+1)) gives mark (d + round) % 8 in round 0..3; its last mark counts.
    // Picked s1, s2: each device's last mark is (d + 3) % 8.
    const auto expected = [](const std::function<bool(int)>& counts) {
        qint64 sum = 0, n = 0;
        for (int d = 0; d < 30; ++d)
            if (counts(d)) {
                sum += (d + 3) % 8;
                ++n;
            }
        std::map<int, qint32> one;
        for (int d = 0, k = 0; d < 30; ++d)
            if (counts(d)) one[k++] = (d + 3) % 8;
        return TMarkFormState::RoundedAverage(one);
    };
    const QString pickedBars = QStringLiteral("学生1=%1 学生2=%1").arg(expected([](int) { return true; }));
    // Group marking: device d marks group d % 3 + 1, or the next one when that is his own.
    const auto groupOf = [](int d) { return d % 3 + 1; }; // s(d+1) sits in group d % 3 + 1
    const auto target = [groupOf](int d) { return groupOf(d) % 3 + 1; };
    QStringList groupBars;
    for (int g = 1; g <= 3; ++g)
        groupBars << QStringLiteral("%1=%2").arg(g).arg(expected([&](int d) { return target(d) == g; }));
    const Mode modes[] = {
        {"picked",
         [] {
             return Picked({1, 2});
         },
         [](int, int round) { return QStringLiteral("s%1").arg(round % 2 + 1); }, pickedBars},
        {"groups",
         [groupAct] {
             auto* form = CreateInSlot<TMarkForm>(MarkForm, nullptr,
                                                  static_cast<TQuestionContent*>(Content(groupAct)));
             form->show();
             return form;
         },
         [target](int d, int) { return QString::number(target(d)); }, groupBars.join(u' ')},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.what);
        QPointer<TMarkForm> dialog = mode.open();
        if (!dialog->Running()) {
            dialog->MaxScoreBox->setValue(9); // above every mark sent
            dialog->RunBtnClick();
        }
        dialog->MainTc->setCurrentIndex(2);
        QJsonArray devices;
        for (int d = 0; d < 30; ++d) {
            QJsonArray frames{SignInReq(QStringLiteral("s%1").arg(d + 1), Ver(2)),
                              QJsonObject{{QStringLiteral("barrier"), true}}};
            for (int round = 0; round < 4; ++round) {
                // Picked: both students in every MARK, the round's student last.
                std::vector<std::pair<QString, int>> marks;
                if (QString(mode.what) == QStringLiteral("picked"))
                    marks = {{QStringLiteral("s1"), (d + round) % 8},
                             {QStringLiteral("s2"), (d + round) % 8}};
                else
                    marks = {{mode.id(d, round), (d + round) % 8}};
                frames.append(Mark(marks));
            }
            devices.append(
                QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.1}});
        }
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(20);
        TSwarm swarm(server->TcpPort(), devices);
        const QJsonArray reports = swarm.Finish();
        ASSERT_EQ(reports.size(), 30);
        for (const QJsonValue& report : reports) {
            ASSERT_FALSE(report.toObject().contains(QStringLiteral("error")));
            for (const QJsonValue& answer : report[QStringLiteral("responses")].toArray())
                EXPECT_FALSE(answer.toObject().contains(QStringLiteral("exception")));
        }
        EXPECT_GT(ticks, 5) << "the UI thread ran its timer while the marks came in";
        ASSERT_TRUE(ProcessUntil([&] {
            return dialog->CounterLabel->text().startsWith(QStringLiteral("提交:  30"));
        })) << dialog->CounterLabel->text().toStdString();
        QStringList bars;
        for (const TScoreBar& bar : dialog->MarkChart->Bars())
            bars << bar.label + u'=' + TScoreChart::FormatValue(bar.value);
        EXPECT_EQ(bars.join(u' '), mode.bars);
        if (QString(mode.what) == QStringLiteral("groups")) {
            TModelLock lock;
            for (int g = 1; g <= 3; ++g)
                EXPECT_EQ(QString::number(Content(groupAct)->GetTeamAnswer(g)->score),
                          mode.bars.split(u' ')[g - 1].section(u'=', 1))
                    << g;
        }
        dialog->close();
        ASSERT_TRUE(ProcessUntil([&] { return dialog.isNull(); }));
    }
}

// The lesson ends while the class marks: the marking closes the normal way first, the picked
// students' results are in the saved workbook, and nothing of the old lesson is used after.
TEST_F(MarkRunTest, LessonEndsWhileTheClassMarks) {
    Lesson(30, 30);
    QPointer<TMarkForm> dialog = Picked({1, 2});
    dialog->RunBtnClick();
    QJsonArray devices;
    for (int d = 0; d < 30; ++d) {
        QJsonArray frames{SignInReq(QStringLiteral("s%1").arg(d + 1), Ver(2))};
        // Every mark is 4: whatever arrived before the end, the averages are 4.
        for (int round = 0; round < 12; ++round)
            frames.append(Mark({{QStringLiteral("s1"), 4}, {QStringLiteral("s2"), 4}}));
        devices.append(QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.1}});
    }
    TSwarm swarm(server->TcpPort(), devices);
    const bool marking = ProcessUntil([] {
        TModelLock lock;
        return MarkFormState.studentMarksByMarker.size() >= 10;
    });
    ASSERT_TRUE(marking) << QJsonDocument(swarm.Finish()).toJson().left(3000).toStdString();
    DmMain->EndLesson();
    EXPECT_TRUE(MarkForm.isNull());
    swarm.Finish();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ProcessUntil([] { return false; }, 300); // whatever was posted about the old lesson
    EXPECT_TRUE(dialog.isNull());
    {
        TModelLock lock;
        EXPECT_FALSE(MarkFormState.open);
    }
    const QJsonObject saved = SavedScores();
    EXPECT_EQ(saved[QStringLiteral("s1")].toString(), QStringLiteral("4"))
        << QJsonDocument(saved).toJson().toStdString();
    EXPECT_EQ(saved[QStringLiteral("s2")].toString(), QStringLiteral("4"));
}

} // namespace
