// A network stream (RTSP over UDP) played in a window of its own ("Marovel"), sized to fit
// the picture into the area its creator gives.
#pragma once

#include "LiveThread.h"

#include <QPoint>
#include <QString>

#include <cstdint>

class TPlayerThread : public TThread {
public:
    TPlayerThread() : TThread([this] { Execute(); }) {}
    ~TPlayerThread();

    // The largest size with the picture's proportions that fits the box; the ratio is held in
    // single precision, so the limiting side may come out a pixel short.
    static QPoint FitVideoSize(QPoint video, QPoint box);

    QString FUrl;
    int32_t FMaxWidth = 0;
    int32_t FMaxHeight = 0; // the window fits into FMaxHeight - 40

protected:
    void Execute() { Play(); }

private:
    void Play();
    static int Interrupt(void* opaque);
};
