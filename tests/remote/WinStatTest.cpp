// The window-state report to the teacher's handheld: pushed and asked for, the same complete
// snapshot; the front dialog by the test order; nothing for a handheld that is not logged
// in; never a frame inside another, the reports an operation sends before its answer, and
// a handheld that stops reading dropped while the host goes on.
#include "RemoteFixture.h"

#include "ScopedEnv.h"
#include "TDmServer.h"
#include "TLesson.h"
#include "TSysConfig.h"
#include "WinStatReport.h"
#include "forms/marking/TMarkForm.h"
#include "forms/questions/TAskForm.h"
#include "forms/tools/TLessonForm.h"
#include "forms/wall/TAnswerForm.h"

#include <QRegularExpression>
#include <QTimer>

namespace {

QJsonObject StatOf(const QJsonValue& push) {
    return push[QStringLiteral("fields")][QStringLiteral("winStat")].toObject();
}
class WinStatTest : public TRemoteTest {};

TEST_F(WinStatTest, PushedAndAskedReportsAgree) {
    const struct {
        const char* what;
        std::function<void()> open;
        qint32 winType;
        const char* sub; // the one sub-message present, or none
        bool ppt, airplay;
    } rows[] = {
        {"nothing open", [] {}, 0, nullptr, false, false},
        {"slide show and mirroring",
         [] {
             WinStatState.SetPpt(true);
             SysConfig->airplay = true;
         },
         0, nullptr, true, true},
        {"more tools", [] { Show<TLessonForm>(); }, 1, "classOverWin", false, false},
        {"group scores over the hidden more tools",
         [] {
             {
                 TModelLock lock;
                 CurrentLesson->groupMode = 1;
             }
             Show<TLessonForm>()->GroupImgClick();
         },
         4, nullptr, false, false},
        {"marking over the answer wall",
         [] {
             Show<TAnswerForm>(0);
             CreateInSlot<TMarkForm>(MarkForm, nullptr,
                                     std::vector<TStudent*>{Students->at(QStringLiteral("s1"))})
                 ->show();
         },
         10, "stuMarkWin", false, false},
    };
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    qint32 last = -1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CloseAll();
        WinStatState.SetPpt(false);
        SysConfig->airplay = false;
        {
            TModelLock lock;
            CurrentLesson->groupMode = 0;
        }
        row.open();
        QCoreApplication::processEvents();
        // One report of the settled state, queued after whatever the dialogs pushed
        // themselves; the last report before and after the question says the same.
        PushTState();
        const QJsonObject reply = handheld.Send({GetWinStat()});
        QJsonArray pushes = reply[QStringLiteral("pushes")].toArray();
        for (const QJsonValue& push : handheld.Quiet(0.3)[QStringLiteral("pushes")].toArray())
            pushes.append(push);
        ASSERT_FALSE(pushes.isEmpty());
        for (const QJsonValue& push : pushes) {
            EXPECT_EQ(push[QStringLiteral("cmd")].toInt(), omx3::PUSH_WIN_STAT);
            const qint32 counter = push[QStringLiteral("counter")].toInt();
            if (last >= 0) {
                EXPECT_EQ(counter, last + 1);
            }
            last = counter;
        }
        const QJsonObject stat = StatOf(pushes.last());
        EXPECT_EQ(reply[QStringLiteral("responses")][0][QStringLiteral("fields")][QStringLiteral("winStat")]
                      .toObject(),
                  stat)
            << "asked = pushed";
        EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), row.winType);
        EXPECT_EQ(stat[QStringLiteral("ppt")].toInt(), row.ppt ? 1 : 0);
        EXPECT_EQ(stat[QStringLiteral("airplay")].toInt(), row.airplay ? 1 : 0);
        const QStringList subs = stat.keys().filter(QRegularExpression(QStringLiteral("Win$")));
        EXPECT_EQ(subs, row.sub ? QStringList{QString::fromLatin1(row.sub)} : QStringList());
    }
    CloseAll();

    // A handheld that did not log in gets nothing.
    THandheld stranger(server->TcpPort());
    PushTState();
    EXPECT_TRUE(stranger.Quiet(0.3)[QStringLiteral("pushes")].toArray().isEmpty());
}

