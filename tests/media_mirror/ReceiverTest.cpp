// The receiver in this process: its start (arguments, failures, concurrency), the handlers
// fed as the services feed them (a clip made by ffmpeg at test time), the display on SDL's
// offscreen driver read back pixel by pixel, and the audio output on SDL's disk driver.
// Announcements go to the recording DNS-SD stand-in; every port is a free one.
#include "AirplayService.h"
#include "AudioOutput.h"
#include "AvClock.h"
#include "AvError.h"
#include "DisplayThread.h"
#include "MirrorReceiver.h"
#include "RaopService.h"
#include "ReceiverHandlers.h"
#include "SenderState.h"
#include "VideoScreen.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The receiver under test, made by the fixture; the handlers as the services reach them.
std::unique_ptr<MirrorReceiver> Host;
ReceiverHandlers& Handlers() {
    return *Host->Handlers();
}

const uint8_t kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

QTemporaryDir* Dir = nullptr;
std::vector<uint8_t> Record;              // the clip's decoder configuration record
std::vector<std::vector<uint8_t>> Frames; // its pictures, length-prefixed NAL units
std::vector<uint8_t> StillRecord;         // a clip of one mid-grey picture
std::vector<std::vector<uint8_t>> StillFrames;
bool ClipReady = false;

std::string PathOf(const char* name) {
    return Dir->filePath(QString::fromLatin1(name)).toStdString();
}

// A connection record of the AirPlay service from 127.0.0.<last>.
std::unique_ptr<AirplayConnection> Sender(int last) {
    auto c = std::make_unique<AirplayConnection>();
    c->FRemoteAddr = {127, 0, 0, uint8_t(last)};
    return c;
}

// The clip as the mirroring data port hands it over: the record, then every picture.
void Mirror(ConnRecord* conn, size_t frames = 10) {
    std::vector<uint8_t> record = Record;
    Handlers().OnMirrorCodec(conn, record, PayloadKind::Config);
    for (size_t i = 0; i < frames && i < Frames.size(); ++i) {
        std::vector<uint8_t> f = Frames[i];
        Handlers().OnMirrorFrame(conn, f, PayloadKind::Avcc);
    }
}

// Pictures [from, to) of a clip, after its record when `from` is 0.
void Feed(ConnRecord* conn, const std::vector<uint8_t>& record,
          const std::vector<std::vector<uint8_t>>& frames, size_t from, size_t to) {
    if (from == 0) {
        std::vector<uint8_t> r = record;
        Handlers().OnMirrorCodec(conn, r, PayloadKind::Config);
    }
    for (size_t i = from; i < to && i < frames.size(); ++i) {
        std::vector<uint8_t> f = frames[i];
        Handlers().OnMirrorFrame(conn, f, PayloadKind::Avcc);
    }
}

VideoScreen* Receiver() {
    return Host->Screen();
}

size_t Channels() {
    std::lock_guard guard(Receiver()->FLock);
    return Receiver()->FChannels.size();
}

// What the display presented last: canvas size and pixels (ARGB), the senders' places.
struct Presented {
    std::mutex lock;
    int passes = 0;
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    std::vector<std::pair<QString, SDL_Rect>> drawn;
    std::map<QString, int> presented; // new pictures drawn, by sender
    int counting = 0;
} Shown;

void RecordPass(const SDL_Surface* window, const VideoScreen& receiver, int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    SDL_ConvertPixels(w, h, window->format->format, window->pixels, window->pitch, SDL_PIXELFORMAT_ARGB8888,
                      pixels.data(), w * 4);
    std::lock_guard guard(Shown.lock);
    ++Shown.passes;
    Shown.w = w;
    Shown.h = h;
    Shown.pixels = std::move(pixels);
    Shown.drawn.clear();
    Shown.presented.clear();
    Shown.counting = 0;
    for (const auto& [key, c] : receiver.FChannels) // the display holds the receiver lock
        if (c->FWidth > 0) {
            Shown.drawn.emplace_back(key, SDL_Rect{c->FDrawnX, c->FDrawnY, c->FDrawnW, c->FDrawnH});
            Shown.presented[key] = c->FPresented;
            ++Shown.counting;
        }
}

