// The device server at classroom scale. Each run is a fresh headless host (this program with
// "host"): the lesson controller and the device server made by the host's core (BenchHost.h),
// a course of 1,000 students, devices that log in for real (LESSON_LOGIN, then SIGN_IN,
// also beyond the sign-in cap) from a child process ("swarm"), and beside it the raw reference,
// a plain epoll server written without the host's code ("raw"). Within a run the server and the
// reference take turns. A run reports:
// - resident memory per signed-in device at 60, 300 and 1,000 devices;
// - push fan-out of 1 KB and 100 KB to 60, 300 and 1,000 devices, beside the same send()s;
// - HEART_BEAT round trips with 300 devices beating at once (p99 and p50), beside the reference,
//   which has a reader thread per core the run may use;
// - 60 devices answering one choice question at once: the answer's reply p50/p99 and how often
//   each workbook was written meanwhile, seen from outside through inotify;
// - a 100 MiB picture question (ASK) beside the reference writing the same bytes to a file.
// With --answers a run does only this: 20 choice questions in a row, 60 devices answering each
// at once, with rosters of 60 and of 1,000 students; it reports the reply p99 of every question
// and the last's against the first's, the figure that grows when a write's work follows the
// lesson instead of the change, with the raw reference's p99 for the same answers beside it.
// Only the 60 answering devices sign in, or with --whole-roster every student of the roster (the
// statistics then hold a row per signed-in student, as in a full class). With --beats a run does
// only the heart beats. With --photos a run does only this: a picture question open with its
// answer wall shown on the host's UI thread (rebuilt on each answer as the main window has it),
// 60 devices each sending a 2 MB JPEG to it at once, four times; it reports the last
// acknowledgement after the first send and the UI thread's longest pass (a gap between the ticks
// of a 1 ms timer) while the photos arrive and for half a second after, the worst round of each
// run.
// The runs' figures are printed as min / median / max with the load before and after.
// The devices run on the cores OMX_BENCH_CLIENT_CPUS names, when it is set, else on the host's.
// Run: [OMX_BENCH_CLIENT_CPUS=2,3,4,5] taskset -c 0,1 build-rel/bench/bench_devices [--quick]
//          [--answers [--whole-roster] | --beats | --photos] [--runs N]
#include "BenchHost.h"
#include "ControllerFixture.h"
#include "DeviceSwarm.h"
#include "RawServer.h"
#include "TestSession.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TFrameEngine.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TZkDisplay.h"
#include "forms/wall/TAnswerForm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace {

// What one run does; --quick shrinks it to a smoke run of a few seconds.
struct TPlan {
    int course = 1000;
    std::vector<int> devices{60, 300, 1000};
    int beating = 300;
    int beatRounds = 20;
    int rounds = 5; // fan-out turns per size and body
    int answering = 60;
    int questions = 3;
    long long upload = 100LL << 20;
    int uploads = 2;
    int runs = 5;
    bool answersOnly = false;
    bool wholeRoster = false; // answers: every roster student signs in
    bool beatsOnly = false;
    bool photosOnly = false;
    long long photoBytes = 2LL << 20;
};

// The answers series: each question's reply p99 as the lesson grows.
TPlan AnswersPlan(int course, bool wholeRoster) {
    TPlan plan;
    plan.course = course;
    plan.devices = {wholeRoster ? std::max(course, 60) : 60};
    plan.wholeRoster = wholeRoster;
    plan.answering = 60;
    plan.questions = 20;
    plan.answersOnly = true;
    return plan;
}

TPlan BeatsPlan() {
    TPlan plan;
    plan.devices = {plan.beating};
    plan.beatsOnly = true;
    return plan;
}

TPlan PhotosPlan() {
    TPlan plan;
    plan.devices = {60};
    plan.answering = 60;
    plan.questions = 4;
    plan.photosOnly = true;
    return plan;
}

