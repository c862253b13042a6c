// The request test host with the real group-screen server on a free loopback port: group
// screens are Python peers (device_peer.py for scripted frames, group_screen_peer.py for
// screens that read pushes while the test drives the host).
#pragma once

#include "RequestFixture.h"

#include "TDmTeamServer.h"
#include "TGroupChat.h"
#include "TStudent.h"
#include "TTeam.h"
#include "Team.pb.h"

#include <QDeadlineTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>

// Gives tests three ways to talk to one server: frames built here as JSON and run as a script by
// RunTeam, a separate process that reads pushes while the test continues, and a blocking socket
// that speaks the wire format itself. The fixture must have run SetUp first, because each of them
// needs the port stored there. Tests reach the server through the global DmTeamServer, which the
// fixture sets but does not own through. Screen and mode state lives in globals that the helpers
// touch under TModelLock.
inline QJsonObject TeamLogin(qint32 num, qint32 w = 1920, qint32 h = 1080, int conn = 0) {
    return OnConn(Req(omx3::TEAM_LOGIN, "TeamLoginReq",
                      {{QStringLiteral("num"), num}, {QStringLiteral("W"), w}, {QStringLiteral("H"), h}}),
                  conn);
}
inline QJsonObject StatusReq(int conn = 0) {
    return OnConn(Req(omx3::GET_TEAM_SCREEN_STATUS, "TeamScreenStatusReq"), conn);
}
inline QJsonObject ActReq(qint32 id, int conn = 0) {
    return OnConn(Req(omx3::GET_ACT, "GetActReq", {{QStringLiteral("id"), id}}), conn);
}
inline QStringList Accounts(const QJsonArray& members) {
    QStringList accounts;
    for (const QJsonValue& m : members)
        accounts << m[QStringLiteral("account")].toString();
    return accounts;
}
inline QJsonArray PushesOf(const QJsonObject& report) {
    return report[QStringLiteral("pushes")].toArray();
}

// Group screens that read pushes on threads of their own while the test goes on.
class TScreenPeers {
public:
    // Starts the process and returns at once, so a test has to wait for the ready line before it
    // broadcasts. The script travels as one compact JSON argument.
    TScreenPeers(quint16 port, const QJsonArray& screens, double timeout = 60) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR));
        FPython.setProcessEnvironment(env);
        const QJsonObject script{{QStringLiteral("screens"), screens}, {QStringLiteral("timeout"), timeout}};
        FPython.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(OMX_TEST_PEERS_DIR "/group_screen_peer.py"), QString::number(port),
                       QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact))});
    }
    // A test that leaves early on a failed assertion never reaches Report, so the process may
    // still be running here.
    ~TScreenPeers() {
        if (FPython.state() != QProcess::NotRunning) {
            FPython.kill();
            FPython.waitForFinished(10000);
        }
    }
    // The next line the peer prints (its ready and relogged lines), bounded.
    QJsonObject Line(int ms = 120000) {
        const QDeadlineTimer deadline(ms);
        // A complete line is looked for first, so one printed just before the process exited is
        // still returned. On timeout or exit without a line the result is an empty object, whose
        // flags read as false.
        while (!FPython.canReadLine() && !deadline.hasExpired() && FPython.state() != QProcess::NotRunning)
            FPython.waitForReadyRead(100);
        return QJsonDocument::fromJson(FPython.readLine()).object();
    }
    // Call it once, after the last Line: it takes all output that Line has not consumed and parses
    // the last line of it.
    QJsonArray Report() {
        const bool finished = FPython.waitForFinished(240000);
        const QByteArray out = FPython.readAllStandardOutput();
        EXPECT_TRUE(finished && FPython.exitCode() == 0)
            << out.toStdString() << FPython.readAllStandardError().toStdString();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object()[QStringLiteral("screens")].toArray();
    }

private:
    QProcess FPython;
};

// The two named arguments overwrite entries of the same name in extra.
inline QJsonObject Screen(qint32 num, int pushes, QJsonObject extra = {}) {
    extra[QStringLiteral("num")] = num;
    extra[QStringLiteral("pushes")] = pushes;
    return extra;
}

