// A device server on free loopback ports, a course to discover, a recorder of what the server
// posts to the main window, and the Python device peer run against it.
#pragma once

#include "DevicePeer.h"
#include "HostMessages.h"
#include "ModelLock.h"
#include "PrivateSession.h"
#include "ScopedEnv.h"
#include "TDmServer.h"
#include "TDmServerTestHooks.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeacher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// Counts what reaches the main window.
class PostRecorder : public QObject {
public:
    int studentsChanged = 0;
    std::vector<quint64> actsPushed; // WM_ACT_PUSHED's activity numbers
    bool event(QEvent* e) override {
        if (e->type() != THostMessageEvent::EventType()) return QObject::event(e);
        const auto* message = static_cast<THostMessageEvent*>(e);
        if (message->message == WM_STUDENTS_CHANGED) ++studentsChanged;
        if (message->message == WM_ACT_PUSHED) actsPushed.push_back(message->wParam);
        return true;
    }
    // Delivers what was posted so far and gives the count.
    int Drain() {
        QCoreApplication::sendPostedEvents(this);
        return studentsChanged;
    }
};

class DeviceServerTest : public ::testing::Test {
protected:
    DeviceServerTest() : FDiscoveryPort("OMX_PORT_9529", "0"), FTcpPort("OMX_PORT_1234", "0") {
        TestCoreApp();
        SetMainWindowTarget(&posts);
    }
    ~DeviceServerTest() override {
        server.reset();
        SetMainWindowTarget(nullptr);
        CloseCourse();
    }

    void MakeServer() { server = std::make_unique<TDmServer>(); }
    void StartListening() {
        QString error;
        ASSERT_TRUE(server->StartServer(&error)) << error.toStdString();
    }

    static void OpenCourse(const QString& course, const QString& teacher) {
        auto subject = std::make_unique<TSubject>();
        subject->SubjectName = course;
        ReplaceCurrentTeacher(std::make_unique<TTeacher>(QString(), QString(), teacher));
        TModelLock lock;
        CurrentSubject = std::move(subject);
    }
    static void CloseCourse() {
        TModelLock lock;
        CurrentSubject.reset();
    }

    static QJsonObject RunPeer(const char* mode, quint16 port, const QJsonObject& script) {
        return RunDevicePeer(mode, port, script);
    }

    // Waits (bounded) until every connection thread of the server has ended.
    void WaitConnections(std::size_t count) {
        for (int i = 0; i < 3000 && TDmServerTestHooks::OpenConnections(*server) != count; ++i)
            usleep(10000);
        ASSERT_EQ(TDmServerTestHooks::OpenConnections(*server), count);
    }

    TScopedEnv FDiscoveryPort;
    TScopedEnv FTcpPort;
    PostRecorder posts;
    std::unique_ptr<TDmServer> server;
};

// A blocking loopback client for the cases that need two connections open at once.
class RawDevice {
public:
    // From source (a loopback address, host order) when given, as a device of its own address.
    explicit RawDevice(quint16 port, quint32 source = 0) : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(source);
            ::bind(FSocket, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected = ::connect(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval wait{60, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawDevice() { ::close(FSocket); }

    quint16 LocalPort() const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &length);
        return ntohs(a.sin_port);
    }

    void Send(qint32 command, qint32 sequence, const std::string& body = {}) {
        SendHead(command, sequence, body, 0);
    }
    // The header announcing an attachment of attachmentLength bytes, and the body; the
    // attachment's bytes follow by SendBytes.
    void SendHead(qint32 command, qint32 sequence, const std::string& body, qint32 attachmentLength) {
        SendBytes(Frame(command, sequence, body, attachmentLength));
    }
    void SendBytes(std::string_view bytes) { ASSERT_TRUE(TrySendBytes(bytes)); }
    // For a device racing the host's stop: false when the host closed the connection under it.
    bool TrySend(qint32 command, qint32 sequence, const std::string& body = {}) {
        return TrySendBytes(Frame(command, sequence, body, 0));
    }
    bool TrySendBytes(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(std::size_t(sent));
        }
        return true;
    }
    static std::string Frame(qint32 command, qint32 sequence, const std::string& body,
                             qint32 attachmentLength) {
        std::string frame;
        for (qint32 word : {command, sequence, qint32(body.size()), attachmentLength}) {
            const quint32 raw = htonl(quint32(word));
            frame.append(reinterpret_cast<const char*>(&raw), 4);
        }
        return frame + body;
    }

    // The five header words of the next response (its body, when wanted, in body; its files
    // skipped), or nothing when the host closed.
    std::optional<std::array<qint32, 5>> Response(std::string* body = nullptr) {
        qint32 command = 0;
        if (!ReadWords(&command, 1)) return std::nullopt;
        return RestOfResponse(command, body);
    }
    // The same for the answer to a request of command, the pushes before it skipped.
    std::optional<std::array<qint32, 5>> AnswerTo(qint32 command, std::string* body = nullptr) {
        const qint32 answer = command == 100000 ? command : command + 1; // a heart beat's is its own
        for (;;) {
            std::array<qint32, 4> push{};
            if (!ReadWords(push.data(), 1)) return std::nullopt;
            if (push[0] == answer) return RestOfResponse(push[0], body);
            if (!ReadWords(push.data() + 1, 3) || !Skip(std::size_t(push[2]) + std::size_t(push[3])))
                return std::nullopt;
        }
    }

    // The command and counter of the next push frame (its body and files skipped), or nothing
    // when the host closed.
    std::optional<std::array<qint32, 2>> Push() {
        std::array<qint32, 4> head{};
        if (!ReadWords(head.data(), 4) || !Skip(std::size_t(head[2]) + std::size_t(head[3])))
            return std::nullopt;
        return std::array<qint32, 2>{head[0], head[1]};
    }

    // True once the host closed the connection (bounded wait).
    bool ClosedByHost() {
        char byte;
        return ::recv(FSocket, &byte, 1, 0) == 0;
    }

    bool connected = false;

protected:
    int Handle() const { return FSocket; }
    bool ReadWords(qint32* words, std::size_t count) {
        if (!Read(words, count * 4)) return false;
        for (std::size_t i = 0; i < count; ++i)
            words[i] = qint32(ntohl(quint32(words[i])));
        return true;
    }
    bool Skip(std::size_t size) {
        std::string rest(size, '\0');
        return size == 0 || Read(rest.data(), size);
    }
    std::optional<std::array<qint32, 5>> RestOfResponse(qint32 command, std::string* body) {
        std::array<qint32, 5> head{command};
        if (!ReadWords(head.data() + 1, 4)) return std::nullopt;
        std::string rest(std::size_t(head[3]), '\0');
        if (!rest.empty() && !Read(rest.data(), rest.size())) return std::nullopt;
        if (!Skip(std::size_t(head[4]))) return std::nullopt;
        if (body) *body = std::move(rest);
        return head;
    }
    bool Read(void* data, std::size_t size) {
        auto* at = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::recv(FSocket, at, size, 0);
            if (got <= 0) return false;
            at += got;
            size -= std::size_t(got);
        }
        return true;
    }

private:
    int FSocket;
};
