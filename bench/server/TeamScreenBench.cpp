// The group-screen server's broadcast fan-out to 6 and 60 group screens with 1 KB and 1 MB
// bodies, beside a raw send loop of the same frames over the same sockets. The screens run in
// a child process (this program with "swarm") and log in with TEAM_LOGIN.
// Run: build/bench/bench_team_screens
#include "DeviceSwarm.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TDeviceConnection.h"
#include "TDmTeamServer.h"
#include "TTeam.h"

#include <QCoreApplication>
#include <QProcess>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// The table's heading spells out "median of 5", so change the two together.
constexpr int kRuns = 5;

} // namespace

int main(int argc, char** argv) {
    // The child branch comes first, so the swarm process builds neither the Qt application nor a
    // server of its own.
    if (argc == 4 && std::string(argv[1]) == "swarm") return RunSwarm(std::atoi(argv[2]), std::atoi(argv[3]));
    // Set before the server is built; the swarm is given the port from ListenPort().
    setenv("OMX_PORT_1235", "0", 1);
    QCoreApplication app(argc, argv);
    TDmTeamServer server;
    DmTeamServer = &server;
    std::printf("%-34s %12s %12s %8s\n", "group-screen fan-out (median of 5)", "server ms", "raw loop ms",
                "ratio");
    for (int count : {6, 60}) {
        // A swarm of its own per size, so the broadcast reaches exactly its screens.
        while (server.OpenConnections() > 0)
            usleep(1000);
        SwarmProcess swarm(QCoreApplication::applicationFilePath(), server.ListenPort(), count);
        swarm.Read();
        swarm.Send(QByteArray("teamlogin ") + QByteArray::number(count));
        swarm.Read();
        for (std::size_t bytes : {std::size_t(1024), std::size_t(1024 * 1024)}) {
            const std::string body = Body(bytes)->SerializePartialAsString();
            // The raw loop sends ready-made bytes: a header of four big-endian words (command, 0,
            // body length, 0) and then the same serialized body. For a body of 1030 bytes the
            // frame is 1046 long.
            std::string frame(16, '\0');
            for (int w = 0; w < 4; ++w) {
                const quint32 word =
                    htonl(quint32(std::vector<int>{702005, 0, int(body.size()), 0}[std::size_t(w)]));
                std::memcpy(frame.data() + 4 * w, &word, 4);
            }
            frame += body;
            std::vector<double> served, raw;
            for (int run = 0; run < kRuns; ++run) {
                // The swarm must confirm that it is waiting before the clock starts; otherwise
                // frames could arrive before it counts them.
                swarm.Send(QByteArray("expect 0 ") + QByteArray::number(count) + " 702005");
                swarm.Read();
                const long long t0 = MonotonicNs();
                server.EmitToTeamAll(702005, Body(bytes));
                // The reply's second field is a monotonic time in nanoseconds, so 3500000 after t0
                // gives 3.5 ms. This Read also keeps the next run from starting before the swarm
                // has reported.
                served.push_back(double(swarm.Read()[1].toLongLong() - t0) / 1e6);

                swarm.Send(QByteArray("expect 0 ") + QByteArray::number(count) + " 702005");
                swarm.Read();
                std::vector<std::shared_ptr<TUserConnection>> connections;
                {
                    // The lock covers only the collecting. The shared pointers keep the
                    // connections alive for the sends, which run after it is released and outside
                    // the timed span's start.
                    TModelLock lock;
                    for (const auto& [num, screen] : TeamScreens)
                        if (screen->connection) connections.push_back(screen->connection);
                }
                const long long r0 = MonotonicNs();
                for (const auto& connection : connections)
                    static_cast<TDeviceConnection&>(*connection)
                        .Socket()
                        .WriteAll(frame.data(), frame.size());
                raw.push_back(double(swarm.Read()[1].toLongLong() - r0) / 1e6);
            }
            char label[64];
            std::snprintf(label, sizeof label, "  %2d screens, %4zu KB", count, bytes / 1024);
            // The ratio is server over raw loop: 3.00 ms against 2.00 ms prints 1.50x, and above 1
            // the server is the slower one.
            std::printf("%-34s %12.2f %12.2f %7.2fx\n", label, Median(served), Median(raw),
                        Median(served) / Median(raw));
        }
    }
    // The global points at a local of main, so it is cleared before that server is destroyed.
    DmTeamServer = nullptr;
    return 0;
}