uint32_t Pixel(int x, int y) {
    return Shown.pixels[size_t(y) * size_t(Shown.w) + size_t(x)] & 0xFFFFFF;
}

// The share of pixels of the rectangle that are not black.
double NonBlack(const SDL_Rect& r) {
    int lit = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            lit += Pixel(x, y) != 0;
    return double(lit) / (double(r.w) * r.h);
}

bool WaitPresented(int counting) {
    return WaitUntil(
        [&] {
            std::lock_guard guard(Shown.lock);
            return Shown.counting == counting;
        },
        20s);
}

class Receiving : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new QTemporaryDir;
        ClipReady = MakeClip("testsrc=size=320x240:rate=10", &Record, &Frames) &&
                    MakeClip("color=c=0x808080:size=320x240:rate=10", &StillRecord, &StillFrames);
    }
    // Ten pictures of the lavfi source, as a sender sends them.
    static bool MakeClip(const char* source, std::vector<uint8_t>* record,
                         std::vector<std::vector<uint8_t>>* frames) {
        const std::string mp4 = PathOf("clip.mp4");
        const std::string encode = std::string("ffmpeg -nostdin -v error -y -f lavfi -i ") + source +
                                   " -frames:v 10 -c:v libx264 -g 100 -bf 0 -pix_fmt yuv420p " + mp4;
        if (std::system(encode.c_str()) != 0) return false;
        AVFormatContext* in = nullptr;
        if (avformat_open_input(&in, mp4.c_str(), nullptr, nullptr) != 0) return false;
        AvInputContextPtr input(in);
        avformat_find_stream_info(in, nullptr);
        const AVCodecParameters* par = in->streams[0]->codecpar;
        record->assign(par->extradata, par->extradata + par->extradata_size);
        AvPacketPtr packet = MakeAvPacket();
        while (av_read_frame(in, packet.get()) == 0) {
            frames->emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
        return frames->size() == 10;
    }
    static void TearDownTestSuite() { delete Dir; }

    void SetUp() override {
        ASSERT_TRUE(ClipReady);
        setenv("OMX_DNSSD_RECORD", PathOf("dnssd.log").c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", PathOf("audio.raw").c_str(), 1);
        std::remove(PathOf("dnssd.log").c_str());
        Host = std::make_unique<MirrorReceiver>();
        Host->SetPresentedEvent(RecordPass);
    }
    void TearDown() override {
        Host.reset();
        // Nothing of this run's last pass is left for the next test to take for its own.
        std::lock_guard guard(Shown.lock);
        Shown.counting = 0;
        Shown.passes = 0;
        Shown.drawn.clear();
        Shown.presented.clear();
    }

    void StartPlain(TMirrorAllowEvent allow = {}, TMirrorNameEvent name = {}) {
        ASSERT_NO_THROW(Host->Start("Teacher", kMac, 1920, 1080, std::move(allow), std::move(name)));
        ASSERT_TRUE(Host->IsRunning());
        ASSERT_TRUE(Receiver()->FDisplayUp) << Host->StartProblems().join(u'\n').toStdString();
    }

    std::vector<std::string> Announced() {
        std::vector<std::string> out;
        std::ifstream in(PathOf("dnssd.log"));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("register", 0) == 0) out.push_back(line);
        return out;
    }
};

} // namespace

// Runs first: the property-list library, once loaded, stays loaded for the process.
TEST_F(Receiving, APropertyListLibraryMissingFailsEveryStartUntilItIsThere) {
    setenv("OMX_PLIST_LIBRARY", "/nonexistent/libplist.so", 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Host->Start("Teacher", kMac, 1920, 1080, {}, {});
            ADD_FAILURE() << "started without the library";
        } catch (const TMediaException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("init plist failed"));
        }
        EXPECT_FALSE(Host->IsRunning());
    }
    EXPECT_TRUE(Announced().empty());
    unsetenv("OMX_PLIST_LIBRARY");
    StartPlain();
}

