// The audio decoders against FFmpeg's own ALAC encoder and the jitter buffer's ordering, loss,
// resend and flush rules, on ALAC packets encrypted as a sender sends them.
#include "AlacTestSource.h"
#include "AudioBuffer.h"
#include "AudioDecoders.h"
#include "MirrorCrypto.h"
#include "TestHex.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tests the ALAC and AAC-ELD decoders and the jitter buffer against a generated sine whose PCM is
// known. RtpPacket seals an encoded frame with the key and IV that MakeBuffer gives the buffer,
// Queue hands the packet in, and Drain turns the blocks that come out back into frame numbers, so
// a jitter case compares plain lists of ints. The 16-bit sine is encoded once and shared through
// Sine. Each test makes its own buffer or decoder, so the tests do not depend on their order.
constexpr char kFmtp[] = "96 352 0 16 40 10 14 2 255 0 0 44100";
const uint8_t kKey[16] = {};
const uint8_t kIv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Starts from a copy of the plain bytes and encrypts only the whole 16-byte blocks over it, so a
// payload under 16 bytes comes back unchanged. The chain begins at kIv again on each call, so a
// packet can be decrypted without the ones before it.
std::vector<uint8_t> CbcEncrypt(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out = plain;
    const size_t whole = plain.size() / 16 * 16;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, kIv);
    // The input is a multiple of 16 bytes, so with padding off the update call puts out every
    // block and no final call is needed.
    EVP_CIPHER_CTX_set_padding(c, 0);
    int n = 0;
    if (whole) EVP_EncryptUpdate(c, out.data(), &n, plain.data(), static_cast<int>(whole));
    EVP_CIPHER_CTX_free(c);
    return out;
}

// A 12-byte RTP header, then the sealed payload. The sequence number is big-endian in bytes 2 and
// 3: 500 travels as 0x01 0xF4. The other header bytes are the same in each packet, timestamp
// included, so only the sequence number can order them.
std::vector<uint8_t> RtpPacket(uint16_t seq, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> p = {
        0x80, 0x60, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 1, 0, 0, 0, 0, 7};
    const std::vector<uint8_t> sealed = CbcEncrypt(payload);
    p.insert(p.end(), sealed.begin(), sealed.end());
    return p;
}

class Sine {
public:
    static const AlacTestSource& Get() {
        // Encoded at the first call and kept until the program ends, so references into it stay
        // valid.
        static const AlacTestSource s = EncodeAlacSine(16, 352, 40);
        return s;
    }
    // A frame is 352 samples x 2 channels x 2 bytes = 1408 bytes, so frame 3 is bytes 4224 to
    // 5631. The frame must be below the 40 encoded.
    static std::vector<uint8_t> Pcm(int frame) {
        const auto& pcm = Get().pcm;
        return {pcm.begin() + frame * 1408, pcm.begin() + (frame + 1) * 1408};
    }
};

std::unique_ptr<AudioBuffer> MakeBuffer() {
    return AudioBufferCreate("96 AppleLossless", kFmtp, kKey, kIv, 1, AudioCodec::Alac);
}

// The frames taken out, -1 for a silence block.
std::vector<int> Drain(AudioBuffer* b, int noResend) {
    std::vector<int> got;
    int length = 0;
    // Null means that nothing is ready now, not that the buffer is empty: with 10 played and 11
    // missing, a queued 12 can stay held inside.
    while (const uint8_t* pcm = AudioBufferDequeue(b, &length, noResend)) {
        int which = -1;
        for (int f = 0; f < 40 && which < 0; ++f)
            if (length == 1408 && Sine::Pcm(f) == std::vector<uint8_t>(pcm, pcm + length)) which = f;
        // Silence must be a full 1408 bytes of zeros. Any other unknown block becomes -2, which no
        // expected list holds, so a short or badly decoded block fails its case.
        if (which < 0 &&
            !(length == 1408 && std::all_of(pcm, pcm + length, [](uint8_t v) { return v == 0; })))
            which = -2; // neither a source frame nor silence
        got.push_back(which);
    }
    return got;
}