class TeamServerTest : public RequestTest {
protected:
    // Set in the constructor so that the variable is in place before SetUp creates the server.
    TeamServerTest() : FTeamPort("OMX_PORT_1235", "0") {}
    void SetUp() override {
        RequestTest::SetUp();
        team = std::make_unique<TDmTeamServer>();
        DmTeamServer = team.get();
        teamPort = team->ListenPort();
        ASSERT_NE(teamPort, 0);
    }
    // The global is cleared before the server is destroyed, so it never points to a deleted
    // object.
    void TearDown() override {
        RequestTest::TearDown();
        DmTeamServer = nullptr;
        team.reset();
    }

    // Ends the open lesson, if any, and opens the next one of a fresh course, grouped or not.
    void Reopen(bool grouped) {
        // The lesson ends before its folder is deleted, and the folder is recreated empty before
        // the next one starts.
        if (dmMain->IsLessonOpen()) dmMain->EndLesson();
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        if (grouped)
            StartGrouped();
        else
            Start(8);
    }
    void StartGroupedAgain() { Reopen(true); }
    // Opens the lesson with students s1..s8 and groups 1..4 of two: s1 s2 in 1, s3 s4 in 2...
    void StartGrouped() {
        Start(8);
        TModelLock lock;
        CurrentLesson->BuildTeams(TGroupMode::Free, 4, 4);
        CurrentLesson->groupMode = 1;
        for (int i = 1; i <= 8; ++i) {
            TStudent* s = Students->at(QStringLiteral("s%1").arg(i));
            // Rounds up in pairs: i = 1 and 2 give 1, 3 and 4 give 2, 7 and 8 give 4.
            const int g = (i + 1) / 2;
            // Membership is held on both sides, the group's list and the student's groupId, and
            // the two must agree.
            CurrentLesson->teams->at(g)->members.push_back(s);
            s->groupId = g;
        }
    }
    QJsonObject RunTeam(const QJsonArray& frames, double closeWait = 0.2) {
        return RunPeerScript(
            "tcp", teamPort,
            QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), closeWait}});
    }
    // Waits, bounded, until cond holds.
    static bool Eventually(const std::function<bool()>& cond, int ms = 30000) {
        const QDeadlineTimer deadline(ms);
        // The condition is tested before the deadline, so it runs at least once. Processing events
        // lets work queued to this thread make progress between tries.
        while (!cond()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        return true;
    }
    static bool ScreenOnline(qint32 num) {
        TModelLock lock;
        const auto it = TeamScreens.find(quint32(num));
        // An entry can outlive its connection, so finding the number is not enough.
        return it != TeamScreens.end() && it->second->connection;
    }
    static void SetMode(qint32 mode, qint32 sync = 0, std::set<qint32> compare = {}) {
        // One lock covers all three values, so a reader that holds it sees no mix of old and new
        // modes.
        TModelLock lock;
        TeamScreenMode = TTeamScreenMode(mode);
        BroadcastScreenId = sync;
        CompareScreenIds = std::move(compare);
    }

    TScopedEnv FTeamPort;
    std::unique_ptr<TDmTeamServer> team;
    quint16 teamPort = 0;
};

// A group screen on a plain socket of the test, for the cases that hold connections open and
// close them in a given order.
class TRawScreen {
public:
    struct TFrame {
        bool push = false;
        qint32 cmd = 0;
        qint32 number = 0; // the push counter, or the answer's sequence number
        // Stays 0 for a push, whose header has no status word.
        qint32 status = 0;
        std::string body;
        std::string files;
    };

