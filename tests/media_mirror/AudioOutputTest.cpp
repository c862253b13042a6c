// The receiver's audio output: the mixing callback on its own (order, carried rest, volume,
// silence), the queue's bound while nothing plays, and the device on SDL's disk driver, fed
// through the audio handlers as the audio streams feed them.
#include "AudioOutput.h"
#include "AirplayService.h"
#include "AvClock.h"
#include "MirrorReceiver.h"
#include "ReceiverHandlers.h"
#include "VideoScreen.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// The receiver under test, made by the fixture; the handlers as the services reach them.
std::unique_ptr<MirrorReceiver> Host;
ReceiverHandlers& Handlers() {
    return *Host->Handlers();
}

const uint8_t kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

std::vector<uint8_t> Block(size_t n, uint8_t first) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(first + i * 7);
    return b;
}

class AudioOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("audio.raw"));
        setenv("SDL_DISKAUDIOFILE", QFile::encodeName(FFile).constData(), 1);
        setenv("OMX_DNSSD_RECORD", QFile::encodeName(FDir.filePath(QStringLiteral("dnssd.log"))).constData(),
               1);
        Host = std::make_unique<MirrorReceiver>();
        ASSERT_NO_THROW(Host->Start("Teacher", kMac, 1920, 1080, {}, {}));
        FR = Host->Screen();
        ASSERT_TRUE(FR && FR->FDisplayUp);
    }
    void TearDown() override { Host.reset(); }

    // The sender 127.0.0.<last> starts mirroring: it has a channel.
    std::unique_ptr<AirplayConnection> Mirroring(int last) {
        auto c = std::make_unique<AirplayConnection>();
        c->FRemoteAddr = {127, 0, 0, uint8_t(last)};
        Handlers().OnMirrorCodec(c.get(), {}, PayloadKind::Config);
        return c;
    }
    bool Drained() {
        SDL_LockAudio();
        const bool done = FR->FAudioQueue.Count() == 0 && !FR->FAudioPartial;
        SDL_UnlockAudio();
        return done;
    }
    QByteArray Written() {
        QFile f(FFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
    QString FFile;
    VideoScreen* FR = nullptr;
};

} // namespace

TEST_F(AudioOutput, MixingTakesBlocksInOrderAndCarriesTheRest) {
    // No device is open: the callback runs here alone.
    struct Case {
        const char* what;
        std::vector<size_t> blocks;
        int volume;
        std::vector<int> requests;
    };
    const Case cases[] = {
        {"a request larger than the queue: the rest is silent", {100, 60}, 128, {400}},
        {"a block larger than the request plays on in the next", {1000}, 128, {600, 600}},
        {"many blocks over several requests", {12, 300, 8, 500}, 128, {256, 256, 512}},
        {"volume 0 plays silence", {200}, 0, {200}},
    };
    for (const Case& c : cases) {
        FR->FAudioOff = 0;
        FR->FVolume = c.volume;
        std::vector<uint8_t> all;
        uint8_t seed = 1;
        for (size_t n : c.blocks) {
            const auto b = Block(n, seed++);
            all.insert(all.end(), b.begin(), b.end());
            QueueAudioBuffer(FR, b.data(), int(b.size()));
        }
        std::vector<uint8_t> played;
        for (int len : c.requests) {
            std::vector<uint8_t> out(size_t(len), 0xEE);
            AudioMixCallback(FR, out.data(), len);
            played.insert(played.end(), out.begin(), out.end());
        }
        std::vector<uint8_t> expected(played.size(), 0);
        if (c.volume == 128) {
            std::copy(all.begin(), all.begin() + std::ptrdiff_t(std::min(all.size(), expected.size())),
                      expected.begin());
        }
        EXPECT_EQ(played, expected) << c.what;
        FlushAudioQueue(FR);
    }
    // While the output is off the callback gives silence and leaves the queue.
    FR->FAudioOff = 1;
    FR->FVolume = 128;
    const auto b = Block(64, 9);
    QueueAudioBuffer(FR, b.data(), 64);
    std::vector<uint8_t> out(64, 0xEE);
    AudioMixCallback(FR, out.data(), 64);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
    EXPECT_EQ(FR->FAudioQueue.Count(), 1);
    // An empty block is nothing; a count below 1 queues nothing.
    QueueAudioBuffer(FR, b.data(), 0);
    EXPECT_EQ(FR->FAudioQueue.Count(), 1);
}

