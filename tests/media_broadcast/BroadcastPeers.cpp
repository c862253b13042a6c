/*
 * Starts the client programs as child processes and turns what they print into values a test can
 * compare. One-shot calls go through Run, which gathers the exit code and both output streams.
 * TViewer and THeldPort instead keep their process for the life of the object, and their
 * destructors kill it. A failure shows in the result: code -1, an empty string or port 0.
 */
#include "BroadcastPeers.h"

#include <QRegularExpression>

TRun Run(const QString& program, const QStringList& args, std::chrono::milliseconds limit) {
    QProcess process;
    process.start(program, args);
    TRun run;
    if (!process.waitForStarted(10000)) return run;
    if (!process.waitForFinished(int(limit.count()))) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // A crash does not get here, so it leaves Code at -1 just as the kill above does.
        run.Code = process.exitCode();
    }
    // Read after a kill too, so whatever a timed-out process had printed is still reported.
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TRun ProbeRun(const QString& url, const QString& transport) {
    // -timeout bounds each socket wait (microseconds), Run the whole probe. A loaded machine
    // may take seconds for a new broadcast's first pictures, and the size is known only at the
    // first keyframe: a probe that stopped waiting earlier reports "h264,0,0".
    return Run(QStringLiteral("ffprobe"),
               {"-v", "error", "-timeout", "20000000", "-analyzeduration", "20000000", "-rtsp_transport",
                transport, "-select_streams", "v", "-show_entries", "stream=codec_name,width,height", "-of",
                "csv=p=0", url},
               60s);
}

QString Probe(const QString& url, const QString& transport) {
    const TRun run = ProbeRun(url, transport);
    if (run.Code != 0) return {};
    return run.Out.trimmed();
}

TViewer::TViewer(const QString& url, int frames) {
    // The pictures keep the stamps they arrived with, in the stream's own time base: a
    // conversion to a constant rate would only report its own rounding on stderr.
    QStringList args{"-nostdin", "-v", "error", "-progress", "pipe:1",      "-rtsp_transport",
                     "tcp",      "-i", url,     "-fps_mode", "passthrough", "-enc_time_base",
                     "-1"};
    if (frames > 0) args << "-frames:v" << QString::number(frames);
    // The null muxer writes no data, so stdout carries only the progress lines that Frames parses.
    args << "-f"
         << "null"
         << "-";
    FProcess.start(QStringLiteral("ffmpeg"), args);
    FProcess.waitForStarted(10000);
}

TViewer::~TViewer() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TViewer::Wait(std::chrono::milliseconds limit) {
    // The state comes first because waitForFinished returns false for a process that has already
    // ended.
    return FProcess.state() == QProcess::NotRunning || FProcess.waitForFinished(int(limit.count()));
}

void TViewer::Kill() {
    FProcess.kill();
    FProcess.waitForFinished(5000);
}

int TViewer::Code() const {
    // Meaningful only once the process has ended; a killed viewer gives -1.
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

QString TViewer::Err() const {
    // Reading empties the buffer, hence the cast: a second call returns only what arrived since
    // the first.
    return QString::fromUtf8(const_cast<QProcess&>(FProcess).readAllStandardError());
}

int TViewer::Frames() {
    FProcess.waitForReadyRead(100);
    // Output is accumulated because a read can end in the middle of a line. The last match wins:
    // "frame=5" followed later by "frame=12" gives 12.
    FProgress += QString::fromUtf8(FProcess.readAllStandardOutput());
    static const QRegularExpression frame(QStringLiteral("frame=(\\d+)"));
    int last = 0;
    for (auto it = frame.globalMatch(FProgress); it.hasNext();)
        last = it.next().captured(1).toInt();
    return last;
}

THeldPort::THeldPort() {
    // Binding to port 0 lets the kernel pick a free one. The sleep ends the hold after two minutes
    // even if nobody kills the process.
    FProcess.start(QStringLiteral("/usr/bin/python3"), {"-c", "import socket,sys,time\n"
                                                              "s=socket.socket()\n"
                                                              "s.bind(('0.0.0.0',0))\n"
                                                              "s.listen()\n"
                                                              "print(s.getsockname()[1],flush=True)\n"
                                                              "time.sleep(120)\n"});
    // The port is printed after listen, so once the line arrives the port is already taken.
    if (FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(10000))
        FPort = quint16(FProcess.readLine().trimmed().toUInt());
}

THeldPort::~THeldPort() {
    FProcess.kill();
    FProcess.waitForFinished(5000);
}