TEST_F(WinStatTest, RequestsAndPushesNeverInterleave) {
    // Each remote operation of the questions dialog changes what it reports and reports it.
    int operations = 0;
    TWinEntry ask;
    ask.name = QStringLiteral("TAskForm");
    ask.reference = ReferenceOf(AskForm);
    ask.operate = [&](QWidget&, const omx3::StartOptReq&) {
        ++operations;
        PushTState();
        return 0;
    };
    ask.fill = [&](QWidget&, omx3::TWinStat& stat) { stat.mutable_questionwin()->set_barrage(operations); };
    const TWinEntry saved = ReplaceWinEntry(7, ask);
    Show<TAskForm>();
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    handheld.Quiet(0.2);

    QTimer pusher;
    QObject::connect(&pusher, &QTimer::timeout, [] { PushTState(); });
    pusher.start(2);
    QJsonArray frames;
    for (int i = 0; i < 30; ++i) {
        frames.append(GetWinStat());
        frames.append(StartOpt(7, 1, 1));
    }
    const QJsonObject reply = handheld.Send(frames);
    pusher.stop();
    ReplaceWinEntry(7, saved);

    const QJsonArray responses = reply[QStringLiteral("responses")].toArray();
    ASSERT_EQ(responses.size(), 60);
    for (const QJsonValue& response : responses)
        EXPECT_TRUE(response[QStringLiteral("complete")].toBool());
    // Frames in arrival order: the k-th operation's own report comes before its answer.
    const QJsonArray pushes = reply[QStringLiteral("pushes")].toArray();
    int pushIndex = 0, answered = 0, reported = 0;
    qint32 last = -1;
    for (const QJsonValue& frame : reply[QStringLiteral("frames")].toArray()) {
        if (frame[QStringLiteral("kind")].toString() == QStringLiteral("push")) {
            const QJsonObject stat = StatOf(pushes[pushIndex++]);
            reported =
                std::max(reported, stat[QStringLiteral("questionWin")][QStringLiteral("Barrage")].toInt());
            const qint32 counter = frame[QStringLiteral("counter")].toInt();
            if (last >= 0) {
                EXPECT_EQ(counter, last + 1);
            }
            last = counter;
        } else if (frame[QStringLiteral("cmd")].toInt() == omx3::START_OPT + 1) {
            ++answered;
            EXPECT_GE(reported, answered) << "operation " << answered << " answered before its report";
        }
    }
    EXPECT_EQ(answered, 30);
}

TEST_F(WinStatTest, HandheldThatStopsReadingIsDropped) {
    const TScopedEnv timeout("OMX_SEND_TIMEOUT_MS", "1500");
    // Reports big enough to fill the socket's buffers soon.
    TWinEntry ask;
    ask.name = QStringLiteral("TAskForm");
    ask.reference = ReferenceOf(AskForm);
    ask.fill = [](QWidget&, omx3::TWinStat& stat) {
        stat.mutable_questionwin()->add_questions()->set_data(std::string(64 * 1024, 'q'));
    };
    const TWinEntry saved = ReplaceWinEntry(7, ask);
    Show<TAskForm>();
    THandheld handheld(server->TcpPort(), 4096);
    ASSERT_TRUE(handheld.LogIn());
    handheld.Command({{QStringLiteral("stall"), true}});

    int ticks = 0;
    QTimer pusher;
    QObject::connect(&pusher, &QTimer::timeout, [&] {
        ++ticks;
        PushTState();
    });
    pusher.start(20);
    const auto offline = [] {
        TModelLock lock;
        return !CurrentTeacher->connection;
    };
    EXPECT_TRUE(ProcessUntil(offline, 120000)) << "dropped after the time-out";
    pusher.stop();
    ReplaceWinEntry(7, saved);
    // The UI thread never waited for the handheld: its timer kept firing all along.
    EXPECT_GT(ticks, 10);
}

TEST_F(WinStatTest, LessonEndRacingTheHandheldsRequests) {
    Show<TAskForm>();
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    QJsonArray frames;
    for (int i = 0; i < 40; ++i) {
        frames.append(GetWinStat());
        frames.append(StartOpt(7, 1, 1));
    }
    // The lesson ends right after the first operation, while the others are under way.
    afterSwitch = [this] {
        QMetaObject::invokeMethod(
            qApp, [this] { dmMain->EndLesson(); }, Qt::QueuedConnection);
    };
    const QJsonObject reply =
        handheld.Command({{QStringLiteral("send"), frames}, {QStringLiteral("tolerateClose"), true}});
    EXPECT_TRUE(ProcessUntil([this] { return !LessonOpen(); }));
    // Where the end fell among the requests is the race's: the peer was answered or closed,
    // never left waiting.
    EXPECT_TRUE(reply[QStringLiteral("closed")].toBool() ||
                reply[QStringLiteral("responses")].toArray().size() == frames.size());
}

} // namespace
