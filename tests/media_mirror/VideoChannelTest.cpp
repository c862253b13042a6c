// The mirror video channel: payload kinds turned into access units, the decoder's set-up
// rules, and a clip made by ffmpeg/libx264 at test time decoded frame by frame from each kind
// (RTP from ffmpeg's own RTP muxer over loopback).
#include "VideoChannel.h"
#include "AvError.h"
#include "ReceiverEvents.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> Drain(VideoChannel& ch) {
    std::vector<std::vector<uint8_t>> out;
    while (auto unit = ch.TakeAccessUnit())
        out.push_back(unit->bytes);
    return out;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int x : list)
        v.push_back(static_cast<uint8_t>(x));
    return v;
}

} // namespace

TEST(VideoChannel, PayloadKinds) {
    VideoChannel ch;
    // Kind 0: two units of 5 and 9 bytes, 22 in all, start codes at 0 and 9.
    std::vector<uint8_t> frame = {0, 0, 0, 5, 0x65, 1, 2, 3, 4, 0, 0, 0, 9, 0x41, 1, 2, 3, 4, 5, 6, 7, 8};
    ch.PushData(frame.data(), static_cast<int>(frame.size()), PayloadKind::Avcc);
    // The last length field runs past the end: converting stops at that field.
    std::vector<uint8_t> cut = {0, 0, 0, 2, 0x65, 1, 0, 0, 0, 50, 0x41, 1};
    ch.PushData(cut.data(), static_cast<int>(cut.size()), PayloadKind::Avcc);
    // Kind 1: a record with a 25-byte SPS and a 4-byte PPS gives 37 bytes.
    std::vector<uint8_t> record = {1, 0x64, 0, 0x1f, 0xff, 0xe1, 0, 25};
    for (int i = 0; i < 25; ++i)
        record.push_back(static_cast<uint8_t>(i == 0 ? 0x67 : i));
    record.insert(record.end(), {1, 0, 4, 0x68, 0xeb, 0xe3, 0xcb});
    ch.PushData(record.data(), static_cast<int>(record.size()), PayloadKind::Config);
    // Records whose lengths do not fit the bytes given are dropped.
    for (size_t keep : {size_t{7}, size_t{20}, record.size() - 1})
        ch.PushData(record.data(), static_cast<int>(keep), PayloadKind::Config);
    // Kind 2 is copied.
    const auto annexB = Bytes({0, 0, 0, 1, 0x09, 0xf0});
    ch.PushData(annexB.data(), 6, PayloadKind::AnnexB);

    const auto units = Drain(ch);
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(ToHex(units[0]), "00000001650102030400000001410102030405060708");
    EXPECT_EQ(ToHex(units[1]), "000000016501"
                               "000000324101");
    ASSERT_EQ(units[2].size(), 37u);
    EXPECT_EQ(ToHex(units[2]).substr(0, 10), "0000000167");
    EXPECT_EQ(ToHex(units[2]).substr(58), "0000000168ebe3cb");
    EXPECT_EQ(units[3], annexB);

    // The queue keeps taking units past its maximum of 10.
    for (int i = 0; i < 12; ++i)
        ch.PushData(annexB.data(), 6, PayloadKind::AnnexB);
    EXPECT_EQ(ch.QueuedUnits(), 12);
}

// A unit the display gives back is filled again by the next payload: it carries nothing of
// the longer picture it held before, whatever the kind.
TEST(VideoChannel, UnitsGivenBackAreFilledAnew) {
    struct Case {
        PayloadKind kind;
        std::vector<uint8_t> payload;
        const char* unit;
    };
    const Case cases[] = {
        {PayloadKind::Avcc, Bytes({0, 0, 0, 1, 0x65}), "0000000165"},
        {PayloadKind::AnnexB, Bytes({0, 0, 0, 1, 0x09}), "0000000109"},
        {PayloadKind::Config, Bytes({1, 0x64, 0, 0x1f, 0xff, 0xe1, 0, 1, 0x67, 1, 0, 1, 0x68}),
         "00000001670000000168"},
    };
    VideoChannel ch;
    std::vector<uint8_t> longer(4000, 0x41);
    longer[0] = longer[1] = 0;
    longer[2] = 0x0F;
    longer[3] = 0x9C; // one unit of 3996 bytes
    for (const Case& c : cases) {
        ch.PushData(longer.data(), static_cast<int>(longer.size()), PayloadKind::Avcc);
        std::unique_ptr<AccessUnit> held = ch.TakeAccessUnit();
        ASSERT_TRUE(held);
        const AccessUnit* spare = held.get();
        ch.GiveBack(std::move(held));
        ch.PushData(c.payload.data(), static_cast<int>(c.payload.size()), c.kind);
        std::unique_ptr<AccessUnit> unit = ch.TakeAccessUnit();
        ASSERT_TRUE(unit) << static_cast<int>(c.kind);
        EXPECT_EQ(unit.get(), spare) << static_cast<int>(c.kind);
        EXPECT_EQ(ToHex(unit->bytes), c.unit) << static_cast<int>(c.kind);
        ch.GiveBack(std::move(unit));
    }
}

