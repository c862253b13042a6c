// The start-up benchmark's probe of the host's UI thread, preloaded (LD_PRELOAD) into the
// programs it starts: in the program named OMX_HOLD_PROBE_PROGRAM, a 1 ms timer on the UI thread
// notes the gaps between its ticks from the moment the main window (TRoomMainForm) is shown until
// 2 s after the program started, and writes one line to the file OMX_HOLD_PROBE names:
//   <shown, ms after start> <longest hold, ms> <its end, ms after start> [<hold>@<end> ...]
// the list being every hold over 20 ms. A hold is a gap less the timer's interval: how long the
// UI thread answered no event. What the window's own construction takes comes before it shows
// and is the start-up figure's, not this one's.
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int IntervalMs = 1;
constexpr double WindowMs = 2000;

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A preloaded library is initialised before the program's main: near enough its start.
const double Started = NowMs();

void StartProbe() {
    const char* out = std::getenv("OMX_HOLD_PROBE");
    const char* program = std::getenv("OMX_HOLD_PROBE_PROGRAM");
    if (!out || !program) return;
    if (QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName() !=
        QString::fromLocal8Bit(program))
        return;
    struct TState : QObject {
        double shown = -1, last = 0, hold = 0, holdEnd = 0;
        std::string holds;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (shown < 0 && event->type() == QEvent::Show && watched->isWidgetType() &&
                qstrcmp(watched->metaObject()->className(), "TRoomMainForm") == 0)
                shown = last = NowMs();
            return false;
        }
    };
    auto* state = new TState;
    state->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(state);
    auto* timer = new QTimer(state);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(IntervalMs);
    QObject::connect(timer, &QTimer::timeout, state, [timer, state, path = QByteArray(out)] {
        const double now = NowMs();
        if (state->shown < 0) return;
        const double hold = now - state->last - IntervalMs;
        if (hold > state->hold) {
            state->hold = hold;
            state->holdEnd = now;
        }
        if (hold > 20)
            state->holds += " " + std::to_string(int(hold)) + "@" + std::to_string(int(now - Started));
        state->last = now;
        if (now - Started < WindowMs) return;
        timer->stop();
        QCoreApplication::instance()->removeEventFilter(state);
        if (FILE* f = std::fopen(path.constData(), "w")) {
            std::fprintf(f, "%.1f %.1f %.1f%s\n", state->shown - Started, state->hold,
                         state->holdEnd - Started, state->holds.c_str());
            std::fclose(f);
        }
    });
    timer->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
