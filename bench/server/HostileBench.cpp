// The device server while hostile clients run beside a classroom. Each run is a fresh headless
// host (this program with "host"), wired as the host's start-up wires it, with a course of 200
// students and 60 devices signed in for real from a child process ("swarm", each from an
// address of its own). Case by case, hostile clients run from further children ("hostile"):
// - quiet: nobody else;
// - mix: 4 clients sending 1 MiB bodies before a login, 3 signed-in GET_STAT floods, 3 clients
//   reopening connections of random bytes, each from an address of its own;
// - silent: 2,048 connections that send nothing, from 8 addresses;
// - bodies: 2,048 connections each sending all but a byte of a 1 MiB body before a login;
// - attachments: 100 connections signed in as one student, each sending all but a byte of a
//   10 MiB attachment;
// - disk: the disk-filling client, 26 connections signed in as 9 students, each announcing a
//   100 MiB attachment and sending 8 MiB of it;
// - crowd: 2,100 connections that never log in from 4 addresses, each reopened as the host
//   closes it, filling the cap;
// - cycle: discovery asked from 4,200 source addresses in turn, as fast as one socket sends.
// In each case a new device (an address of its own) connects and signs in while the hostile
// clients run (the time until it is served). In the crowd and cycle cases (and the quiet one,
// for reference) another new device tries meanwhile, three times a second apart, as a device
// does (a connection and a HEART_BEAT, or a discovery datagram, again every 200 ms until
// answered): the longest it waited is "new device waits ms".
// Apart from the answering devices, the NAT cases sign in 60 more devices from one address,
// drop them all at once and let them rejoin (each connecting and logging in again until it is
// answered), with nobody else (nat) or with one more device of that address reconnecting in a
// loop without a login (natloop): "rejoin max s" is the slowest device's.
// In each case the 60 devices answer choice questions at once (the answer's reply p99), one
// device beats 100 times, 30 a second (HEART_BEAT p99), and the host's resident memory is sampled
// every 20 ms (its maximum). The reference is the quiet case of the same run: the issue's
// targets are answer p99 within 1.5x and HEART_BEAT p99 within 2x of it, resident memory under
// 400 MB. The runs' figures are printed as min / median / max with the load before and after.
// The host runs on the cores the program was started on; the clients (devices and hostile
// ones), which on a real network run on machines of their own, on the cores OMX_BENCH_CLIENT_CPUS
// names (a list such as "2,3,4,5"), so their loops do not take the host's cores.
// Run: OMX_BENCH_CLIENT_CPUS=2,3,4,5 taskset -c 6,7 build-rel/bench/bench_hostile [--quick] [--runs N]
//          [--cases quiet,mix,silent,bodies,attachments,disk,crowd,cycle,nat,natloop] [--rounds N]
// With OMX_BENCH_RAW=FILE every figure is also appended to FILE as "run;case;figure;value".
#include "BenchHost.h"
#include "ControllerFixture.h"
#include "DeviceSwarm.h"
#include "HostileClients.h"
#include "TestSession.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TDmServerTestHooks.h"
#include "TFrameEngine.h"
#include "TLesson.h"
#include "TZkDisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TPlan {
    int course = 200;
    int devices = 60;
    int questions = 5;
    int beats = 100;
    int mass = 2048;   // connections of the silent and bodies cases
    int holders = 100; // connections of the attachments case
    int crowd = 2100;  // connections of the crowd case
    int cycled = 4200; // source addresses of the cycle case
    int nat = 60;      // devices behind the NAT address
    int runs = 3;
    QStringList only; // the cases run, by key; empty: all
    int rounds = 1;   // the cases, one after another, this many times in each host
};

TPlan QuickPlan() {
    TPlan plan;
    plan.devices = 10;
    plan.questions = 1;
    plan.beats = 20;
    plan.mass = 200;
    plan.holders = 10;
    plan.crowd = 200;
    plan.cycled = 500;
    plan.nat = 10;
    plan.runs = 1;
    return plan;
}

void RaiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

void Figure(const QString& label, const char* column, double value) {
    std::printf("%s;%s;%.6g\n", qPrintable(label), column, value);
    std::fflush(stdout);
}

QByteArray Line(std::initializer_list<QByteArray> words) {
    QByteArray line;
    for (const QByteArray& w : words)
        line += (line.isEmpty() ? "" : " ") + w;
    return line;
}
QByteArray N(long long v) {
    return QByteArray::number(v);
}

