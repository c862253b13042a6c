// The device server under a swarm of devices. The server runs here; the devices run in a child
// process (this program with "swarm"), so the server's memory is measured apart from theirs.
// Users are bound through the server's test-only hook until the login handlers land. One run
// prints broadcast fan-out for 60, 300 and 1,000 devices with 1 KB and 100 KB bodies beside a
// raw send loop over the same sockets, HEART_BEAT round trips of 300 devices at once, a
// 100 MiB upload beside raw loopback TCP, and the resident memory per connected device.
// Run: build/bench/bench_devices
#include "DeviceSwarm.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TDeviceConnection.h"
#include "TDmServer.h"
#include "TDmServerTestHooks.h"
#include "TFrameEngine.h"
#include "TStudent.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr int kDevices = 1000;
constexpr int kRuns = 5;
constexpr long long kUpload = 100LL << 20;

void RaiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// A plain listener that reads bytes and answers one byte: the raw loopback reference.
class RawSink {
public:
    explicit RawSink(long long bytes) : FListener(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(FListener, 1);
        socklen_t l = sizeof a;
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
        FThread = std::thread([this, bytes] {
            const int s = ::accept(FListener, nullptr, nullptr);
            std::vector<char> buffer(1 << 20);
            for (long long left = bytes; left > 0;) {
                const ssize_t got = ::recv(s, buffer.data(), buffer.size(), 0);
                if (got <= 0) break;
                left -= got;
            }
            const char ack = 1;
            ::send(s, &ack, 1, MSG_NOSIGNAL);
            ::close(s);
        });
    }
    ~RawSink() {
        FThread.join();
        ::close(FListener);
    }
    quint16 port = 0;

private:
    int FListener;
    std::thread FThread;
};

} // namespace

int main(int argc, char** argv) {
    RaiseDescriptorLimit();
    if (argc == 4 && std::string(argv[1]) == "swarm") return RunSwarm(std::atoi(argv[2]), std::atoi(argv[3]));

    PrepareForDeviceConnections();
    setenv("OMX_PORT_1234", "0", 1);
    setenv("OMX_PORT_9529", "0", 1);
    QCoreApplication app(argc, argv);
    TDmServer server;
    TDmServerTestHooks::SetHandler(server, omx3::ASK,
                                   [](TUserBase*&, google::protobuf::Message*, QIODevice*,
                                      std::unique_ptr<google::protobuf::Message>& response,
                                      QStringList&) { response = std::make_unique<omx3::AskRes>(); });
    QString error;
    if (!server.StartServer(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::vector<std::unique_ptr<TStudent>> students;
    for (int i = 0; i < kDevices; ++i)
        students.push_back(std::make_unique<TStudent>(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')),
                                                      QStringLiteral("s"), QString(), 0, QString()));
    const auto useRoster = [&](int count) {
        TModelLock lock;
        Students = std::make_unique<TStudentMap>();
        for (int i = 0; i < count; ++i)
            (*Students)[students[std::size_t(i)]->account] = students[std::size_t(i)].get();
    };

    const long rssBefore = ResidentKb();
    SwarmProcess swarm(QCoreApplication::applicationFilePath(), server.TcpPort(), kDevices);
    const QList<QByteArray> ports = swarm.Read();
    for (int i = 0; i < kDevices; ++i) {
        const quint16 port = quint16(ports[i + 1].toUInt());
        while (!TDmServerTestHooks::BindUser(server, port, students[std::size_t(i)].get()))
            usleep(1000);
    }
    const long rssConnected = ResidentKb();

    std::printf("%-34s %12s %12s %8s\n", "broadcast fan-out (median of 5)", "server ms", "raw loop ms",
                "ratio");
    for (std::size_t bytes : {std::size_t(1024), std::size_t(100 * 1024)})
        for (int count : {60, 300, 1000}) {
            useRoster(count);
            const std::string body = Body(bytes)->SerializePartialAsString();
            const long long frameBytes = 16 + (long long)body.size();
            std::string frame(16, '\0');
            for (int w = 0; w < 4; ++w) {
                const quint32 word =
                    htonl(quint32(std::vector<int>{301005, 0, int(body.size()), 0}[std::size_t(w)]));
                std::memcpy(frame.data() + 4 * w, &word, 4);
            }
            frame += body;
            std::vector<double> served, raw;
            for (int run = 0; run < kRuns; ++run) {
                swarm.Send(QByteArray("expect ") + QByteArray::number(count) + ' ' +
                           QByteArray::number(frameBytes));
                swarm.Read();
                const long long t0 = MonotonicNs();
                server.EmitToAll(301005, Body(bytes));
                served.push_back(double(swarm.Read()[1].toLongLong() - t0) / 1e6);

                swarm.Send(QByteArray("expect ") + QByteArray::number(count) + ' ' +
                           QByteArray::number(frameBytes));
                swarm.Read();
                const long long r0 = MonotonicNs();
                for (int i = 0; i < count; ++i) {
                    std::shared_ptr<TUserConnection> connection;
                    {
                        TModelLock lock;
                        connection = students[std::size_t(i)]->connection;
                    }
                    static_cast<TDeviceConnection&>(*connection)
                        .Socket()
                        .WriteAll(frame.data(), frame.size());
                }
                raw.push_back(double(swarm.Read()[1].toLongLong() - r0) / 1e6);
            }
            char label[64];
            std::snprintf(label, sizeof label, "  %4d devices, %3zu KB", count, bytes / 1024);
            std::printf("%-34s %12.2f %12.2f %7.2fx\n", label, Median(served), Median(raw),
                        Median(served) / Median(raw));
        }

    swarm.Send("beat 300 20");
    const QList<QByteArray> beat = swarm.Read();
    std::printf("HEART_BEAT round trip, 300 at once: p50 %.0f us, p99 %.0f us\n", beat[1].toDouble(),
                beat[2].toDouble());

    std::atomic<bool> sampling{true};
    std::atomic<long> peak{0};
    const long rssUpload = ResidentKb();
    std::thread sampler([&] {
        while (sampling) {
            peak = std::max(peak.load(), ResidentKb());
            usleep(5000);
        }
    });
    swarm.Send(QByteArray("upload ") + QByteArray::number(kUpload));
    const double uploadMs = double(swarm.Read()[1].toLongLong()) / 1e6;
    sampling = false;
    sampler.join();
    double rawMs = 0;
    {
        RawSink sink(kUpload);
        swarm.Send(QByteArray("raw ") + QByteArray::number(sink.port) + ' ' + QByteArray::number(kUpload));
        rawMs = double(swarm.Read()[1].toLongLong()) / 1e6;
    }
    std::printf("100 MiB upload: %.0f ms (%.0f MiB/s), raw loopback %.0f ms: %.0f %% of raw; server memory "
                "+%ld KB during it\n",
                uploadMs, 100 / (uploadMs / 1000), rawMs, 100 * rawMs / uploadMs, peak.load() - rssUpload);
    std::printf("resident memory per connected device: %.1f KB (%d devices, %ld KB in all)\n",
                double(rssConnected - rssBefore) / kDevices, kDevices, rssConnected - rssBefore);

    server.StopServer();
    {
        TModelLock lock;
        Students.reset();
    }
    return 0;
}