TEST_F(Receiving, FirstStartWinsNameAndSizesAsGiven) {
    const std::string sixty(60, 'n');
    ASSERT_NO_THROW(Host->Start(sixty.c_str(), kMac, 3841, 2161, {}, {}));
    VideoScreen* r = Receiver();
    ASSERT_TRUE(r);
    EXPECT_EQ(Host->Settings().name, sixty.substr(0, 55));
    EXPECT_EQ(r->FMaxWidth, 3840);
    EXPECT_EQ(r->FMaxHeight, 2160);
    EXPECT_EQ(Host->Raop()->Width(), 3841);
    EXPECT_EQ(Host->Raop()->Height(), 2161);
    // The RAOP service reports the data port the AirPlay service actually opened.
    EXPECT_NE(Host->Airplay()->MirrorPort(), 0);
    EXPECT_EQ(Host->Raop()->MirrorDataPort(), Host->Airplay()->MirrorPort());
    Host->Start("Other", kMac, 640, 480, {}, {});
    EXPECT_EQ(Receiver(), r);
    EXPECT_EQ(Host->Settings().name, sixty.substr(0, 55));
    const auto lines = Announced();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("0A1B2C3D4E5F@" + sixty.substr(0, 55) + "\t_raop._tcp"), std::string::npos);
    EXPECT_NE(lines[1].find("\t" + sixty.substr(0, 55) + "\t_airplay._tcp"), std::string::npos);
    EXPECT_TRUE(Host->StartProblems().isEmpty()) << Host->StartProblems().join(u'\n').toStdString();
}

TEST_F(Receiving, StartsFromTwoThreadsAtOnceMakeOneReceiver) {
    std::atomic<int> go{0};
    auto start = [&](const char* name) {
        while (!go)
            std::this_thread::yield();
        Host->Start(name, kMac, 1920, 1080, {}, {});
    };
    std::thread a(start, "First"), b(start, "Second");
    go = 1;
    a.join();
    b.join();
    ASSERT_TRUE(Host->IsRunning());
    EXPECT_EQ(Announced().size(), 2u); // one receiver's two services
}

TEST_F(Receiving, FailuresAtStartAreKeptAndTheReceiverStillRuns) {
    // A port in use and refused announcements.
    const int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t len = sizeof at;
    getsockname(busy, reinterpret_cast<sockaddr*>(&at), &len);
    const std::string port = std::to_string(ntohs(at.sin_port));
    setenv("OMX_PORT_5000", port.c_str(), 1);
    setenv("OMX_DNSSD_REFUSE", "1", 1);
    ASSERT_NO_THROW(Host->Start("Teacher", kMac, 1920, 1080, {}, {}));
    setenv("OMX_PORT_5000", "0", 1);
    unsetenv("OMX_DNSSD_REFUSE");
    close(busy);
    EXPECT_TRUE(Host->IsRunning());
    EXPECT_EQ(Host->StartProblems(),
              QStringList({QStringLiteral("RAOP service: port %1 not open").arg(QString::fromStdString(port)),
                           QStringLiteral("RAOP announcement refused"),
                           QStringLiteral("AirPlay announcement refused")}));
    Host->Shutdown();

    // A display that cannot start: kept as a problem, and nobody is admitted.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    ASSERT_NO_THROW(Host->Start("Teacher", kMac, 1920, 1080, {}, {}));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(Host->StartProblems().size(), 1);
    EXPECT_TRUE(Host->StartProblems()[0].startsWith(QStringLiteral("SDL: Could not initialize")));
    const uint8_t two[4] = {127, 0, 0, 2};
    EXPECT_EQ(Handlers().OnConnOpening(nullptr, two), 0);
    auto conn = Sender(2);
    Mirror(conn.get(), 1);
    EXPECT_EQ(Channels(), 0u);
    Host->Shutdown();

    // The announcement that cannot be made at all: nothing runs.
    setenv("OMX_DNSSD_LIBRARY", OMX_DNSSD_DOUBLE_INCOMPLETE, 1);
    EXPECT_THROW(Host->Start("Teacher", kMac, 1920, 1080, {}, {}), TMediaException);
    setenv("OMX_DNSSD_LIBRARY", OMX_DNSSD_DOUBLE, 1);
    EXPECT_FALSE(Host->IsRunning());
    StartPlain();
}

