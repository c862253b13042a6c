// Real RTSP clients against the broadcast: ffprobe, ffmpeg and gst-launch-1.0 as child
// processes, each bounded in time, and a Python socket holding a port.
#pragma once

#include "Waits.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

struct TRun {
    int Code = -1; // -1: killed at the time limit or could not start
    QString Out;
    QString Err;
};

// Runs `program` to its end, killed after `limit`.
TRun Run(const QString& program, const QStringList& args, std::chrono::milliseconds limit = 30s);

// "h264,1280,720" for the one stream ffprobe finds at `url`, with `transport` ("udp", "tcp",
// "http"); empty when ffprobe failed.
QString Probe(const QString& url, const QString& transport);
// The same probe's whole run, for a test that must say why it failed.
TRun ProbeRun(const QString& url, const QString& transport);

// An ffmpeg viewer decoding the stream over TCP, `frames` pictures (0: until the stream ends).
class TViewer {
public:
    TViewer(const QString& url, int frames);
    ~TViewer();
    // Waits for the end; false when it did not end within `limit`.
    bool Wait(std::chrono::milliseconds limit);
    void Kill(); // SIGKILL
    int Code() const;
    QString Err() const;
    // Pictures decoded so far, from ffmpeg's progress lines.
    int Frames();

private:
    QProcess FProcess;
    QString FProgress;
};

// A Python process listening on a free TCP port of every address, as the server would.
class THeldPort {
public:
    THeldPort();
    ~THeldPort();
    quint16 Port() const { return FPort; }

private:
    QProcess FProcess;
    quint16 FPort = 0;
};
