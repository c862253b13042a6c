// What a connection may cost before it logs in: no attachment, a frame begun must arrive whole
// within the bound, and the body of a frame only as much memory as arrived of it. Real sockets
// against the real server, a signed-in device served all along.
#include "DeviceServerFixture.h"

#include "Communal.pb.h"

#include <QBuffer>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// A device socket driven by hand: any bytes sent, closes seen without waiting.
class HandDevice : public RawDevice {
public:
    using RawDevice::RawDevice;
    bool SendBytes(const std::string& bytes) {
        return ::send(Handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Whether the host has closed: an end of stream (or a reset) waits behind any answer.
    bool Closed() {
        char buffer[256];
        for (;;) {
            const ssize_t got = ::recv(Handle(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) continue;
            return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
};

std::string Header(qint32 command, qint32 sequence, qint32 bodyLength, qint32 attachmentLength) {
    std::string frame;
    for (qint32 word : {command, sequence, bodyLength, attachmentLength}) {
        const quint32 raw = htonl(quint32(word));
        frame.append(reinterpret_cast<const char*>(&raw), 4);
    }
    return frame;
}

TStudent* SignedInStudent() {
    static TStudent student(QStringLiteral("p1"), QStringLiteral("n"), QString(), 0, QString());
    return &student;
}

// A stream that gives what it holds and then ends, as a device that stops sending would.
class ShortStream : public omx::platform::TByteStream {
public:
    explicit ShortStream(std::string bytes) : FBytes(std::move(bytes)) {}
    bool ReadExact(void* data, std::size_t size) override {
        if (size > FBytes.size() - FAt) return false;
        std::memcpy(data, FBytes.data() + FAt, size);
        FAt += size;
        return true;
    }
    bool WriteAll(const void*, std::size_t) override { return true; }

private:
    std::string FBytes;
    std::size_t FAt = 0;
};

using Clock = std::chrono::steady_clock;

std::string HeartBeat(qint32 sequence) {
    return Header(omx3::HEART_BEAT, sequence, 0, 0);
}

class PreLogin : public DeviceServerTest {
protected:
    // A device bound to a user, as a login binds one, that keeps being answered.
    std::unique_ptr<HandDevice> SignedInDevice() {
        auto device = std::make_unique<HandDevice>(server->TcpPort());
        EXPECT_TRUE(device->connected);
        bool bound = false;
        for (int i = 0; i < 3000 && !bound; ++i) {
            bound = TDmServerTestHooks::BindUser(*server, device->LocalPort(), SignedInStudent());
            if (!bound) usleep(1000);
        }
        EXPECT_TRUE(bound);
        return device;
    }
    // The device's heart beat is answered as a heart beat.
    static void Beats(HandDevice& device, qint32 sequence) {
        ASSERT_TRUE(device.SendBytes(HeartBeat(sequence)));
        const auto answer = device.Response();
        ASSERT_TRUE(answer) << sequence;
        EXPECT_EQ((*answer)[0], omx3::HEART_BEAT) << sequence;
    }
    void TearDown() override {
        // The bound student outlives the connections that name it.
        if (server) server->StopServer();
    }
};

} // namespace

TEST(FrameReader, AFrameTakesMemoryOnlyForABuffer) {
    // However much of a long body or an attachment arrived, the reader holds a buffer of it:
    // the rest is in a spool file until the frame is whole.
    struct Case {
        const char* name;
        qint32 body;
        qint32 attachment;
        std::size_t arrived;
        TReadResult result;
    };
    const Case cases[] = {
        {"a body just below the spool, cut short", SpoolBodyLength, 0, 100, TReadResult::Closed},
        {"a long body, most of it arrived", MaxBodyLength, 0, MaxBodyLength - 1, TReadResult::Closed},
        {"a long body, whole", MaxBodyLength, 0, MaxBodyLength, TReadResult::Frame},
        {"an attachment at the spool, whole", 0, SpoolAttachmentLength, SpoolAttachmentLength,
         TReadResult::Frame},
        {"an attachment of 10 MiB, most of it arrived", 0, 10 << 20, (10 << 20) - 1, TReadResult::Closed},
    };
    for (const Case& c : cases) {
        ShortStream stream(Header(omx3::GET_MAX, 1, c.body, c.attachment) + std::string(c.arrived, 'x'));
        TRequest request;
        EXPECT_EQ(ReadRequest(stream, request), c.result) << c.name;
        if (c.result == TReadResult::Frame) {
            EXPECT_EQ(request.body.size(), std::size_t(c.body)) << c.name;
            if (c.attachment > 0) {
                ASSERT_TRUE(request.attachment) << c.name;
                EXPECT_EQ(request.attachment->size(), c.attachment) << c.name;
                // In a spool file, not in memory.
                EXPECT_FALSE(qobject_cast<QBuffer*>(request.attachment.get())) << c.name;
            }
        } else {
            EXPECT_LE(request.body.capacity(), std::size_t(SpoolBodyLength) * 2) << c.name;
        }
    }
    // Before a login a body is as short as a login request ever is.
    ShortStream login(Header(omx3::GET_MAX, 1, MaxLoginBodyLength + 1, 0) + std::string(100, 'x'));
    TRequest request;
    EXPECT_EQ(ReadRequest(login, request, TAttachments::Refused), TReadResult::Refused);
}

TEST_F(PreLogin, AnAttachmentBeforeALoginIsRefusedAtItsHeader) {
    MakeServer();
    StartListening();
    const auto signedIn = SignedInDevice();

    // A hundred devices announce an attachment just below the spool size, which the host once
    // held in memory from the header alone, send a little of it and hold on: each is refused
    // at the header, without the host waiting for (or making room for) the rest.
    std::vector<std::unique_ptr<HandDevice>> holders;
    for (int i = 0; i < 100; ++i) {
        holders.push_back(std::make_unique<HandDevice>(server->TcpPort()));
        ASSERT_TRUE(holders.back()->connected) << i;
        ASSERT_TRUE(holders.back()->SendBytes(Header(omx3::GET_MAX, i, 0, SpoolAttachmentLength - 1) +
                                              std::string(4096, 'z')))
            << i;
    }
    for (std::size_t i = 0; i < holders.size(); ++i) {
        const auto answer = holders[i]->Response();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ((*answer)[0], omx3::GET_MAX + 1) << i;
        EXPECT_EQ((*answer)[2], omx3::EXCEPTION) << i;
        EXPECT_TRUE(holders[i]->ClosedByHost()) << i;
    }
    Beats(*signedIn, 1);
    WaitConnections(1);
    // Once signed in, the same frame is taken.
    ASSERT_TRUE(signedIn->SendBytes(Header(omx3::GET_MAX, 2, 0, 3) + "abc"));
    const auto answer = signedIn->Response();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[0], omx3::GET_MAX + 1);
}

TEST_F(PreLogin, AFrameBegunBeforeALoginMustArriveWithinTheBound) {
    constexpr int BoundMs = 1500;
    const TScopedEnv bound("OMX_LOGIN_FRAME_MS", std::to_string(BoundMs));
    MakeServer();
    StartListening();
    const auto signedIn = SignedInDevice();

    // A hundred devices send a frame one byte at a time, far slower than the bound allows.
    std::vector<std::unique_ptr<HandDevice>> tricklers;
    const std::string frame = Header(omx3::GET_MAX, 1, 200, 0) + std::string(200, '\0');
    for (int i = 0; i < 100; ++i) {
        tricklers.push_back(std::make_unique<HandDevice>(server->TcpPort()));
        ASSERT_TRUE(tricklers.back()->connected) << i;
    }
    std::vector<double> closedAfter(tricklers.size(), -1);
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::size_t sent = 0;
    std::size_t open = tricklers.size();
    for (int tick = 0; open > 0 && tick < 300; ++tick) {
        for (std::size_t i = 0; i < tricklers.size(); ++i) {
            if (closedAfter[i] >= 0) continue;
            if (tricklers[i]->Closed()) {
                closedAfter[i] = elapsed();
                --open;
            } else if (sent < frame.size()) {
                tricklers[i]->SendBytes(frame.substr(sent, 1));
            }
        }
        ++sent;
        // The signed-in device is served all along.
        Beats(*signedIn, tick);
        usleep(100000);
    }
    for (std::size_t i = 0; i < tricklers.size(); ++i) {
        EXPECT_GE(closedAfter[i], BoundMs / 1000.0 - 0.1) << i << " was closed before the bound";
        EXPECT_GE(closedAfter[i], 0) << i << " was never closed";
    }
}