    explicit TRawScreen(quint16 port) {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Bounds each recv to 30 s, so a silent server ends a read with false instead of hanging
        // the test.
        timeval wait{30, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected = ::connect(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TRawScreen() { Close(); }
    // A copy would close the same descriptor a second time.
    TRawScreen(const TRawScreen&) = delete;
    TRawScreen& operator=(const TRawScreen&) = delete;

    void Close() {
        if (FSocket >= 0) ::close(FSocket);
        // Makes a second Close, such as the destructor's, do nothing.
        FSocket = -1;
    }
    void Send(qint32 cmd, qint32 seq, const std::string& body) {
        std::string out;
        // Four big-endian words: command, sequence number, body length and a files length of 0. A
        // 10-byte body makes a frame of 26 bytes.
        for (qint32 word : {cmd, seq, qint32(body.size()), 0}) {
            const quint32 raw = htonl(quint32(word));
            out.append(reinterpret_cast<const char*>(&raw), 4);
        }
        out += body;
        ::send(FSocket, out.data(), out.size(), MSG_NOSIGNAL);
    }
    bool Read(TFrame& frame) {
        qint32 cmd = 0;
        if (!Word(cmd)) return false;
        // Cleared only after the first word arrived, so a connection that ends between frames
        // leaves the caller's frame as it was.
        frame = {};
        frame.cmd = cmd;
        frame.push = IsPush(cmd);
        qint32 bodyLength = 0, filesLength = 0;
        if (!Word(frame.number)) return false;
        // The command decides the header's size: 16 bytes for a push, 20 for an answer.
        if (!frame.push && !Word(frame.status)) return false;
        // Negative lengths are refused here because Bytes would turn them into huge sizes.
        if (!Word(bodyLength) || !Word(filesLength) || bodyLength < 0 || filesLength < 0) return false;
        return Bytes(frame.body, bodyLength) && Bytes(frame.files, filesLength);
    }
    // Sends the request and reads until its answer; pushes on the way are kept.
    TFrame Ask(qint32 cmd, const google::protobuf::Message& request, qint32 seq = 5) {
        Send(cmd, seq, request.SerializePartialAsString());
        TFrame frame;
        while (Read(frame)) {
            // The first frame that is not a push counts as the answer, without comparing its
            // sequence number, so keep one request open at a time.
            if (!frame.push) return frame;
            pushes.push_back(frame);
        }
        // The connection ended or timed out. This frame's status is 0 too, so check cmd to tell it
        // from an answer.
        return {};
    }
    TFrame Login(qint32 num, qint32 w = 1920, qint32 h = 1080) {
        omx3::TeamLoginReq request;
        request.set_num(num);
        request.set_w(w);
        request.set_h(h);
        return Ask(omx3::TEAM_LOGIN, request);
    }
    // Reads until count pushes were kept; false when the connection ended or went quiet first.
    bool WaitPushes(std::size_t count) {
        TFrame frame;
        // Counts all pushes kept so far, including those Ask collected: with 3 kept, a count of 5
        // reads two more. Answers met on the way are dropped.
        while (pushes.size() < count) {
            if (!Read(frame)) return false;
            if (frame.push) pushes.push_back(frame);
        }
        return true;
    }
    // Every kept push carries the counter after the one before, from 0.
    bool CountersConsecutive() const {
        for (std::size_t i = 0; i < pushes.size(); ++i)
            if (pushes[i].number != qint32(i)) return false;
        return true;
    }
    // Nothing more arrives within ms.
    bool Quiet(int ms) {
        pollfd p{FSocket, POLLIN, 0};
        // Only a timeout returns 0; a connection closed by the server also wakes poll and so is
        // not quiet. Nothing is read from the socket.
        return ::poll(&p, 1, ms) == 0;
    }

    static bool IsPush(qint32 cmd) {
        // Read depends on this list: a push command absent from it would be read with a status
        // word, shifting the rest of the stream by four bytes.
        switch (cmd) {
        case omx3::PUSH_TEAM:
        case omx3::PUSH_TEAM_UPDATE:
        case omx3::PUSH_TEAM_ACT:
        case omx3::PUSH_TEAM_ACT_ANSWER:
        case omx3::PUSH_TEAM_ACT_CLOSE:
        case omx3::PUSH_TEAM_CHAT:
        case omx3::PUSH_TEAM_SCREEN_STATUS:
            return true;
        default:
            return false;
        }
    }

    bool connected = false;
    std::vector<TFrame> pushes;

private:
    bool Word(qint32& value) {
        quint32 raw = 0;
        std::string bytes;
        if (!Bytes(bytes, 4)) return false;
        std::memcpy(&raw, bytes.data(), 4);
        value = qint32(ntohl(raw));
        return true;
    }
    bool Bytes(std::string& out, qint32 size) {
        out.resize(std::size_t(size));
        std::size_t got = 0;
        // recv may deliver less than asked, so it repeats until the size is reached. A size of 0
        // succeeds without touching the socket, which matters for empty bodies and files.
        while (got < out.size()) {
            const ssize_t n = ::recv(FSocket, out.data() + got, out.size() - got, 0);
            // 0 means the peer closed, a negative value an error or the receive timeout; a partly
            // read frame cannot be resumed.
            if (n <= 0) return false;
            got += std::size_t(n);
        }
        return true;
    }
    int FSocket = -1;
};

template <typename T> T Parsed(const std::string& body) {
    T message;
    message.ParseFromString(body);
    return message;
}