// ---- The host. ----

// The host's resident memory sampled every 20 ms: the largest since the last reset.
class TResidentPeak {
public:
    TResidentPeak()
        : FThread([this] {
              while (!FStop) {
                  const long now = ResidentKb();
                  long peak = FPeak.load();
                  while (now > peak && !FPeak.compare_exchange_weak(peak, now)) {
                  }
                  usleep(20000);
              }
          }) {}
    ~TResidentPeak() {
        FStop = true;
        FThread.join();
    }
    void Reset() { FPeak = ResidentKb(); }
    double Mb() const { return double(FPeak.load()) / 1024; }

private:
    std::atomic<bool> FStop{false};
    std::atomic<long> FPeak{0};
    std::thread FThread;
};

int RunHost(const TPlan& plan) {
    TBenchHost host;
    if (!host.Start(plan.course)) return 1;
    TDmMain& dmMain = host.Controller();
    TDmServer& server = host.Server();
    const QString port = QString::number(server.TcpPort());
    TResidentPeak peak;

    SwarmProcess swarm({QStringLiteral("swarm"), port, QString::number(plan.devices)});
    swarm.Read();
    swarm.Send(Line({"login", "0", N(plan.devices)}));
    swarm.Read();

    // Questions answered by every device at once, then one device's beats in a row.
    const auto measure = [&](const QString& label, double resident) {
        std::vector<double> p99;
        for (int q = 0; q < plan.questions; ++q) {
            swarm.Send(Line({"expect", "0", N(plan.devices), N(omx3::PUSH_ACT)}));
            swarm.Read();
            dmMain.CreateAct(ChoiceOfFour());
            swarm.Read();
            qint32 num = 0;
            {
                TModelLock lock;
                num = CurrentLesson->acts.back()->seq;
            }
            swarm.Send(Line({"answer", N(plan.devices), N(num), "0100"}));
            p99.push_back(swarm.Read().value(2).toDouble() / 1000);
        }
        // 30 beats a second: far more than a device beats, within a connection's frame budget.
        swarm.Send(Line({"beat", "0", "1", N(plan.beats), "33000"}));
        const QList<QByteArray> beat = swarm.Read();
        Figure(label, "answer p99 ms", Median(p99));
        Figure(label, "HEART_BEAT p99 ms", beat.value(2).toDouble() / 1000);
        Figure(label, "host RSS max MB", std::max(resident, peak.Mb()));
        Figure(label, "connections", double(TDmServerTestHooks::OpenConnections(server)));
    };
    // The host's processor time over a case, as a share of one core: what the hostile clients
    // cost it beside the devices.
    const auto cpuSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };

    struct TCase {
        QString key;
        QString label;
        std::vector<std::tuple<QString, int, int>> clients; // kind, count, first account
        QString newDevice = {};                             // "newtcp", "newudp" or none
    };
    const QString discoveryPort = QString::number(server.DiscoveryPort());
    const std::vector<TCase> cases = {
        {QStringLiteral("quiet"), QStringLiteral("quiet"), {}, QStringLiteral("newtcp")},
        {QStringLiteral("mix"),
         QStringLiteral("mix: 4 bodies, 3 GET_STAT floods, 3 random"),
         {{QStringLiteral("bodysenders"), 4, 0},
          {QStringLiteral("statflood"), 3, plan.course - 10},
          {QStringLiteral("random"), 3, 0}}},
        {QStringLiteral("silent"),
         QStringLiteral("%1 silent connections").arg(plan.mass),
         {{QStringLiteral("silent"), plan.mass, 0}}},
        {QStringLiteral("bodies"),
         QStringLiteral("%1 connections with 1 MiB bodies").arg(plan.mass),
         {{QStringLiteral("bodies"), plan.mass, 0}}},
        {QStringLiteral("attachments"),
         QStringLiteral("%1 signed-in 10 MiB attachments").arg(plan.holders),
         {{QStringLiteral("attachments"), plan.holders, plan.course}}},
        {QStringLiteral("disk"),
         QStringLiteral("disk: 26 x 8 of 100 MiB, 9 accounts"),
         {{QStringLiteral("disk"), 26, plan.course - 30}}},
        {QStringLiteral("crowd"),
         QStringLiteral("%1 connections from 4 addresses").arg(plan.crowd),
         {{QStringLiteral("crowd"), plan.crowd, 0}},
         QStringLiteral("newtcp")},
        {QStringLiteral("cycle"),
         QStringLiteral("discovery from %1 addresses").arg(plan.cycled),
         {{QStringLiteral("cycle"), plan.cycled, -1}},
         QStringLiteral("newudp")},
        {QStringLiteral("nat"), QStringLiteral("NAT rejoin"), {}},
        {QStringLiteral("natloop"), QStringLiteral("NAT rejoin, one looping"), {}},
    };
    // The NAT cases: devices of one address signed in, dropped at once and rejoining, with one
    // more device of that address looping or not.
    int natRound = 0;
    const auto rejoin = [&](const TCase& c) {
        // Accounts of their own, apart from the answering devices and the other cases' (from 160).
        const int first = plan.devices + (natRound++ % 2) * (plan.nat / 2);
        SwarmProcess nat({QStringLiteral("hostile"), port, QStringLiteral("nat"), QString::number(plan.nat),
                          QString::number(first)});
        nat.Read();
        std::unique_ptr<SwarmProcess> looper;
        if (c.key == QLatin1String("natloop")) {
            looper = std::make_unique<SwarmProcess>(QStringList{QStringLiteral("hostile"), port,
                                                                QStringLiteral("looper"), QStringLiteral("1"),
                                                                QStringLiteral("0")});
            looper->Read();
            usleep(1500000);
        }
        nat.Send("rejoin");
        const QList<QByteArray> rejoined = nat.Read();
        Figure(c.label, "rejoin max s", rejoined.value(1).toDouble() / 1000);
        Figure(c.label, "rejoin median s", rejoined.value(2).toDouble() / 1000);
        if (looper) looper->Send("quit");
        nat.Send("quit");
    };
    // Rounds alternate the cases in one host, so that a change in the machine's load between
    // a quiet case and a hostile one weighs on both.
    std::vector<const TCase*> order;
    for (int round = 0; round < plan.rounds; ++round)
        for (const TCase& c : cases)
            if (plan.only.isEmpty() || plan.only.contains(c.key)) order.push_back(&c);
    for (const TCase* each : order) {
        const TCase& c = *each;
        if (c.key.startsWith(QLatin1String("nat"))) {
            rejoin(c);
            for (int i = 0;
                 i < 200 && TDmServerTestHooks::OpenConnections(server) > std::size_t(plan.devices); ++i)
                usleep(50000);
            continue;
        }
        peak.Reset();
        std::vector<std::unique_ptr<SwarmProcess>> hostile;
        for (const auto& [kind, count, account] : c.clients) {
            hostile.push_back(std::make_unique<SwarmProcess>(
                QStringList{QStringLiteral("hostile"), account < 0 ? discoveryPort : port, kind,
                            QString::number(count), QString::number(std::max(account, 0))}));
            hostile.back()->Read();
        }
        // The new device starts trying as soon as the hostile clients are under way.
        static int newDevices = 0;
        std::unique_ptr<SwarmProcess> newDevice;
        if (!c.newDevice.isEmpty()) {
            newDevice = std::make_unique<SwarmProcess>(QStringList{
                QStringLiteral("hostile"), c.newDevice == QLatin1String("newudp") ? discoveryPort : port,
                c.newDevice, QStringLiteral("3"), QString::number(newDevices++ % 25)});
            newDevice->Read();
            newDevice->Send("go");
        }
        // The floods under way before the devices are measured.
        if (!c.clients.empty()) usleep(1500000);
        {
            SwarmProcess joining({QStringLiteral("hostile"), port, QStringLiteral("newdevice"),
                                  QStringLiteral("1"), QString::number(plan.course - 40)});
            Figure(c.label, "new device ms", joining.Read().value(1).toDouble());
            joining.Send("quit");
        }
        const double cpuBefore = cpuSeconds();
        const long long wallBefore = MonotonicNs();
        measure(c.label, peak.Mb());
        Figure(c.label, "host CPU %",
               100 * (cpuSeconds() - cpuBefore) / (double(MonotonicNs() - wallBefore) / 1e9));
        if (newDevice) Figure(c.label, "new device waits ms", newDevice->Read().value(1).toDouble());
        for (auto& h : hostile)
            h->Send("quit");
        hostile.clear();
        // The hostile connections' threads end before the next case.
        for (int i = 0; i < 200 && TDmServerTestHooks::OpenConnections(server) > std::size_t(plan.devices);
             ++i)
            usleep(50000);
    }

    dmMain.EndLesson();
    return 0;
}

