#include "TRemainThread.h"

#include "ModelLock.h"
#include "TAct.h"
#include "TLesson.h"

#include <chrono>

qint64 TRemainThread::SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TRemainThread::TRemainThread(QObject* owner) : QObject(owner) {
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, &TRemainThread::Tick);
}

void TRemainThread::Add(quint64 lessonKey, qint32 actSeq, qint32 seconds) {
    FDeadlines.push_back({lessonKey, actSeq, FClock() + qint64(seconds) * 1000});
    if (!FTimer.isActive()) FTimer.start();
}

void TRemainThread::CancelAll() {
    FDeadlines.clear();
    FTimer.stop();
}

void TRemainThread::Tick() {
    const qint64 now = FClock();
    std::vector<TDeadline> due;
    for (auto it = FDeadlines.begin(); it != FDeadlines.end();) {
        if (it->endMs <= now) {
            due.push_back(*it);
            it = FDeadlines.erase(it);
        } else {
            ++it;
        }
    }
    if (FDeadlines.empty()) FTimer.stop();
    for (const TDeadline& deadline : due) {
        // The status is asked here, on the UI thread, where the teacher's own end runs: an
        // activity ended by hand meanwhile, or a lesson gone, is left alone.
        TAct* act = nullptr;
        {
            TModelLock lock;
            if (deadline.lessonKey != FLessonKey || !CurrentLesson) continue;
            for (const auto& candidate : CurrentLesson->acts)
                if (candidate->seq == deadline.actSeq) act = candidate.get();
            if (!act || act->GetStatus() != 1) continue;
        }
        if (FTimeUp) FTimeUp(act);
        // The end may have ended the lesson (a dialog's nested loop): the rest is stale.
        if (deadline.lessonKey != FLessonKey) break;
    }
}
