// A lesson that ends while pushes are under way: a timed activity pending, re-sends asleep, a
// broadcast stuck on devices that do not read, a thread waiting in Emit. The end must not hang,
// nothing may touch the freed students (AddressSanitizer watches), and no deadline fires.
#include "PushFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>

TEST_F(PushTest, LessonEndsUnderLoad) {
    qint64 clockMs = 0;
    std::atomic<int> timeUps{0};
    server->Deadlines().SetClock([&] { return clockMs; });
    server->Hooks().ActTimeUp = [&](TAct*) { ++timeUps; };
    TDmServerTestHooks::SetResendDelay(*server, 300);

    std::vector<TStudent*> roster;
    std::vector<std::unique_ptr<PushDevice>> devices; // none of them reads
    for (int i = 0; i < 16; ++i) {
        roster.push_back(AddStudent(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), i % 3));
        if (i % 4 != 3) devices.push_back(Connect(roster.back()));
    }
    MakeGroups(2, {1, 2});
    {
        TModelLock lock;
        MarkFormState.open = true;
        MarkFormState.started = true;
        MarkFormState.students = std::make_unique<std::vector<TStudent*>>(roster);
    }
    server->PushAct(AddAct(omx3::OPTION_QUESTION, 0, 30));
    for (TStudent* s : roster)
        server->PushGroupOrMark(s, true);
    // Enough bytes to fill every socket, so writers are blocked when the lesson ends.
    for (int n = 0; n < 12; ++n) {
        auto message = std::make_unique<omx3::PushAct>();
        message->mutable_act()->set_chaptername(std::string(1 << 20, 'x'));
        server->EmitToAll(omx3::PUSH_ACT, std::move(message));
    }
    server->PushRandom(roster);
    server->PushGroup();
    std::atomic<bool> waiting{true};
    std::thread handler([&] {
        // A handler's thread waiting for a push behind the stuck ones.
        server->Emit(roster[0], omx3::PUSH_QUICK_CLOSE, nullptr);
        waiting = false;
    });

    // The lesson ends as the controller ends it: the server stops, then the course goes.
    server->StopServer();
    handler.join();
    EXPECT_FALSE(waiting);
    EXPECT_EQ(TDmServerTestHooks::BackgroundJobs(*server), 0);
    {
        TModelLock lock;
        MarkFormState.Reset();
        CurrentLesson = nullptr;
        Students->clear();
        students.clear();
        lesson.reset();
    }
    // Past the re-sends' wait and the deadline: nothing wakes up.
    clockMs = 60000;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    server->Deadlines().Tick();
    EXPECT_EQ(timeUps, 0);
    for (auto& device : devices)
        EXPECT_TRUE(device->ClosedByHostAfterDraining());
}