QByteArray Load() {
    QProcess uptime;
    uptime.start(QStringLiteral("uptime"), {});
    uptime.waitForFinished(5000);
    return uptime.readAllStandardOutput().trimmed();
}

int Drive(const TPlan& plan, bool quick) {
    std::printf("load before: %s\n", Load().constData());
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> figures;
    // Every figure as measured, run by run, for a comparison across programs.
    const QByteArray rawPath = qgetenv("OMX_BENCH_RAW");
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> rawFile(
        rawPath.isEmpty() ? nullptr : std::fopen(rawPath.constData(), "a"), &std::fclose);
    std::FILE* const raw = rawFile.get();
    for (int run = 0; run < plan.runs; ++run) {
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral("host")};
        if (quick) arguments << QStringLiteral("--quick");
        if (!plan.only.isEmpty()) arguments << QStringLiteral("--cases") << plan.only.join(u',');
        arguments << QStringLiteral("--rounds") << QString::number(plan.rounds);
        host.start(QCoreApplication::applicationFilePath(), arguments);
        if (!host.waitForFinished(30 * 60 * 1000) || host.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return 1;
        }
        for (const QByteArray& line : host.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(';');
            if (parts.size() != 3) continue;
            const std::string key = parts[0].toStdString() + ";" + parts[1].toStdString();
            if (!figures.count(key)) order.push_back(key);
            figures[key].push_back(parts[2].toDouble());
            if (raw) std::fprintf(raw, "%d;%s\n", run + 1, line.constData());
        }
        std::fprintf(stderr, "run %d of %d done\n", run + 1, plan.runs);
    }
    std::printf("%-48s %-20s %10s %10s %10s\n", "", "", "min", "median", "max");
    std::string last;
    for (const std::string& key : order) {
        const std::string label = key.substr(0, key.find(';'));
        const std::vector<double>& v = figures[key];
        std::printf("%-48s %-20s %10.2f %10.2f %10.2f\n", label == last ? "" : label.c_str(),
                    key.substr(key.find(';') + 1).c_str(), *std::min_element(v.begin(), v.end()), Median(v),
                    *std::max_element(v.begin(), v.end()));
        last = label;
    }
    // The targets are ratios to the quiet case: each hostile round against the quiet one just
    // before it in the same host.
    std::printf("\n%-48s %-20s %10s %10s %10s\n", "each round / the quiet one before it", "", "min", "median",
                "max");
    for (const std::string& key : order) {
        const std::string label = key.substr(0, key.find(';'));
        const std::string column = key.substr(key.find(';') + 1);
        const auto quiet = figures.find("quiet;" + column);
        if (label == "quiet" || quiet == figures.end() || column.find("p99") == std::string::npos) continue;
        const std::vector<double>& v = figures[key];
        if (v.size() != quiet->second.size()) continue;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < v.size(); ++i)
            ratios.push_back(v[i] / quiet->second[i]);
        std::printf("%-48s %-20s %10.2f %10.2f %10.2f\n", label.c_str(), column.c_str(),
                    *std::min_element(ratios.begin(), ratios.end()), Median(ratios),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
    std::printf("runs: %d, rounds: %d; load after: %s\n", plan.runs, plan.rounds, Load().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    RaiseDescriptorLimit();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "swarm" || mode == "hostile") UseClientCores();
    if (mode == "swarm" && argc >= 4) return RunSwarm(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "hostile" && argc == 6)
        return RunHostile(std::atoi(argv[2]), argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    bool quick = false;
    int runs = 0;
    int rounds = 1;
    QStringList only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--cases") == 0 && i + 1 < argc)
            only = QString::fromLatin1(argv[++i]).split(u',', Qt::SkipEmptyParts);
    }
    TPlan plan = quick ? QuickPlan() : TPlan();
    if (runs > 0) plan.runs = runs;
    plan.only = only;
    plan.rounds = std::max(1, rounds);
    if (mode == "host") return RunHost(plan);
    QCoreApplication app(argc, argv);
    return Drive(plan, quick);
}