TPlan QuickPlan() {
    TPlan plan;
    plan.course = 100;
    plan.devices = {10, 30};
    plan.beating = 30;
    plan.beatRounds = 5;
    plan.rounds = 2;
    plan.answering = 10;
    plan.questions = 1;
    plan.upload = 8LL << 20;
    plan.uploads = 1;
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

// One figure of a run: "label;column;value", gathered by the driver.
void Figure(const QString& label, const char* column, double value) {
    std::printf("%s;%s;%.6g\n", qPrintable(label), column, value);
    std::fflush(stdout);
}

// Counts the writes of the course and lesson workbooks from outside: each save renames its new
// file into place (or closes it written in place).
class TBookWrites {
public:
    TBookWrites(const QString& courseFolder, const QString& lessonFolder) : FFd(inotify_init1(IN_NONBLOCK)) {
        for (const QString& folder : {courseFolder, lessonFolder})
            inotify_add_watch(FFd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~TBookWrites() { ::close(FFd); }

    // Reads the events so far into the counts.
    void Take() {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(FFd, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len > 0) {
                    if (std::strcmp(e->name, "Lesson.xlsx") == 0) ++lesson;
                    if (std::strcmp(e->name, "Subject.xlsx") == 0) ++course;
                }
                p += sizeof(inotify_event) + e->len;
            }
    }
    int lesson = 0;
    int course = 0;

private:
    int FFd;
};

QByteArray Line(std::initializer_list<QByteArray> words) {
    QByteArray line;
    for (const QByteArray& w : words)
        line += (line.isEmpty() ? "" : " ") + w;
    return line;
}
QByteArray N(long long v) {
    return QByteArray::number(v);
}

// Creates an activity; returns once each of the first n devices got its push.
void PushAct(SwarmProcess& swarm, TDmMain& dmMain, int n, TActSpec spec) {
    swarm.Send(Line({"expect", "0", N(n), N(omx3::PUSH_ACT)}));
    swarm.Read();
    dmMain.CreateAct(std::move(spec));
    swarm.Read();
}

// A JPEG of about `bytes` bytes at path: noise, which the encoder cannot shrink much, at the
// size that gives it.
void MakePhoto(const QString& path, long long bytes) {
    QRandomGenerator random(7);
    const auto encode = [&](int width) {
        QImage image(width, width * 3 / 4, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random.generate() | 0xFF000000u;
        }
        image.save(path, "JPG", 80);
        return QFileInfo(path).size();
    };
    const qint64 first = encode(1200);
    encode(int(1200 * std::sqrt(double(bytes) / double(first))));
}

// Has the open wall ask for its rebuild on each answer, as the main window does.
class TWallRefresh : public QObject {
public:
    TAnswerForm* wall = nullptr;

protected:
    bool event(QEvent* e) override {
        if (e->type() != THostMessageEvent::EventType()) return QObject::event(e);
        const unsigned message = static_cast<THostMessageEvent*>(e)->message;
        if (wall && (message == WM_ANSWERS_CHANGED || message == WM_STUDENTS_CHANGED)) wall->RequestRefresh();
        return true;
    }
};

// The UI thread's longest pass while it runs its event loop (sleeping between events, as the
// application's does) until done() or a bound: the longest gap between the ticks of a 1 ms
// timer, less the 1 ms.
double LongestPass(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    double last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, now - last - 1);
        last = now;
    });
    tick.start(1);
    while (!done() && clock.elapsed() < 5 * 60 * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return longest;
}

// The photo rounds of --photos on the signed-in devices; prints the worst round's figures.
void RunPhotos(const TPlan& plan, TDmMain& dmMain, SwarmProcess& swarm, const QString& photo) {
    MakePhoto(photo, plan.photoBytes);
    Figure(QStringLiteral("the photo"), "KB", double(QFileInfo(photo).size()) / 1024);
    TWallRefresh target;
    SetMainWindowTarget(&target);
    double span = 0, p99 = 0, held = 0, errors = 0, rebuilds = 0;
    for (int q = 0; q < plan.questions; ++q) {
        PushAct(swarm, dmMain, plan.devices.back(),
                {.contentType = omx3::REPLY_QUESTION,
                 .name = QStringLiteral("拍照"),
                 .mimeType = 1,
                 .text = QStringLiteral("拍下你的答案"),
                 .score = 5,
                 .replyType = omx3::MT_IMAGE});
        TAct* act = nullptr;
        qint32 num = 0;
        {
            TModelLock lock;
            act = &*CurrentLesson->acts.back();
            num = act->seq;
        }
        auto* wall = new TAnswerForm(nullptr, act);
        wall->resize(1536, 972);
        wall->show();
        QElapsedTimer shown;
        shown.start();
        LongestPass([&] { return shown.elapsed() > 500; });
        target.wall = wall;
        swarm.Send(Line({"photo", N(plan.answering), N(num), QFile::encodeName(photo)}));
        QElapsedTimer after;
        double longest = LongestPass([&] {
            if (!after.isValid() && swarm.LineReady()) after.start();
            return after.isValid() && after.elapsed() > 500;
        });
        const QList<QByteArray> answer = swarm.Read();
        span = std::max(span, answer.value(1).toDouble());
        p99 = std::max(p99, answer.value(2).toDouble() / 1000);
        errors += answer.value(3).toDouble();
        held = std::max(held, longest);
        rebuilds += wall->RebuildCount();
        target.wall = nullptr;
        delete wall;
    }
    SetMainWindowTarget(nullptr);
    const QString label = QStringLiteral("%1 photo answers at once, the wall open, worst of %2 rounds")
                              .arg(plan.answering)
                              .arg(plan.questions);
    Figure(label, "last ack after 1st send ms", span);
    Figure(label, "reply p99 ms", p99);
    Figure(label, "UI thread longest pass ms", held);
    Figure(label, "refused", errors);
    Figure(label, "wall rebuilds a round", rebuilds / plan.questions);
}

