// The swarm side of the device benchmark: a separate process holding many device connections,
// driven line by line over its stdin, so that the server's memory is measured apart from it.
//   expect N BYTES  the first N sockets each await BYTES of push frames; "ready", then "done T"
//                   with the monotonic time in ns of the last byte
//   beat N ROUNDS   HEART_BEAT on the first N sockets at once, ROUNDS times: "beat P50 P99" (us)
//   upload BYTES    one request with a BYTES attachment on socket 0: "upload NS"
//   raw PORT BYTES  BYTES to a plain listener on PORT, awaiting its one-byte receipt: "raw NS"
//   teamlogin N     TEAM_LOGIN as group screens 1..N on the first N sockets: "logged"
#pragma once

#include "LessonBiz.pb.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

int RunSwarm(int port, int count);

// Monotonic nanoseconds, comparable between the two processes.
long long MonotonicNs();

// The benchmark's side: the swarm as a child process (this program with "swarm"), told what
// to do a line at a time; it quits when dropped.
class SwarmProcess {
public:
    SwarmProcess(const QString& program, quint16 port, int count);
    ~SwarmProcess();
    void Send(const QByteArray& line);
    // The swarm's next answer, split at blanks; a swarm silent for two minutes ends the run.
    QList<QByteArray> Read();

private:
    QProcess FProcess;
};

// A PUSH_ACT of about `bytes` bytes.
std::unique_ptr<omx3::PushAct> Body(std::size_t bytes);
double Median(std::vector<double> values);