// A sender that mirrors again at once: its new session is set up (a new key on a new control
// connection) before its last session's connections have closed. The new key decrypts the
// new stream, and the last session's connections, closing after, leave the new one its tile.
TEST_F(Receiving, ASendersNewSessionOutlivesItsLastOnesClosingConnections) {
    StartPlain();
    const uint8_t iv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    const uint8_t first[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t second[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    // The clip as the sender encrypts it: one counter-mode keystream over its pictures.
    const auto encrypted = [](const uint8_t* key, const uint8_t* vector) {
        StreamCipher cipher;
        EXPECT_TRUE(InitStreamDecryptor(&cipher, key, vector));
        std::vector<std::vector<uint8_t>> frames = Frames;
        for (auto& f : frames)
            cipher.ctr.Process(f.data(), f.data(), f.size());
        return frames;
    };
    auto presented = [] {
        std::lock_guard guard(Shown.lock);
        const auto it = Shown.presented.find(QStringLiteral("127.0.0.2"));
        return it == Shown.presented.end() ? 0 : it->second;
    };

    auto lastControl = Sender(2), lastData = Sender(2);
    Handlers().OnMirrorKey(lastControl.get(), first, iv);
    Feed(lastData.get(), Record, encrypted(first, iv), 0, 5);
    ASSERT_TRUE(WaitUntil([&] { return presented() == 5; }, 20s)) << presented();

    auto control = Sender(2), data = Sender(2);
    Handlers().OnMirrorKey(control.get(), second, iv);
    Handlers().OnConnLost(lastData.get());
    Handlers().OnConnLost(lastControl.get());
    EXPECT_EQ(Channels(), 1u) << "the new session keeps the tile";
    Feed(data.get(), Record, encrypted(second, iv), 0, 10);
    EXPECT_TRUE(WaitUntil([&] { return presented() == 15; }, 20s)) << presented() << " pictures";

    // Its own connection's loss ends the session.
    Handlers().OnConnLost(data.get());
    EXPECT_EQ(Channels(), 0u);
}

TEST_F(Receiving, SixSendersTiledInAddressOrderTheSeventhRefused) {
    std::vector<QString> asked;
    std::mutex askedLock;
    StartPlain(
        [&](const QString& s) {
            std::lock_guard guard(askedLock);
            asked.push_back(s);
            return s != QStringLiteral("127.0.0.99");
        },
        [](const QString& s) {
            return s == QStringLiteral("127.0.0.3") ? QString() : QStringLiteral("学生 ") + s;
        });
    // An unknown address is refused by the host.
    const uint8_t stranger[4] = {127, 0, 0, 99};
    EXPECT_EQ(Handlers().OnConnOpening(nullptr, stranger), 0);

    std::vector<std::unique_ptr<AirplayConnection>> senders;
    for (int last : {10, 9, 2, 3, 4, 5}) { // 127.0.0.10 sorts before 127.0.0.2
        senders.push_back(Sender(last));
        Mirror(senders.back().get());
    }
    ASSERT_TRUE(WaitPresented(6));
    {
        std::lock_guard guard(Shown.lock);
        EXPECT_EQ(Shown.w, 1920);
        EXPECT_EQ(Shown.h, 1080);
        const QStringList order = {"127.0.0.10", "127.0.0.2", "127.0.0.3",
                                   "127.0.0.4",  "127.0.0.5", "127.0.0.9"};
        ASSERT_EQ(Shown.drawn.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            const SDL_Rect& r = Shown.drawn[size_t(i)].second;
            EXPECT_EQ(Shown.drawn[size_t(i)].first, order[i]);
            // 2 rows of 3 tiles of 640 x 540, each picture 640 x 480 centred in its tile.
            EXPECT_EQ(r.x, (i % 3) * 640) << i;
            EXPECT_EQ(r.y, (i / 3) * 540 + 30) << i;
            EXPECT_EQ(r.w, 640);
            EXPECT_EQ(r.h, 480);
            // The picture is in its tile; the bands above and below it stay black.
            EXPECT_GT(NonBlack(SDL_Rect{r.x, r.y + 40, r.w, r.h - 40}), 0.5) << i;
            EXPECT_EQ(Pixel(r.x + 320, (i / 3) * 540 + 10), 0u) << i;
            EXPECT_EQ(Pixel(r.x + 320, (i / 3) * 540 + 530), 0u) << i;
        }
        // Names in the tiles' top-left boxes: white text on black; none for an empty name.
        auto whiteIn = [&](int x0, int y0, int rows) {
            int white = 0;
            for (int y = y0; y < y0 + rows; ++y)
                for (int x = x0; x < x0 + 120; ++x)
                    white += Pixel(x, y) == 0xFFFFFF;
            return white;
        };
        EXPECT_GT(whiteIn(0, 0, 40), 50);   // 127.0.0.10
        EXPECT_EQ(whiteIn(1280, 0, 28), 0); // 127.0.0.3 has no name: the black band shows
    }
    EXPECT_TRUE(Host->IsWindowShown());

    // The seventh: refused without asking the host, and its pictures make no channel.
    const size_t askedBefore = asked.size();
    const uint8_t seventh[4] = {127, 0, 0, 8};
    EXPECT_EQ(Handlers().OnConnOpening(nullptr, seventh), 0);
    auto extra = Sender(8);
    Mirror(extra.get(), 2);
    EXPECT_EQ(Channels(), 6u);
    EXPECT_EQ(asked.size(), askedBefore);

    // A lost connection frees its tile; the zoomed sender's loss clears the zoom.
    {
        std::lock_guard guard(Receiver()->FLock);
        Receiver()->FZoomedChannel = Receiver()->FChannels.at(QStringLiteral("127.0.0.2")).get();
    }
    Handlers().OnConnLost(senders[2].get());
    {
        std::lock_guard guard(Receiver()->FLock);
        EXPECT_EQ(Receiver()->FChannels.count(QStringLiteral("127.0.0.2")), 0u);
        EXPECT_EQ(Receiver()->FZoomedChannel, nullptr);
    }
    Mirror(senders[0].get(), 10); // a new picture makes a pass
    ASSERT_TRUE(WaitPresented(5));
    // All gone: the window hides at the next pass.
    for (auto& s : senders)
        Handlers().OnConnLost(s.get());
    EXPECT_TRUE(WaitUntil([this] { return !Host->IsWindowShown(); }, 10s));
}

TEST_F(Receiving, ClicksZoomAndCloseThenTheHoldOffRefusesForThreeSeconds) {
    StartPlain();
    auto a = Sender(2), b = Sender(3);
    Mirror(a.get());
    Mirror(b.get());
    ASSERT_TRUE(WaitPresented(2));
    auto click = [](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    };
    auto zoomed = [] {
        std::lock_guard guard(Receiver()->FLock);
        return Receiver()->FZoomedChannel;
    };
    // Two tiles of 960 x 1080: a click in the second zooms it, the next returns to the grid.
    click(1400, 540);
    ASSERT_TRUE(WaitUntil([&] { return zoomed() != nullptr; }, 10s));
    {
        std::lock_guard guard(Receiver()->FLock);
        EXPECT_EQ(Receiver()->FZoomedChannel, Receiver()->FChannels.at(QStringLiteral("127.0.0.3")).get());
    }
    click(10, 500);
    ASSERT_TRUE(WaitUntil([&] { return zoomed() == nullptr; }, 10s));
    // Just outside the close area (and outside every picture): nothing is dropped. The zoom
    // after them shows they were handled.
    click(1920 - 60, 10);
    click(1900, 30);
    click(1400, 540);
    ASSERT_TRUE(WaitUntil([&] { return zoomed() != nullptr; }, 10s));
    EXPECT_EQ(Channels(), 2u);
    // In it: every sender goes, and for 3 s nobody comes back.
    const uint32_t before = timeGetTime();
    click(1920 - 59, 29);
    ASSERT_TRUE(WaitUntil([] { return Channels() == 0; }, 10s));
    const uint32_t closed = Host->Screen()->FLastCloseTime;
    EXPECT_LT(uint32_t(closed - before), 10000u);
    EXPECT_EQ(zoomed(), nullptr);
    {
        std::lock_guard guard(Receiver()->FLock);
        EXPECT_TRUE(Receiver()->FCodecConfigs.empty());
        EXPECT_TRUE(Receiver()->FStreamCiphers.empty());
    }
    const uint8_t two[4] = {127, 0, 0, 2};
    if (timeGetTime() - closed < 2500) {
        EXPECT_EQ(Handlers().OnConnOpening(nullptr, two), 0);
        Mirror(a.get(), 2);
        EXPECT_EQ(Channels(), 0u);
    }
    // The drop stamps the hold-off again once its connections are closed, which can come
    // after the channels are gone: wait from the latest stamp.
    EXPECT_TRUE(WaitUntil([] { return timeGetTime() - Host->Screen()->FLastCloseTime.load() >= 3000; }, 10s));
    EXPECT_EQ(Handlers().OnConnOpening(nullptr, two), 1);
    Mirror(a.get(), 2);
    EXPECT_EQ(Channels(), 1u);
}

TEST_F(Receiving, BadInputStaysInsideTheHandlers) {
    StartPlain();
    auto a = Sender(2);
    // A configuration the decoder refuses: caught, and the sender's later good one works.
    std::vector<uint8_t> junk = {1, 0x64, 0, 0x1f, 0xff, 0xe1, 0, 25, 0x67, 1, 2};
    EXPECT_NO_THROW(Handlers().OnMirrorCodec(a.get(), junk, PayloadKind::Config));
    EXPECT_EQ(Channels(), 1u);
    Mirror(a.get());
    ASSERT_TRUE(WaitPresented(1));
    // Pictures before any configuration: the decoder learns from the stream.
    auto b = Sender(3);
    std::vector<uint8_t> f = Frames[1];
    EXPECT_NO_THROW(Handlers().OnMirrorFrame(b.get(), f, PayloadKind::Avcc));
    EXPECT_EQ(Channels(), 2u);
    // A record whose address is neither IPv4 nor IPv6 has no key: nothing breaks for it.
    AirplayConnection odd;
    odd.FRemoteAddr = {1, 2, 3};
    std::vector<uint8_t> record = Record;
    EXPECT_NO_THROW(Handlers().OnMirrorCodec(&odd, record, PayloadKind::Config));
}

TEST_F(Receiving, ParameterSetsFromTheStreamDescription) {
    StartPlain();
    auto a = Sender(2);
    // "Z0IAH+KQFAe2AtwEBAaQeJEV" and "aM48gA==" decode to 18 and 4 bytes.
    Handlers().OnMirrorFmtp(a.get(),
                            "a=1; sprop-parameter-sets=Z0IAH+KQFAe2AtwEBAaQeJEV,aM48gA==; \"b=x y\"");
    Handlers().OnMirrorFmtp(a.get(), "sprop-parameter-sets=aM48gA==,aM48gA=="); // an existing record stays
    auto b = Sender(3);
    Handlers().OnMirrorFmtp(b.get(), "x=1; ab=c; mode=1");
    std::lock_guard guard(Receiver()->FLock);
    ASSERT_EQ(Receiver()->FCodecConfigs.size(), 1u);
    const auto& bytes = Receiver()->FCodecConfigs.at(QStringLiteral("127.0.0.2")).bytes;
    ASSERT_EQ(bytes.size(), 18u + 4u + 8u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x67}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()),
              (std::vector<uint8_t>{0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80}));
}