// One run: a fresh host and its devices. Prints its figures.
int RunHost(const TPlan& plan) {
    TBenchHost host;
    if (!host.Start(plan.course)) return 1;
    TDmMain& dmMain = host.Controller();
    TDmServer& server = host.Server();
    const QTemporaryDir& root = host.root;
    const QString& folder = host.folder;
    QString lessonFolder;
    {
        TModelLock lock;
        lessonFolder = CurrentLesson->GetWorkDir();
    }

    SwarmProcess raw({QStringLiteral("raw"), root.filePath(QStringLiteral("raw-upload.bin"))});
    const QByteArray rawPort = raw.Read().value(1);
    SwarmProcess swarm({QStringLiteral("swarm"), QString::number(server.TcpPort()), QStringLiteral("0"),
                        QString::fromLatin1(rawPort)});
    swarm.Read();

    // A push to the first n devices of a set: the time from the first send to the last byte.
    const auto fanOut = [&](int set, int n, std::size_t bytes) {
        swarm.Send(Line({"expect", N(set), N(n), N(omx3::PUSH_ACT)}));
        swarm.Read();
        long long t0 = 0;
        if (set == 0) {
            t0 = MonotonicNs();
            server.EmitToAll(omx3::PUSH_ACT, Body(bytes));
        } else {
            raw.Send(Line(
                {"fanout", N(n), N(static_cast<long long>(Body(bytes)->ByteSizeLong())), N(omx3::PUSH_ACT)}));
            t0 = raw.Read().value(1).toLongLong();
        }
        return double(swarm.Read().value(1).toLongLong() - t0) / 1e6;
    };

    const long rss0 = ResidentKb();
    int signedIn = 0;
    for (const int n : plan.devices) {
        swarm.Send(Line({"connect", "0", N(n)}));
        swarm.Read();
        swarm.Send(Line({"login", N(signedIn), N(n)}));
        const QList<QByteArray> login = swarm.Read();
        const QString signIn = QStringLiteral("sign-in of devices %1 to %2 at once").arg(signedIn + 1).arg(n);
        Figure(signIn, "ms", login.value(1).toDouble());
        Figure(signIn, "LESSON_LOGIN refused", login.value(2).toDouble());
        Figure(signIn, "SIGN_IN failed", login.value(3).toDouble());
        signedIn = n;
        const QString at = QStringLiteral("%1 devices").arg(n, 4);
        Figure(QStringLiteral("resident memory per device, %1").arg(at), "KB",
               double(ResidentKb() - rss0) / n);
        if (plan.answersOnly || plan.photosOnly) continue;
        swarm.Send(Line({"connect", "1", N(n)}));
        swarm.Read();

        for (const std::size_t bytes : {std::size_t(1024), std::size_t(100 * 1024)}) {
            if (plan.beatsOnly) break;
            std::vector<double> served, plain;
            for (int r = 0; r < plan.rounds; ++r) {
                served.push_back(fanOut(0, n, bytes));
                plain.push_back(fanOut(1, n, bytes));
            }
            const QString label = QStringLiteral("push fan-out %1 KB, %2").arg(bytes / 1024, 3).arg(at);
            Figure(label, "server ms", Median(served));
            Figure(label, "raw ms", Median(plain));
            Figure(label, "ratio", Median(served) / Median(plain));
        }

        if (n == plan.beating) {
            const QString label =
                QStringLiteral("HEART_BEAT, %1 beating at once x %2").arg(n).arg(plan.beatRounds);
            double p99[2] = {};
            for (int set : {0, 1}) {
                swarm.Send(Line({"beat", N(set), N(n), N(plan.beatRounds)}));
                const QList<QByteArray> beat = swarm.Read();
                p99[set] = beat.value(2).toDouble() / 1000;
                Figure(label, set == 0 ? "server p99 ms" : "raw p99 ms", p99[set]);
                Figure(label, set == 0 ? "server p50 ms" : "raw p50 ms", beat.value(1).toDouble() / 1000);
            }
            Figure(label, "p99 / raw p99", p99[0] / p99[1]);
        }
    }
    if (plan.beatsOnly || plan.photosOnly) {
        if (plan.photosOnly) RunPhotos(plan, dmMain, swarm, root.filePath(QStringLiteral("photo.jpg")));
        dmMain.EndLesson();
        return 0;
    }

    // The raw reference answers as many at once.
    if (plan.answersOnly) {
        swarm.Send(Line({"connect", "1", N(plan.answering)}));
        swarm.Read();
    }

    // One choice question after another, each pushed to every device and then answered by the
    // first devices at once.
    {
        std::vector<double> rawP99;
        const QString roster = QStringLiteral("roster %1%2")
                                   .arg(plan.course, 4)
                                   .arg(plan.wholeRoster ? QStringLiteral(" all signed in") : QString());
        std::vector<double> p50, p99, worst, errors, lessonWrites, courseWrites;
        TBookWrites writes(folder, lessonFolder);
        for (int q = 0; q < plan.questions; ++q) {
            PushAct(swarm, dmMain, signedIn, ChoiceOfFour());
            qint32 num = 0;
            {
                TModelLock lock;
                num = CurrentLesson->acts.back()->seq;
            }
            writes.Take();
            const int lessonBefore = writes.lesson, courseBefore = writes.course;
            swarm.Send(Line({"answer", N(plan.answering), N(num), "0100"}));
            const QList<QByteArray> answer = swarm.Read();
            // Writes begun before the last reply are seen a little later.
            usleep(300000);
            writes.Take();
            p50.push_back(answer.value(1).toDouble() / 1000);
            p99.push_back(answer.value(2).toDouble() / 1000);
            worst.push_back(answer.value(3).toDouble() / 1000);
            errors.push_back(answer.value(4).toDouble());
            lessonWrites.push_back(writes.lesson - lessonBefore);
            courseWrites.push_back(writes.course - courseBefore);
            if (plan.answersOnly) {
                swarm.Send(Line({"answer", N(plan.answering), N(num), "0100", "1"}));
                rawP99.push_back(swarm.Read().value(2).toDouble() / 1000);
                const QString label = QStringLiteral("%1, question %2").arg(roster).arg(q + 1, 2);
                Figure(label, "reply p99 ms", p99.back());
                Figure(label, "raw p99 ms", rawP99.back());
            }
        }
        if (plan.answersOnly) {
            Figure(QStringLiteral("%1, last question's p99 / first's").arg(roster), "ratio",
                   p99.back() / p99.front());
            // The mean p99 of the last three questions against the first three's.
            const std::size_t three = std::min<std::size_t>(3, p99.size());
            Figure(QStringLiteral("%1, last %2 questions' p99 / first %2's").arg(roster).arg(three), "ratio",
                   std::accumulate(p99.end() - std::ptrdiff_t(three), p99.end(), 0.0) /
                       std::accumulate(p99.begin(), p99.begin() + std::ptrdiff_t(three), 0.0));
            Figure(QStringLiteral("%1, worst question's p99").arg(roster), "reply p99 ms",
                   *std::max_element(p99.begin(), p99.end()));
            Figure(QStringLiteral("%1, questions over 100 ms").arg(roster), "count",
                   double(std::count_if(p99.begin(), p99.end(), [](double v) { return v > 100; })));
            Figure(QStringLiteral("%1, the %2 questions").arg(roster).arg(plan.questions), "refused",
                   std::accumulate(errors.begin(), errors.end(), 0.0));
            dmMain.EndLesson();
            return 0;
        }
        const QString label =
            QStringLiteral("%1 devices answer a choice question at once").arg(plan.answering);
        Figure(label, "reply p50 ms", Median(p50));
        Figure(label, "reply p99 ms", Median(p99));
        Figure(label, "reply max ms", Median(worst));
        Figure(label, "refused", Median(errors));
        Figure(label, "Lesson.xlsx writes", Median(lessonWrites));
        Figure(label, "Subject.xlsx writes", Median(courseWrites));
    }

    {
        std::vector<double> served, plain;
        for (int u = 0; u < plan.uploads; ++u) {
            swarm.Send(Line({"upload", "0", N(plan.upload)}));
            const QList<QByteArray> up = swarm.Read();
            if (up.value(2) != "0")
                std::fprintf(stderr, "the picture question was refused (%s)\n", up.value(2).constData());
            served.push_back(up.value(1).toDouble() / 1e6);
            // Each question's picture stays in the lesson folder: the next must not fill the disk.
            for (const QString& picture : QDir(lessonFolder).entryList({QStringLiteral("q_*")}, QDir::Files))
                QFile::remove(lessonFolder + u'/' + picture);
            swarm.Send(Line({"upload", "1", N(plan.upload)}));
            plain.push_back(swarm.Read().value(1).toDouble() / 1e6);
        }
        const QString label = QStringLiteral("%1 MiB picture question (ASK)").arg(plan.upload >> 20);
        const double mib = double(plan.upload) / double(1 << 20);
        Figure(label, "server MiB/s", mib / (Median(served) / 1000));
        Figure(label, "raw-to-file MiB/s", mib / (Median(plain) / 1000));
        Figure(label, "share of raw %", 100 * Median(plain) / Median(served));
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

// Runs the host the plan's number of times and prints each figure as min / median / max.
// With --answers each run is a host with the 60-student roster, then one with the 1,000.
int Drive(const TPlan& plan, bool quick, bool answers, bool beats, bool photos, bool wholeRoster) {
    std::printf("load before: %s\n", Load().constData());
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> figures;
    std::vector<QStringList> hosts;
    if (answers)
        hosts = {{QStringLiteral("host"), QStringLiteral("--answers"), QStringLiteral("60")},
                 {QStringLiteral("host"), QStringLiteral("--answers"), QStringLiteral("1000")}};
    else if (beats)
        hosts = {{QStringLiteral("host"), QStringLiteral("--beats")}};
    else if (photos)
        hosts = {{QStringLiteral("host"), QStringLiteral("--photos")}};
    else
        hosts = {{QStringLiteral("host")}};
    for (int run = 0; run < plan.runs * int(hosts.size()); ++run) {
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments = hosts[std::size_t(run) % hosts.size()];
        if (quick) arguments << QStringLiteral("--quick");
        if (wholeRoster) arguments << QStringLiteral("--whole-roster");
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
        }
        std::fprintf(stderr, "run %d of %d done\n", run + 1, plan.runs * int(hosts.size()));
    }
    std::printf("%-58s %-22s %10s %10s %10s\n", "", "", "min", "median", "max");
    std::string last;
    for (const std::string& key : order) {
        const std::string label = key.substr(0, key.find(';'));
        const std::vector<double>& v = figures[key];
        std::printf("%-58s %-22s %10.2f %10.2f %10.2f\n", label == last ? "" : label.c_str(),
                    key.substr(key.find(';') + 1).c_str(), *std::min_element(v.begin(), v.end()), Median(v),
                    *std::max_element(v.begin(), v.end()));
        last = label;
    }
    std::printf("runs: %d; load after: %s\n", plan.runs, Load().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    RaiseDescriptorLimit();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "swarm") UseClientCores();
    if (mode == "swarm" && argc >= 4)
        return RunSwarm(std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 0);
    if (mode == "raw" && argc == 3) return RunRawServer(argv[2]);
    bool quick = false;
    bool answers = false;
    bool beats = false;
    bool photos = false;
    bool wholeRoster = false;
    int course = 0;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;
        if (std::strcmp(argv[i], "--answers") == 0) {
            answers = true;
            if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0])))
                course = std::atoi(argv[++i]);
        }
        if (std::strcmp(argv[i], "--beats") == 0) beats = true;
        if (std::strcmp(argv[i], "--photos") == 0) photos = true;
        if (std::strcmp(argv[i], "--whole-roster") == 0) wholeRoster = true;
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    }
    TPlan plan = answers  ? AnswersPlan(course > 0 ? course : 1000, wholeRoster)
                 : beats  ? BeatsPlan()
                 : photos ? PhotosPlan()
                 : quick  ? QuickPlan()
                          : TPlan();
    if (answers && quick) plan.questions = 3;
    if (runs > 0) plan.runs = runs;
    if (mode == "host") return RunHost(plan);
    QCoreApplication app(argc, argv);
    return Drive(plan, quick, answers, beats, photos, wholeRoster);
}