namespace {

// A 10-frame 320x240 clip, encoded once for the suite: MP4 (length-prefixed frames and a
// decoder configuration record) and raw Annex B with in-band parameter sets.
class Clip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        FDir = new QTemporaryDir;
        const std::string mp4 = Path("clip.mp4"), raw = Path("clip.h264");
        const std::string encode =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 10 "
            "-c:v libx264 -g 4 -bf 2 -pix_fmt yuv420p " +
            mp4;
        const std::string annexB =
            "ffmpeg -nostdin -v error -y -i " + mp4 + " -c copy -bsf:v h264_mp4toannexb -f h264 " + raw;
        FReady = std::system(encode.c_str()) == 0 && std::system(annexB.c_str()) == 0;
        if (!FReady) return;
        AVFormatContext* in = nullptr;
        FReady = avformat_open_input(&in, mp4.c_str(), nullptr, nullptr) == 0;
        if (!FReady) return;
        AvInputContextPtr input(in);
        avformat_find_stream_info(in, nullptr);
        const AVCodecParameters* par = in->streams[0]->codecpar;
        FRecord.assign(par->extradata, par->extradata + par->extradata_size);
        AvPacketPtr packet = MakeAvPacket();
        while (av_read_frame(in, packet.get()) == 0) {
            FFrames.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    static void TearDownTestSuite() { delete FDir; }
    static std::string Path(const char* name) {
        return FDir->filePath(QString::fromLatin1(name)).toStdString();
    }

    // Annex B parameter sets, as the receiver stores them from a stream description.
    static std::vector<uint8_t> ParameterSets() {
        VideoChannel ch;
        ch.PushData(FRecord.data(), static_cast<int>(FRecord.size()), PayloadKind::Config);
        return ch.TakeAccessUnit()->bytes;
    }

    // Decodes everything queued, then drains the decoder; the sizes of the pictures.
    static std::vector<std::pair<int, int>> DecodeAll(VideoChannel& ch) {
        std::vector<std::pair<int, int>> sizes;
        auto receive = [&] {
            while (ch.ReceivePicture())
                sizes.emplace_back(ch.Picture()->width, ch.Picture()->height);
        };
        while (auto unit = ch.TakeAccessUnit()) {
            AvPacketPtr packet = MakeAvPacket();
            av_new_packet(packet.get(), static_cast<int>(unit->bytes.size()));
            std::copy(unit->bytes.begin(), unit->bytes.end(), packet->data);
            ch.SendPacket(packet.get());
            receive();
        }
        ch.SendPacket(nullptr);
        receive();
        return sizes;
    }

    static inline QTemporaryDir* FDir = nullptr;
    static inline bool FReady = false;
    static inline std::vector<uint8_t> FRecord;
    static inline std::vector<std::vector<uint8_t>> FFrames;
};

const std::vector<std::pair<int, int>> kTenFrames(10, {320, 240});

} // namespace

TEST_F(Clip, KindZeroAfterStoredParameterSets) {
    ASSERT_TRUE(FReady);
    ASSERT_EQ(FFrames.size(), 10u);
    VideoChannel ch;
    const auto sets = ParameterSets();
    ch.InitDecoder(sets.data(), static_cast<int>(sets.size()));
    for (const auto& f : FFrames)
        ch.PushData(f.data(), static_cast<int>(f.size()), PayloadKind::Avcc);
    EXPECT_EQ(DecodeAll(ch), kTenFrames);
}

