// The deadlines of the lesson's timed activities. Each pushed activity with a time limit gets
// one, keyed by its lesson and its number. A steady clock is read once a second on the UI
// thread; when an activity's time is up and it still runs, the main window ends it
// (ActTimeUp), the same way as the teacher would. The lesson's end cancels every deadline.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

class TAct;

class TRemainThread : public QObject {
    Q_OBJECT
public:
    // Milliseconds of a steady clock; tests pass their own.
    using TClock = std::function<qint64()>;
    static qint64 SteadyMs();

    explicit TRemainThread(QObject* owner = nullptr);

    void SetClock(TClock clock) { FClock = std::move(clock); }
    // Called on the UI thread, model lock released, for an activity of the current lesson
    // that still runs when its time is up. The activity lives for the call: lessons end on
    // the UI thread.
    void SetTimeUp(std::function<void(TAct*)> timeUp) { FTimeUp = std::move(timeUp); }

    // The activity numbered actSeq of lesson lessonKey ends seconds from now. UI thread.
    void Add(quint64 lessonKey, qint32 actSeq, qint32 seconds);
    // The lesson ended: nothing fires any more. UI thread.
    void CancelAll();
    // One look at the clock (the timer's tick); the current lesson's key is given by the
    // server. UI thread.
    void Tick();
    std::size_t Pending() const { return FDeadlines.size(); }

    // The key that the current lesson's deadlines carry; set by the server when a lesson
    // starts and ends.
    void SetLessonKey(quint64 key) { FLessonKey = key; }

private:
    struct TDeadline {
        quint64 lessonKey = 0;
        qint32 actSeq = 0;
        qint64 endMs = 0;
    };

    TClock FClock = SteadyMs;
    std::function<void(TAct*)> FTimeUp;
    std::vector<TDeadline> FDeadlines;
    quint64 FLessonKey = 0;
    QTimer FTimer;
};