// Frame f of the sine travels as sequence number base + f.
int Queue(AudioBuffer* b, uint16_t seq, int frame) {
    // The frame is chosen apart from the sequence number, so a packet that must be dropped can
    // carry a frame that would stand out if it played, as 9 with frame 5 does.
    const auto packet = RtpPacket(seq, Sine::Get().packets[static_cast<size_t>(frame)]);
    return AudioBufferQueue(b, packet.data(), static_cast<int>(packet.size()), 1);
}

} // namespace

TEST(AlacConfig, ParsesTheSetUpStringAndRefusesShortOnes) {
    AlacConfig c;
    EXPECT_EQ(AlacConfigParse(&c, kFmtp, AudioCodec::Alac), 0);
    EXPECT_EQ(c.frameLength, 352u);
    EXPECT_EQ(c.sampleSize, 16);
    EXPECT_EQ(c.channels, 2);
    EXPECT_EQ(c.sampleRate, 44100u);
    EXPECT_EQ(AlacConfigPcmBytes(c), 1408);
    AlacConfig zero;
    // Only the last field is left out, yet frameLength stays 0 although 352 was in the string: a
    // refused short string leaves no half-filled configuration.
    EXPECT_EQ(AlacConfigParse(&zero, "96 352 0 16 40 10 14 2 255 0 0", AudioCodec::Alac), -1);
    EXPECT_EQ(zero.frameLength, 0u);
    EXPECT_EQ(AlacConfigParse(&c, "96 352 0 24 40 10 14 2 255 0 0 44100", AudioCodec::Alac), -2);
    EXPECT_EQ(AlacConfigParse(&c, "96 352 0 16 40 10 14 1 255 0 0 44100", AudioCodec::Alac), -3);
    // AAC-ELD needs no set-up string, and its block size does not come from the ALAC values parsed
    // into c before.
    EXPECT_EQ(AlacConfigParse(&c, nullptr, AudioCodec::AacEld), 0);
    EXPECT_EQ(AlacConfigPcmBytes(c), 16384);
}

TEST(AlacDecoder, RoundTripsFfmpegsEncoderAt16And24Bits) {
    for (const int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const AlacTestSource s = EncodeAlacSine(bits, 352, 12);
        ASSERT_EQ(s.error, "");
        AlacConfig c;
        const std::string fmtp = "96 352 0 " + std::to_string(bits) + " 40 10 14 2 255 0 0 44100";
        // The parser answers -2 for 24 bits, as the test above shows, so its result is not
        // asserted; the decoder relies on the fields being filled all the same.
        AlacConfigParse(&c, fmtp.c_str(), AudioCodec::Alac);
        AlacDecoderPtr d = AlacDecoderCreate(c);
        ASSERT_TRUE(d);
        // 1408 bytes at 16 bits, 2112 at 24.
        const int frameBytes = 352 * 2 * bits / 8;
        std::vector<uint8_t> decoded;
        // The 64 extra bytes keep the 0xEE mark, which shows a write past the frame.
        std::vector<uint8_t> slot(static_cast<size_t>(frameBytes) + 64, 0xEE);
        for (const auto& packet : s.packets) {
            // Room on the way in, bytes written on the way out, so it is set anew for each packet.
            int length = frameBytes;
            AlacDecodeFrame(d.get(), packet.data(), static_cast<int>(packet.size()), slot.data(), &length);
            ASSERT_EQ(length, frameBytes);
            decoded.insert(decoded.end(), slot.begin(), slot.begin() + length);
            ASSERT_EQ(slot[static_cast<size_t>(frameBytes)], 0xEE) << "written past the slot";
        }
        EXPECT_EQ(ToHex(decoded), ToHex(s.pcm));
    }
}