TEST_F(Clip, KindOneThenKindZero) {
    ASSERT_TRUE(FReady);
    VideoChannel ch;
    ch.InitDecoder(nullptr, 0);
    EXPECT_EQ(ch.FWidth, 0); // learnt from the pictures later
    ch.PushData(FRecord.data(), static_cast<int>(FRecord.size()), PayloadKind::Config);
    for (const auto& f : FFrames)
        ch.PushData(f.data(), static_cast<int>(f.size()), PayloadKind::Avcc);
    EXPECT_EQ(DecodeAll(ch), kTenFrames);
}

TEST_F(Clip, DecoderConfigurationRecordThenKindZero) {
    ASSERT_TRUE(FReady);
    // The mirroring data port hands the decoder configuration record itself to InitDecoder.
    VideoChannel ch;
    ch.InitDecoder(FRecord.data(), static_cast<int>(FRecord.size()));
    for (const auto& f : FFrames)
        ch.PushData(f.data(), static_cast<int>(f.size()), PayloadKind::Avcc);
    EXPECT_EQ(DecodeAll(ch), kTenFrames);
}

TEST_F(Clip, KindTwo) {
    ASSERT_TRUE(FReady);
    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, Path("clip.h264").c_str(), nullptr, nullptr), 0);
    AvInputContextPtr input(in);
    VideoChannel ch;
    ch.InitDecoder(nullptr, 0);
    AvPacketPtr packet = MakeAvPacket();
    int units = 0;
    while (av_read_frame(in, packet.get()) == 0) {
        ch.PushData(packet->data, packet->size, PayloadKind::AnnexB);
        av_packet_unref(packet.get());
        ++units;
    }
    EXPECT_EQ(units, 10);
    EXPECT_EQ(DecodeAll(ch), kTenFrames);
}

TEST_F(Clip, KindThreeFromFfmpegRtp) {
    ASSERT_TRUE(FReady);
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    const int big = 8 << 20;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    // Small packets, so large units arrive as FU-A fragments and parameter sets aggregated.
    const std::string send =
        "ffmpeg -nostdin -v error -f h264 -i " + Path("clip.h264") +
        " -c copy -payload_type 96 -pkt_size 600 -f rtp rtp://127.0.0.1:" + std::to_string(port) +
        " > /dev/null";
    FILE* sender = popen(send.c_str(), "r");
    ASSERT_NE(sender, nullptr);
    VideoChannel ch;
    ch.InitDecoder(nullptr, 0);
    std::vector<uint8_t> packet(65536);
    int packets = 0;
    // Read until the sender has gone quiet for a while (it ends after the last frame).
    while (true) {
        pollfd p{sock, POLLIN, 0};
        if (poll(&p, 1, 1500) <= 0) break;
        const ssize_t n = recv(sock, packet.data(), packet.size(), 0);
        if (n <= 0) break;
        ch.PushData(packet.data(), static_cast<int>(n), PayloadKind::Rtp);
        ++packets;
    }
    EXPECT_EQ(pclose(sender), 0);
    close(sock);
    EXPECT_GT(packets, 10);
    EXPECT_EQ(DecodeAll(ch), kTenFrames);
}

TEST_F(Clip, DecoderSetUpRules) {
    ASSERT_TRUE(FReady);
    const auto sets = ParameterSets();
    VideoChannel ch;
    ch.InitDecoder(sets.data(), static_cast<int>(sets.size()));
    const AVCodecContext* first = ch.Decoder();
    ASSERT_NE(first, nullptr);
    // The same configuration keeps the open decoder.
    ch.InitDecoder(sets.data(), static_cast<int>(sets.size()));
    EXPECT_EQ(ch.Decoder(), first);
    // A configuration the decoder refuses falls back to the previous one.
    std::vector<uint8_t> broken = FRecord;
    broken.resize(9);
    ch.InitDecoder(broken.data(), static_cast<int>(broken.size()));
    ASSERT_TRUE(ch.Decoder());
    EXPECT_EQ(
        std::vector<uint8_t>(ch.Decoder()->extradata, ch.Decoder()->extradata + ch.Decoder()->extradata_size),
        sets);
    // No previous configuration to fall back to: the error the callers catch.
    VideoChannel fresh;
    try {
        fresh.InitDecoder(broken.data(), static_cast<int>(broken.size()));
        FAIL() << "a refused configuration opened";
    } catch (const TMediaException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to initialize decoder\n"));
    }
    fresh.CloseDecoder();
    EXPECT_FALSE(fresh.Decoder());
}