TEST_F(AudioOutput, WhileNothingPlaysTheNewestHundredBlocksStay) {
    for (int i = 0; i < 150; ++i) {
        const auto b = Block(4, uint8_t(i));
        QueueAudioBuffer(FR, b.data(), 4);
    }
    EXPECT_EQ(FR->FAudioQueue.Count(), 100);
    FR->FAudioOff = 0;
    std::vector<uint8_t> out(4);
    AudioMixCallback(FR, out.data(), 4);
    EXPECT_EQ(out, Block(4, 50));
}

TEST_F(AudioOutput, AMirroringSendersAudioReachesTheDeviceWhole) {
    auto a = Mirroring(2);
    EXPECT_EQ(FR->FVolume.load(), 128);
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 12; ++i) {
        const auto b = Block(1408, uint8_t(i * 3 + 1));
        pcm.insert(pcm.end(), b.begin(), b.end());
    }
    struct Case {
        const char* what;
        int volume; // -1: not reported
        bool heard;
    };
    for (const Case& c : {Case{"at the starting volume", -1, true}, Case{"at -144 dB", 0, false}}) {
        Handlers().OnAudioInit("127.0.0.2", 16, 2, 44100, true);
        ASSERT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING) << c.what;
        if (c.volume >= 0) Handlers().OnAudioVolume("127.0.0.2", c.volume);
        for (size_t at = 0; at < pcm.size(); at += 1408)
            Handlers().OnAudioData("127.0.0.2", std::span<const uint8_t>(pcm.data() + at, size_t(1408)));
        ASSERT_TRUE(WaitUntil([&] { return Drained(); }, 20s)) << c.what;
        SDL_Delay(100); // the last block's callback writes it out
        Handlers().OnAudioStop("127.0.0.2");
        EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED) << c.what;
        const QByteArray file = Written();
        const QByteArray played(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size()));
        EXPECT_EQ(file.contains(played), c.heard) << c.what << ": " << file.size() << " bytes";
        if (!c.heard) {
            EXPECT_EQ(file.count('\0'), file.size()) << c.what;
        }
    }
}

TEST_F(AudioOutput, OnlyMirroringSendersAreHeardAndAnyStopCloses) {
    // A sender without a channel is neither opened nor queued.
    Handlers().OnAudioInit("127.0.0.9", 16, 2, 44100, false);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);
    const auto b = Block(1408, 3);
    Handlers().OnAudioData("127.0.0.9", std::span<const uint8_t>(b.data(), size_t(1408)));
    EXPECT_EQ(FR->FAudioQueue.Count(), 0);
    Handlers().OnAudioVolume("127.0.0.9", 5);
    EXPECT_EQ(FR->FVolume.load(), 128);

    // A second mirroring sender's start fails while the first plays; its stop closes the
    // device for both.
    auto a = Mirroring(2), c = Mirroring(3);
    Handlers().OnAudioInit("127.0.0.2", 16, 2, 44100, true);
    ASSERT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    Handlers().OnAudioInit("127.0.0.3", 16, 2, 44100, true);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    EXPECT_EQ(FR->FAudioOff.load(), 0);
    Handlers().OnAudioStop("127.0.0.3");
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);
    EXPECT_EQ(FR->FAudioOff.load(), 1);
    // A lost connection ends the sender's mirroring, and with it its audio.
    Handlers().OnConnLost(a.get());
    Handlers().OnAudioInit("127.0.0.2", 16, 2, 44100, true);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_STOPPED);
}
