// A 100 MiB picture question (ASK) from a signed-in device, through the real device server and
// its real SIGN_IN and ASK handlers, beside a raw reference written without project code: a
// plain loopback listener that writes the same bytes into a file of the same folder, then
// fdatasyncs and renames it. Runs alternate; each side's min/median/max and the ratio of the
// medians are printed. The device side is the same plain socket code for both.
// Run: build-rel/bench/bench_upload [runs] (5 unless given).
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TDmServer.h"
#include "TLesson.h"
#include "TSubject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qint32 kUpload = 100 << 20;

std::string Word(qint32 value) {
    const quint32 raw = htonl(quint32(value));
    return std::string(reinterpret_cast<const char*>(&raw), 4);
}

bool RecvAll(int s, char* at, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(s, at, size, 0);
        if (got <= 0) return false;
        at += got;
        size -= std::size_t(got);
    }
    return true;
}

bool SendAll(int s, const char* at, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(s, at, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += sent;
        size -= std::size_t(sent);
    }
    return true;
}

int Connect(quint16 port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Sends one request frame with its attachment and reads the answer's header and body; the
// answer's status word, or -1 when the connection failed.
qint32 Exchange(int s, qint32 command, const std::string& body, const std::string& attachment) {
    const std::string head =
        Word(command) + Word(1) + Word(qint32(body.size())) + Word(qint32(attachment.size()));
    if (!SendAll(s, head.data(), head.size()) || !SendAll(s, body.data(), body.size()) ||
        !SendAll(s, attachment.data(), attachment.size()))
        return -1;
    quint32 words[5];
    if (!RecvAll(s, reinterpret_cast<char*>(words), sizeof words)) return -1;
    std::string rest(std::size_t(ntohl(words[3])) + ntohl(words[4]), '\0');
    if (!RecvAll(s, rest.data(), rest.size())) return -1;
    return qint32(ntohl(words[2]));
}

// The raw reference: one connection, the frame's header and body read, the attachment written
// to a file in folder as it comes, flushed and renamed, then a 20-byte answer.
class RawFileSink {
public:
    explicit RawFileSink(std::string folder)
        : FFolder(std::move(folder)), FListener(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(FListener, 1);
        socklen_t l = sizeof a;
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~RawFileSink() {
        FThread.join();
        ::close(FListener);
    }
    quint16 port = 0;

private:
    void Serve() {
        const int s = ::accept(FListener, nullptr, nullptr);
        quint32 head[4];
        if (RecvAll(s, reinterpret_cast<char*>(head), sizeof head)) {
            std::string body(ntohl(head[2]), '\0');
            RecvAll(s, body.data(), body.size());
            const std::string part = FFolder + "/.raw.part", target = FFolder + "/raw.jpg";
            const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            std::vector<char> buffer(256 << 10);
            for (long long left = ntohl(head[3]); left > 0;) {
                const ssize_t got =
                    ::recv(s, buffer.data(), std::size_t(std::min<long long>(left, buffer.size())), 0);
                if (got <= 0) break;
                if (::write(fd, buffer.data(), std::size_t(got)) != got) break;
                left -= got;
            }
            ::fdatasync(fd);
            ::close(fd);
            ::rename(part.c_str(), target.c_str());
            const std::string answer =
                Word(ntohl(head[0]) + 1) + Word(ntohl(head[1])) + Word(0) + Word(0) + Word(0);
            SendAll(s, answer.data(), answer.size());
        }
        ::close(s);
    }

    const std::string FFolder;
    int FListener;
    std::thread FThread;
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct TSpread {
    double min, median, max;
};
TSpread Spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("OMX_PORT_1234", "0", 1);
    setenv("OMX_PORT_9529", "0", 1);
    QCoreApplication app(argc, argv);
    // Beside the build, so that both sides write to the same disk as the lessons do.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/upload-XXXXXX"));
    if (!dir.isValid()) return 1;
    {
        auto course = std::make_unique<TSubject>(dir.filePath(QStringLiteral("Subject.xlsx")),
                                                 QStringLiteral("三年二班"), QStringLiteral("数学"),
                                                 QStringLiteral("李老师"), QString(), QString());
        course->CreateStudent(QStringLiteral("s1"), QStringLiteral("学生1"), QString());
        course->CreateLesson();
        TModelLock lock;
        CurrentSubject = std::move(course);
    }
    TDmServer server;
    QString error;
    if (!server.StartServer(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QString lessonDir;
    {
        TModelLock lock;
        lessonDir = CurrentLesson->GetWorkDir();
    }

    omx3::LessonLoginReq login;
    login.set_id("s1");
    login.set_versioncode(2);
    omx3::AskReq ask;
    omx3::DataResourcePb& data = *ask.mutable_askdata();
    data.set_id(0);
    data.set_storagetype(omx3::LOCAL_FILE);
    data.set_mimetype(omx3::MT_IMAGE);
    data.set_data("jpg");
    data.set_filelen(kUpload);
    const std::string signIn = login.SerializeAsString(), askBody = ask.SerializeAsString();
    std::string picture(std::size_t(kUpload), '\0');
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 131 >> 5);

    std::vector<double> ours, raw;
    for (int run = 0; run < runs; ++run) {
        {
            const int s = Connect(server.TcpPort());
            if (s < 0 || Exchange(s, omx3::SIGN_IN, signIn, {}) != 0) return 2;
            const auto start = std::chrono::steady_clock::now();
            if (Exchange(s, omx3::ASK, askBody, picture) != 0) return 3;
            ours.push_back(Seconds(std::chrono::steady_clock::now() - start));
            ::close(s);
            // The next run writes as much again: keep the disk's fill the same for both sides.
            for (const QString& name : QDir(lessonDir).entryList({QStringLiteral("q_*")}, QDir::Files))
                QFile::remove(lessonDir + u'/' + name);
        }
        {
            RawFileSink sink(QFile::encodeName(lessonDir).toStdString());
            const int s = Connect(sink.port);
            const auto start = std::chrono::steady_clock::now();
            if (Exchange(s, omx3::ASK, askBody, picture) != 0) return 4;
            raw.push_back(Seconds(std::chrono::steady_clock::now() - start));
            ::close(s);
        }
    }
    const TSpread a = Spread(ours), b = Spread(raw);
    const double mib = kUpload / double(1 << 20);
    std::printf("100 MiB ASK upload, %d interleaved runs: min/median/max\n", runs);
    std::printf("  device server  %7.0f %7.0f %7.0f MiB/s\n", mib / a.max, mib / a.median, mib / a.min);
    std::printf("  raw to file    %7.0f %7.0f %7.0f MiB/s\n", mib / b.max, mib / b.median, mib / b.min);
    std::printf("  server / raw throughput (medians): %.0f %%\n", 100 * b.median / a.median);
    server.StopServer();
    TModelLock lock;
    CurrentSubject.reset();
    return 0;
}