// The window is drawn piece by piece, straight into its pixels. A picture's scaler writes its
// rows in whole blocks, past the picture's right edge: the neighbour's picture there stays as
// it was drawn. The translucent close picture over a still picture looks the same after every
// new picture.
TEST_F(Receiving, APictureLeavesItsNeighbourAndTheCloseCornerAsTheyWere) {
    // The close picture comes from the program folder, which is the working folder here.
    const QString close = Dir->filePath(QStringLiteral("Close.png"));
    ASSERT_TRUE(QFile::exists(close) || QFile::copy(QStringLiteral(OMX_CLOSE_PICTURE), close));
    const QByteArray was = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(chdir(QFile::encodeName(Dir->path()).constData()), 0);
    // A 4:3 screen whose sides are no multiple of 16: one sender's picture is 1298 x 974 at
    // (1, 0), under the close corner; two senders get pictures of 650 x 486 side by side.
    Host->Start("Teacher", kMac, 1300, 975, {}, {});
    ASSERT_EQ(chdir(was.constData()), 0);
    ASSERT_TRUE(Receiver()->FDisplayUp) << Host->StartProblems().join(u'\n').toStdString();
    auto presented = [](const char* key) {
        std::lock_guard guard(Shown.lock);
        const auto it = Shown.presented.find(QString::fromLatin1(key));
        return it == Shown.presented.end() ? 0 : it->second;
    };
    auto corner = [] {
        std::lock_guard guard(Shown.lock);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 30; ++y)
            for (int x = 1240; x < 1300; ++x)
                pixels.push_back(Pixel(x, y));
        return pixels;
    };

    auto still = Sender(2);
    Feed(still.get(), StillRecord, StillFrames, 0, 1);
    ASSERT_TRUE(WaitUntil([&] { return presented("127.0.0.2") == 1; }, 20s));
    const std::vector<uint32_t> first = corner();
    {
        // Mid-grey under the close picture's translucent black: darker, not black.
        std::lock_guard guard(Shown.lock);
        EXPECT_EQ(Shown.drawn[0].second.x, 1);
        EXPECT_EQ(Shown.drawn[0].second.w, 1298);
        const uint32_t grey = Pixel(600, 500) & 0xFF, shaded = Pixel(1245, 3) & 0xFF;
        EXPECT_GT(grey, 100u);
        EXPECT_LT(shaded, grey * 3 / 4);
        EXPECT_GT(shaded, grey / 4);
    }
    Feed(still.get(), StillRecord, StillFrames, 1, 10);
    ASSERT_TRUE(WaitUntil([&] { return presented("127.0.0.2") == 10; }, 20s));
    EXPECT_EQ(corner(), first);
    Handlers().OnConnLost(still.get());

    // The moving picture on the left draws alone after both were drawn; the still one on the
    // right keeps its left columns.
    auto moving = Sender(4), steady = Sender(5);
    Feed(moving.get(), Record, Frames, 0, 1);
    Feed(steady.get(), StillRecord, StillFrames, 0, 10);
    ASSERT_TRUE(WaitUntil([&] { return presented("127.0.0.5") == 10 && presented("127.0.0.4") >= 1; }, 20s));
    Feed(moving.get(), Record, Frames, 1, 10);
    ASSERT_TRUE(WaitUntil([&] { return presented("127.0.0.4") == 10; }, 20s));
    std::lock_guard guard(Shown.lock);
    ASSERT_EQ(Shown.drawn.size(), 2u);
    const SDL_Rect left = Shown.drawn[0].second, right = Shown.drawn[1].second;
    EXPECT_EQ((std::vector<int>{left.x, left.w, right.x, right.w, right.h}),
              (std::vector<int>{0, 650, 650, 650, 486}));
    int changed = 0;
    for (int y = right.y; y < right.y + right.h; ++y)
        for (int x = right.x; x < right.x + 40; ++x)
            changed += Pixel(x, y) != Pixel(right.x + 300, y);
    EXPECT_EQ(changed, 0);
}
