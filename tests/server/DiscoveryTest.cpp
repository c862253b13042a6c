// Lesson discovery over UDP, asked by the Python device peer, and the lesson announcement.
#include "DeviceServerFixture.h"

#include "Communal.pb.h"
#include "Ports.h"

namespace {

// The datagrams go to the peer as strings, an empty one for an empty question. The report's
// answers keep the order of the questions, and a question left without an answer holds null in its
// place. The wait is an upper bound for a question that gets an answer, but is used up by one that
// gets none.
QJsonObject Ask(quint16 port, const QStringList& datagrams, double wait = 10.0) {
    return RunDevicePeer("udp", port,
                         {{QStringLiteral("datagrams"), QJsonArray::fromStringList(datagrams)},
                          {QStringLiteral("wait"), wait}});
}

// A UDP socket on 127.0.0.1 that the announcement is pointed at.
class AnnouncementListener {
public:
    AnnouncementListener() : FSocket(::socket(AF_INET, SOCK_DGRAM, 0)) {
        // Zeroed, so the port is 0 and bind lets the system choose a free one; tests running side
        // by side don't collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // In and out: getsockname needs the size of the buffer and writes back what it used.
        // Without that call the chosen port would stay unknown.
        socklen_t length = sizeof a;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~AnnouncementListener() { ::close(FSocket); }
    // The next datagram within waitMs, or nothing.
    std::optional<std::string> Next(int waitMs) {
        pollfd p{FSocket, POLLIN, 0};
        // A timeout gives 0 and a failure -1, and both come out as no datagram.
        if (::poll(&p, 1, waitMs) != 1) return std::nullopt;
        // Larger than the largest UDP payload over IPv4, 65507 bytes, so recv never cuts a
        // datagram short.
        std::string data(65536, '\0');
        const ssize_t got = ::recv(FSocket, data.data(), data.size(), 0);
        // A failed recv returns -1, which as a size would be enormous; it becomes an empty string
        // instead.
        data.resize(std::size_t(std::max<ssize_t>(got, 0)));
        return data;
    }
    // In host byte order, ready to be written as text into the environment.
    quint16 port = 0;

private:
    int FSocket;
};

} // namespace

TEST_F(DeviceServerTest, DiscoveryAnswersTheSeventeenBytes) {
    // The configured command port, not a free one: the answer names 1234.
    unsetenv("OMX_PORT_1234");
    MakeServer();
    OpenCourse(QStringLiteral("abc"), QStringLiteral("abc"));
    const QJsonObject report = Ask(server->DiscoveryPort(), {QString()});
    const QJsonObject answer = report[QStringLiteral("answers")].toArray()[0].toObject();
    // Four bytes of command, five for each name and three for the port make the seventeen. The
    // port is a protobuf varint, low seven bits first: d2 09 is 82 + 9 * 128 = 1234.
    EXPECT_EQ(answer[QStringLiteral("hex")].toString(), QStringLiteral("00049bb6"
                                                                       "0a03616263"
                                                                       "1a03616263"
                                                                       "28d209"));
    // The answer has to leave from the socket that was asked, not from a fresh one.
    EXPECT_EQ(answer[QStringLiteral("from_port")].toInt(), server->DiscoveryPort());
}

TEST_F(DeviceServerTest, DiscoveryAnswersAnyDatagramWithTheCourse) {
    MakeServer();
    const QString longCourse = QStringLiteral("数学");
    OpenCourse(longCourse, QStringLiteral("王老师"));
    // Empty, tiny and very long questions must bring the same answer, so the content of a question
    // plays no part.
    const QStringList datagrams = {QString(), QStringLiteral("01"),
                                   QString(QStringLiteral("ab")).repeated(5000)};
    const QJsonArray answers = Ask(server->DiscoveryPort(), datagrams)[QStringLiteral("answers")].toArray();
    // Stops here on a wrong count, because the loop would pass over an empty array without
    // checking anything.
    ASSERT_EQ(answers.size(), 3);
    for (const auto& value : answers) {
        const QJsonObject a = value.toObject();
        EXPECT_EQ(a[QStringLiteral("cmd")].toInt(), omx3::FIND_LESSON_RES);
        EXPECT_EQ(a[QStringLiteral("courseName")].toString(), longCourse);
        EXPECT_EQ(a[QStringLiteral("teacherName")].toString(), QStringLiteral("王老师"));
        // The comparison depends on the order, so this also fixes the sequence in which the fields
        // are written.
        EXPECT_EQ(a[QStringLiteral("fields")].toArray(),
                  (QJsonArray{QStringLiteral("courseName"), QStringLiteral("teacherName"),
                              QStringLiteral("port")}));
    }
    // Lengths count UTF-8 bytes: 数学 is six of them.
    EXPECT_TRUE(
        answers[0].toObject()[QStringLiteral("hex")].toString().startsWith(QStringLiteral("00049bb60a06")));
}

TEST_F(DeviceServerTest, DiscoveryWritesAnEmptyNameAsZeroLength) {
    MakeServer();
    OpenCourse(QString(), QStringLiteral("t"));
    const QJsonObject a =
        Ask(server->DiscoveryPort(), {QString()})[QStringLiteral("answers")].toArray()[0].toObject();
    // The course name is written as 0a 00, its tag with length zero, and not left out; the
    // teacher's name "t" follows as 1a 01 74.
    EXPECT_TRUE(a[QStringLiteral("hex")].toString().startsWith(QStringLiteral("00049bb60a001a0174")))
        << a[QStringLiteral("hex")].toString().toStdString();
}

TEST_F(DeviceServerTest, DiscoveryIsSilentWithoutACourse) {
    MakeServer();
    // Silence uses up the whole wait, so it is shorter than the default of 10.
    const QJsonArray answers =
        Ask(server->DiscoveryPort(), {QString()}, 1.0)[QStringLiteral("answers")].toArray();
    EXPECT_TRUE(answers[0].isNull());
    // The count tells a server that stayed silent from an answer that was merely late or lost.
    EXPECT_EQ(TDmServerTestHooks::DiscoveryAnswers(*server), 0);
}

TEST_F(DeviceServerTest, DiscoveryIgnoresItsOwnDatagrams) {
    MakeServer();
    OpenCourse(QStringLiteral("c"), QStringLiteral("t"));
    // A datagram from the discovery socket to itself: answered, it would answer its answer.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    self.sin_port = htons(server->DiscoveryPort());
    ::sendto(TDmServerTestHooks::DiscoverySocket(*server), "x", 1, 0, reinterpret_cast<sockaddr*>(&self),
             sizeof self);
    // The peer's question comes after it on the same socket queue, so once it is answered the
    // own datagram has been seen.
    const QJsonArray answers = Ask(server->DiscoveryPort(), {QString()})[QStringLiteral("answers")].toArray();
    // The count below means something only once the peer's question has been answered.
    ASSERT_FALSE(answers[0].isNull());
    // The one answer is the peer's. A reply to the own datagram would raise the count, and again
    // with each reply it sent itself.
    EXPECT_EQ(TDmServerTestHooks::DiscoveryAnswers(*server), 1);
}

TEST_F(DeviceServerTest, EachStartAnnouncesTheLessonOnce) {
    // Comes before the server, because its port goes into the environment that MakeServer starts
    // from.
    AnnouncementListener listener;
    TScopedEnv port("OMX_PORT_9530", std::to_string(listener.port));
    TScopedEnv address("OMX_BROADCAST_ADDRESS", "127.0.0.1");
    MakeServer();
    OpenCourse(QStringLiteral("课程"), QStringLiteral("老师"));
    // The same server is started and stopped twice, so an announcement tied to the server's first
    // start would fail the second round.
    for (int lesson = 0; lesson < 2; ++lesson) {
        StartListening();
        // A generous limit for a loaded machine; Next returns as soon as the datagram is there.
        const auto datagram = listener.Next(30000);
        ASSERT_TRUE(datagram);
        // Built while the server still listens, with the port of this very round.
        EXPECT_EQ(*datagram, TDmServer::DiscoveryDatagram(QStringLiteral("课程"), QStringLiteral("老师"),
                                                          server->TcpPort()));
        server->StopServer();
    }
    // Each round took one datagram from the socket, so a surplus one from either round would still
    // be queued and show up here.
    EXPECT_FALSE(listener.Next(300));
}
