// The swarm side of the server benchmarks: a separate process holding many device connections,
// driven line by line over its stdin, so that the server's memory is measured apart from it.
// It reads every frame whole, as a device does: a frame whose command is the one a device
// awaits is that device's response, any other is a push. Set 0 is the server's port, set 1 the
// raw reference's (when given).
//   connect SET N          the set holds N connections: "connected"
//   login FROM TO          devices FROM..TO-1 of set 0 (accounts s<i+1>) send LESSON_LOGIN and,
//                          once answered, SIGN_IN, all at once: "login MS REFUSED FAILED", the
//                          LESSON_LOGINs refused and the SIGN_INs failed
//   expect SET N CMD       "ready", then "done T" once each of the first N devices got one more
//                          push of CMD, T the monotonic time in ns of the last one
//   beat SET N ROUNDS [US] HEART_BEAT on the first N devices at once, ROUNDS times, US microseconds
//                          apart (0 when not given), from a thread per core: "beat P50 P99" (us)
//   answer N NUM TEXT [SET] SUBMIT_ANSWER of TEXT to activity NUM on the first N devices of the
//                          set (0 when not given) at once: "answer P50 P99 MAX ERRORS" (us)
//   upload SET BYTES       ASK with a BYTES picture on device 0: "upload NS STATUS"
//   photo N NUM PATH       SUBMIT_ANSWER of the picture in file PATH to activity NUM on the first
//                          N devices of set 0 at once, each sent from a thread of its own:
//                          "photo MS P99 ERRORS", MS from the first send to the last response,
//                          P99 of the round trips (us)
//   teamlogin N            TEAM_LOGIN as group screens 1..N on the first N devices: "logged"
#pragma once

#include "LessonBiz.pb.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <vector>

// count connections to port at once (set 0); rawPort 0: no set 1.
int RunSwarm(int port, int count, int rawPort = 0);

// Moves this process to the cores OMX_BENCH_CLIENT_CPUS lists ("2,3,4,5"), when it is set: the
// devices, which in a classroom are machines of their own, then leave the host's cores to it.
void UseClientCores();

// Monotonic nanoseconds, comparable between the processes.
long long MonotonicNs();

// A child process of the benchmark (this program with arguments), told what to do a line at a
// time; it quits when dropped.
class SwarmProcess {
public:
    explicit SwarmProcess(const QStringList& arguments);
    SwarmProcess(const QString& program, quint16 port, int count);
    ~SwarmProcess();
    void Send(const QByteArray& line);
    // The child's next answer, split at blanks; a child silent for five minutes ends the run.
    QList<QByteArray> Read();
    // Whether an answer is there to Read at once.
    bool LineReady() { return FProcess.canReadLine(); }

private:
    QProcess FProcess;
};

// A PUSH_ACT of about `bytes` bytes.
std::unique_ptr<omx3::PushAct> Body(std::size_t bytes);
double Median(std::vector<double> values);
// The value at fraction p (0..1) of the sorted values.
double Percentile(std::vector<double> values, double p);