TEST(AlacDecoder, NeverWritesPastTheRoomItIsGiven) {
    AlacConfig c;
    AlacConfigParse(&c, kFmtp, AudioCodec::Alac);
    AlacDecoderPtr d = AlacDecoderCreate(c);
    ASSERT_TRUE(d);
    std::vector<uint8_t> slot(1408, 0xEE);
    // The slot could hold the whole frame but the decoder is told 700, so an overrun would land in
    // owned memory and show at byte 700.
    int length = 700;
    const auto& packet = Sine::Get().packets[3];
    AlacDecodeFrame(d.get(), packet.data(), static_cast<int>(packet.size()), slot.data(), &length);
    EXPECT_LE(length, 700);
    EXPECT_EQ(slot[700], 0xEE);
    length = 1408;
    const uint8_t garbage[40] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    AlacDecodeFrame(d.get(), garbage, sizeof garbage, slot.data(), &length);
    // Bytes that are no ALAC frame still report a full frame's length, where the AAC-ELD decoder
    // reports 0.
    EXPECT_EQ(length, 1408);
}

TEST(AacEldDecoder, OpensAndGivesSilenceForAnEmptyFrameAndNothingForGarbage) {
    AacEldDecoderPtr d = AacEldDecoderCreate();
    ASSERT_TRUE(d);
    std::vector<uint8_t> out(16384, 0xEE);
    int length = static_cast<int>(out.size());
    const uint8_t zero[8] = {};
    AacEldDecode(d.get(), zero, sizeof zero, out.data(), &length);
    EXPECT_EQ(length, kAacEldFrameBytes);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + length, [](uint8_t v) { return v == 0; }));
    std::vector<uint8_t> garbage(200);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    // Back to the full room, so that the 0 below can come only from the decoder.
    length = static_cast<int>(out.size());
    AacEldDecode(d.get(), garbage.data(), static_cast<int>(garbage.size()), out.data(), &length);
    EXPECT_EQ(length, 0);
}

TEST(AudioBuffer, RefusesStreamsItCannotDecodeIntoItsSlots) {
    // The AAC-main set-up names no ALAC configuration: its slots would be empty.
    EXPECT_FALSE(AudioBufferCreate("96 mpeg4-generic/44100/2", "96 mode=AAC-main; constantDuration=1024",
                                   kKey, kIv, 1, AudioCodec::Alac));
    EXPECT_FALSE(AudioBufferCreate("", "", kKey, kIv, 1, AudioCodec::Alac));
    // The set-up string is the one MakeBuffer uses, so the refusal does not come from it.
    EXPECT_FALSE(AudioBufferCreate("", kFmtp, kKey, kIv, 2, AudioCodec::Alac));
    EXPECT_TRUE(AudioBufferCreate("", nullptr, kKey, kIv, 3, AudioCodec::AacEld));
}

struct JitterCase {
    const char* name;
    std::vector<std::pair<uint16_t, int>> packets; // sequence number, sine frame (-1: flush to the number)
    // 0 holds a gap open for a late packet, 1 fills it with silence at once: 10, 12, 11 give
    // frames 0, 1, 2 with 0, but 0, -1, 2 with 1, where the late 11 is dropped.
    int noResend;
    std::vector<int> expected; // frames taken out in order, -1 silence
};

class Jitter : public testing::TestWithParam<JitterCase> {};

TEST_P(Jitter, TakesPacketsOutInOrder) {
    const JitterCase& k = GetParam();
    auto b = MakeBuffer();
    ASSERT_TRUE(b);
    std::vector<int> got;
    for (const auto& [seq, frame] : k.packets) {
        if (frame < 0) {
            AudioBufferFlush(b.get(), seq);
            continue;
        }
        Queue(b.get(), seq, frame);
        // Drained after each packet, as playback would. Were all packets queued first, 11 would be
        // in place before 12 was asked for and the loss case could not arise.
        const auto out = Drain(b.get(), k.noResend);
        got.insert(got.end(), out.begin(), out.end());
    }
    EXPECT_EQ(got, k.expected);
}

