// Lessons begun and ended again and again under load: thirty Python devices on the real
// device server, activities created on the UI thread (timed ones running out about when the
// lesson ends), and threads scoring answers, saving statistics and asking the mirroring
// questions throughout. Every device is let go at each end, nothing crashes or races (run
// under the sanitizers), the workbooks open in a second reader, and the controller is never
// left busy.
#include "ListenerPeers.h"
#include "MainFormFixture.h"

#include "TAct.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TDmServerTestHooks.h"
#include "TRoomMainForm.h"
#include "TSysConfig.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

constexpr int Cycles = 20;
constexpr int Devices = 30;

// Threads that work on the model while the lessons come and go.
class TBackgroundLoad {
public:
    TBackgroundLoad() {
        FThreads.emplace_back([this] { Answers(); });
        FThreads.emplace_back([this] { Statistics(); });
        FThreads.emplace_back([this] { Mirroring(); });
    }
    ~TBackgroundLoad() {
        FStop = true;
        for (auto& t : FThreads)
            t.join();
    }
    std::atomic<int> answered{0};
    std::atomic<int> saved{0};
    std::atomic<int> asked{0};

private:
    void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // As SUBMIT_ANSWER would: an activity and a student of the open lesson, under the lock.
    void Answers() {
        std::mt19937 random(1);
        while (!FStop) {
            {
                TModelLock lock;
                if (CurrentLesson && !CurrentLesson->acts.empty() && Students && !Students->empty()) {
                    TAct* act = CurrentLesson->acts[random() % CurrentLesson->acts.size()].get();
                    auto student = Students->begin();
                    std::advance(student, random() % Students->size());
                    DmMain->AnswerSubmitted(act, student->second);
                    ++answered;
                }
            }
            Pause(30);
        }
    }
    void Statistics() {
        while (!FStop) {
            DmMain->RefreshStatistics(nullptr, 1);
            ++saved;
            Pause(25);
        }
    }
    void Mirroring() {
        std::mt19937 random(2);
        while (!FStop) {
            const QString address = QStringLiteral("127.0.0.%1").arg(random() % 4);
            DmMain->IsMirrorSenderAllowed(address);
            DmMain->GetMirrorSenderName(QStringLiteral("::ffff:") + address);
            ++asked;
            Pause(2);
        }
    }

    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

class LessonLoadTest : public TMainFormTest {
protected:
    void SetUp() override {
        TMainFormTest::SetUp();
        if (HasFatalFailure()) return;
        SysConfig->airplay = true;
    }

    // The main window's time-ups, counted on their way.
    void Wire(THostCoreOptions& wiring) override {
        wiring.actTimeUp = [this](TAct* act) {
            ++timeUps;
            form->ActTimeUp(act);
        };
    }

    int timeUps = 0;
};

} // namespace

TEST_F(LessonLoadTest, TwentyLessonsWithThirtyDevicesAndBusyThreads) {
    QStringList books;
    TBackgroundLoad load;
    for (int cycle = 1; cycle <= Cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        const QString folder = dir.filePath(QStringLiteral("course%1").arg(cycle));
        ASSERT_TRUE(QDir().mkpath(folder));
        QString error;
        ASSERT_TRUE(dmMain->StartLesson(MakeCourse(folder, Devices), &error)) << error.toStdString();
        books << folder + QStringLiteral("/Subject.xlsx") << folder + QStringLiteral("/1/Lesson.xlsx");

        TListenerPeers devices(server->TcpPort(), Devices, 60);
        const std::vector<quint16> ports = devices.Ports();
        ASSERT_EQ(ports.size(), std::size_t(Devices));
        for (int i = 0; i < Devices; ++i)
            ASSERT_TRUE(ProcessUntil(
                [&] { return TDmServerTestHooks::BindUser(*server, ports[i], RosterStudent(i + 1)); }));
        {
            TModelLock lock;
            for (int i = 1; i <= Devices; ++i)
                Students->at(QStringLiteral("s%1").arg(i))->SignIn();
        }

        // The teacher's pushes; the timed question runs out about when the lesson ends.
        dmMain->CreateAct({.contentType = omx3::DATA,
                           .name = QStringLiteral("讲义%1").arg(cycle),
                           .text = QStringLiteral("text")});
        dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                           .name = QStringLiteral("选择"),
                           .score = 5,
                           .optionCount = 4,
                           .correctFlags = QStringLiteral("0100")});
        dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                           .name = QStringLiteral("问答"),
                           .score = 5,
                           .replyType = 1});
        dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                           .name = QStringLiteral("限时"),
                           .limitTime = 1,
                           .score = 5,
                           .optionCount = 2,
                           .correctFlags = QStringLiteral("01")});
        dmMain->StartSecondSignIn();
        TAct* second = nullptr;
        {
            TModelLock lock;
            second = CurrentLesson->acts.at(1).get();
        }
        dmMain->EndAct(second);
        ProcessUntil([] { return false; }, 700 + 150 * (cycle % 10));

        dmMain->EndLesson();
        EXPECT_FALSE(dmMain->IsBusy());
        EXPECT_FALSE(dmMain->IsLessonOpen());
        const QJsonArray report = devices.Report()[QStringLiteral("devices")].toArray();
        ASSERT_EQ(report.size(), Devices);
        for (const QJsonValue& device : report) {
            EXPECT_TRUE(device[QStringLiteral("closed")].toBool()) << "a device was not let go";
            EXPECT_TRUE(device[QStringLiteral("countersInOrder")].toBool());
            EXPECT_GE(device[QStringLiteral("pushes")].toArray().size(), 4);
        }
        EXPECT_EQ(TDmServerTestHooks::OpenConnections(*server), 0u);
    }
    ProcessUntil([] { return false; }, 100);
    EXPECT_GT(load.answered.load(), 0);
    EXPECT_GT(load.saved.load(), 0);
    EXPECT_GT(load.asked.load(), 0);
    EXPECT_GT(timeUps, 0) << "no timed activity ran out before its lesson ended";

    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(OMX_UI_TEST_DIR "/check_books.py")} + books);
    ASSERT_TRUE(reader.waitForFinished(120000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    EXPECT_EQ(reader.readAllStandardOutput().count('\n'), books.size());
}
