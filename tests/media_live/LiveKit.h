// What the live units' tests share: lavfi stand-ins for the sources, a pusher holding them
// that never runs, ffprobe's view of a stream, and bounded waits.
#pragma once

#include "BroadcastPeers.h"
#include "LiveException.h"
#include "LiveSources.h"
#include "PortCheck.h"
#include "TLivePusher.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What make() raises as a LiveException; code 0 and "nothing raised" when it returns.
template <typename F> LiveException Raised(F make) {
    try {
        make();
    } catch (const LiveException& e) {
        return e;
    }
    return LiveException(0, QStringLiteral("nothing raised"));
}

// A screen, a microphone and a system sound made by lavfi. `realtime` paces them as a real
// device would; without it they deliver as fast as they are read.
inline TLiveSources LavfiSources(int width, int height, int rate, bool realtime) {
    const std::string pace = realtime ? ",realtime" : "";
    const std::string apace = realtime ? ",arealtime" : "";
    TLiveSources s;
    s.Screen = {"lavfi",
                "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                    ":rate=" + std::to_string(rate) + pace,
                {}};
    s.Microphone = {"lavfi", "sine=frequency=440:sample_rate=44100" + apace, {}};
    s.SystemSound = {"lavfi", "anullsrc=channel_layout=stereo:sample_rate=48000" + apace, {}};
    return s;
}

// A pusher used only as the workers' configuration and meeting point: its thread never runs.
inline std::unique_ptr<TLivePusher> MakeHub(const TLiveSources& sources, int width = 640, int height = 480,
                                            int rate = 25) {
    auto p = std::make_unique<TLivePusher>();
    p->FSources = sources;
    p->FOsVersion = 6.3f;
    p->FWidth = width;
    p->FHeight = height;
    p->FFrameRate = rate;
    p->FGopSize = 50;
    return p;
}

// One line per stream of `file`: "audio,aac,44100,1" or "video,h264,640,480".
inline QStringList ProbeStreams(const QString& file) {
    const TRun run =
        Run(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height,sample_rate,channels",
             "-of", "csv=p=0", file});
    QStringList lines;
    for (const QString& line : run.Out.split('\n', Qt::SkipEmptyParts)) {
        QStringList f = line.trimmed().split(',');
        // ffprobe prints the fields in its own order: codec_name,codec_type,... Normalise.
        if (f.size() < 2) continue;
        const QString type = f[1];
        QStringList rest = f.mid(2);
        rest.removeAll(QString());
        lines << (QStringList{type, f[0]} + rest).join(',');
    }
    return lines;
}

// The packets' dts of one stream ("v" or "a"), in order, and their count.
inline QList<double> ProbeDts(const QString& file, const QString& stream) {
    const TRun run =
        Run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", stream, "-show_entries",
                                        "packet=dts_time", "-of", "csv=p=0", file});
    QList<double> dts;
    // Side data adds lines of its own; only the packets' lines start with a number.
    for (const QString& line : run.Out.split('\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = line.split(',').first().trimmed().toDouble(&ok);
        if (ok) dts << value;
    }
    return dts;
}

// A stream's duration in seconds as ffprobe counts it (-1 when it cannot).
inline double ProbeDuration(const QString& file, const QString& stream) {
    const TRun run =
        Run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", stream, "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0", file});
    double end = -1;
    for (const QString& line : run.Out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        bool ok = false;
        const double pts = f[0].toDouble(&ok);
        if (ok && f.size() >= 2) end = std::max(end, pts + f[1].toDouble());
    }
    return end;
}

// An ffmpeg that listens for one stream and copies it into a file.
class TListener {
public:
    TListener(const QStringList& args) {
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + args);
        FProcess.waitForStarted(10000);
    }
    ~TListener() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // Waits for ffmpeg to end once its stream has ended; killed after the limit.
    bool Wait(std::chrono::milliseconds limit) {
        if (FProcess.state() == QProcess::NotRunning) return true;
        if (FProcess.waitForFinished(int(limit.count()))) return true;
        FProcess.terminate();
        return FProcess.waitForFinished(5000);
    }
    QString Output() { return QString::fromUtf8(FProcess.readAll()); }

private:
    QProcess FProcess;
};

// Whether something listens on 127.0.0.1 or 0.0.0.0 at TCP `port` (read from /proc, so the
// check takes no connection from a listener that accepts only one).
inline bool Listening(quint16 port) {
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QString tail = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QStringList f2 = QString::fromLatin1(raw).simplified().split(' ');
        if (f2.size() > 3 && f2[1].endsWith(tail) && f2[3] == QLatin1String("0A")) return true;
    }
    return false;
}

// The three listeners of a live output, each copying what it gets into `file`.
inline QStringList RtmpListener(quint16 port, const QString& file) {
    return {"-listen", "1", "-i", QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(port), "-c", "copy", file};
}
inline QStringList HttpListener(quint16 port, const QString& file) {
    return {"-listen", "1",    "-f", "flv", "-i", QStringLiteral("http://127.0.0.1:%1/live.flv").arg(port),
            "-c",      "copy", file};
}
inline QStringList RtspListener(quint16 port, const QString& file) {
    return {"-rtsp_flags", "listen", "-i", QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port),
            "-c",          "copy",   file};
}