// A jump from 11 to 51 goes on at 51 with no silence for the gap. After a flush to 500 the older
// 499 is dropped, while on an empty buffer the flush leaves no mark and 400 becomes the head. In
// the last case 11 never comes; once 42 is in, the 32 numbers from 11 on are spanned, and 11 plays
// as silence before the rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, Jitter,
    testing::Values(
        JitterCase{"ReorderWithControlPort", {{10, 0}, {12, 2}, {11, 1}}, 0, {0, 1, 2}},
        JitterCase{"LossWithoutControlPort", {{10, 0}, {12, 2}, {11, 1}}, 1, {0, -1, 2}},
        JitterCase{"WrapAt65536", {{65534, 0}, {65535, 1}, {0, 2}, {1, 3}}, 0, {0, 1, 2, 3}},
        JitterCase{"FortyAheadRestarts", {{10, 0}, {11, 1}, {51, 2}, {52, 3}}, 0, {0, 1, 2, 3}},
        JitterCase{"DuplicateAndTooOld", {{10, 0}, {11, 1}, {11, 1}, {9, 5}}, 0, {0, 1}},
        JitterCase{"FlushTo500", {{10, 0}, {500, -1}, {500, 1}, {499, 5}, {501, 2}}, 0, {0, 1, 2}},
        JitterCase{"FlushOnAnEmptyBufferTakesTheFirstAsHead", {{500, -1}, {400, 0}, {401, 1}}, 0, {0, 1}},
        JitterCase{"MissingHeadBecomesSilenceWhenFull",
                   {{10, 0},  {12, 2},  {13, 3},  {14, 4},  {15, 5},  {16, 6},  {17, 7},  {18, 8},
                    {19, 9},  {20, 10}, {21, 11}, {22, 12}, {23, 13}, {24, 14}, {25, 15}, {26, 16},
                    {27, 17}, {28, 18}, {29, 19}, {30, 20}, {31, 21}, {32, 22}, {33, 23}, {34, 24},
                    {35, 25}, {36, 26}, {37, 27}, {38, 28}, {39, 29}, {40, 30}, {41, 31}, {42, 32}},
                   0,
                   {0,  -1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}}),
    [](const testing::TestParamInfo<JitterCase>& i) { return std::string(i.param.name); });

TEST(AudioBuffer, AsksOnceForTheRunOfMissingPacketsAtTheHead) {
    auto b = MakeBuffer();
    Queue(b.get(), 10, 0);
    // Taking 10 out moves the head to 11, so with 13 queued the missing run is 11 and 12: first
    // 11, count 2. The second call finds nothing new to ask for.
    Drain(b.get(), 0);
    Queue(b.get(), 13, 3);
    std::vector<std::pair<int, int>> asked;
    const auto record = [&asked](uint16_t first, uint16_t count) { asked.emplace_back(first, count); };
    AudioBufferHandleResends(b.get(), record);
    AudioBufferHandleResends(b.get(), record);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{11, 2}}));
}

TEST(AudioBuffer, DecryptsWholeBlocksAndKeepsTheTailInTheClear) {
    // A 35-byte payload: 32 bytes under CBC, the last 3 as they are. Verbatim ALAC frames are
    // not that short, so the decrypted bytes are checked through the cipher directly.
    std::vector<uint8_t> plain(35);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> sealed = CbcEncrypt(plain);
    EXPECT_EQ(std::vector<uint8_t>(sealed.end() - 3, sealed.end()),
              std::vector<uint8_t>(plain.end() - 3, plain.end()));
    uint8_t back[32];
    ASSERT_TRUE(AesCbc128Decrypt(kKey, kIv, sealed.data(), back, 32));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 32), std::vector<uint8_t>(plain.begin(), plain.begin() + 32));
    auto b = MakeBuffer();
    const auto packet = RtpPacket(7, plain);
    // These bytes are no ALAC frame, yet the result is 1: it tells that the packet was taken, not
    // that it decoded.
    EXPECT_EQ(AudioBufferQueue(b.get(), packet.data(), static_cast<int>(packet.size()), 1), 1);
    // One byte short of the 12-byte RTP header.
    EXPECT_EQ(AudioBufferQueue(b.get(), packet.data(), 11, 1), -1);
}
