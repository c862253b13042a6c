// The mirroring window on a real X server: borderless at the layout's place, found by class
// and caption through the session's addressable windows while it shows, hidden once the last
// sender has gone. xwininfo reads the X server's side.
#include "AirplayService.h"
#include "AvClock.h"
#include "MirrorReceiver.h"
#include "PrivateSession.h"
#include "ReceiverHandlers.h"
#include "SharedNames.h"
#include "VideoScreen.h"
#include "Waits.h"
#include "ipc/Messaging.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

using namespace std::chrono_literals;
using namespace omx::platform;

namespace {

const uint8_t kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

// The X server's view of the window named "Tolvane": its absolute place, size and map state.
QString XWindowInfo() {
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Tolvane")});
    if (!p.waitForFinished(10000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

int Field(const QString& info, const char* name) {
    const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
    const auto m = re.match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST(MirrorWindow, BorderlessAtItsPlaceFoundWhileShownHiddenWhenEmpty) {
    TestCoreApp();
    UsePrivateSession();
    // Another SDL user of the process keeps video, as a live unit's window would: the X11
    // libraries SDL loads stay loaded when the receiver gives its share back, so what they
    // keep until exit is still theirs at the leak check.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    QTemporaryDir dir;
    setenv("OMX_DNSSD_RECORD", QFile::encodeName(dir.filePath(QStringLiteral("dnssd.log"))).constData(), 1);
    // Grab a clip of 4:3 pictures.
    const std::string mp4 = dir.filePath(QStringLiteral("clip.mp4")).toStdString();
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 4 "
                           "-c:v libx264 -bf 0 -pix_fmt yuv420p " +
                           mp4)
                              .c_str()),
              0);
    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, mp4.c_str(), nullptr, nullptr), 0);
    AvInputContextPtr input(in);
    avformat_find_stream_info(in, nullptr);
    std::vector<uint8_t> record(in->streams[0]->codecpar->extradata,
                                in->streams[0]->codecpar->extradata +
                                    in->streams[0]->codecpar->extradata_size);
    std::vector<std::vector<uint8_t>> frames;
    AvPacketPtr packet = MakeAvPacket();
    while (av_read_frame(in, packet.get()) == 0) {
        frames.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
    }

    // A receiver for a 1200 x 700 area on a larger screen: three 4:3 senders make one row of
    // three tiles of 400 x 700, a canvas of 1200 x 700 at the origin; two make 1200 x 700 too.
    MirrorReceiver receiver;
    ASSERT_NO_THROW(receiver.Start("Teacher", kMac, 1200, 700, {}, {}));
    ASSERT_TRUE(receiver.Screen()->FDisplayUp) << receiver.StartProblems().join(u';').toStdString();
    EXPECT_EQ(FindWindow(MirrorDisplayWindow.Class(), MirrorDisplayWindow.Title()), 0u); // no picture yet

    std::vector<std::unique_ptr<AirplayConnection>> senders;
    for (int last : {2, 3, 4}) {
        auto c = std::make_unique<AirplayConnection>();
        c->FRemoteAddr = {127, 0, 0, uint8_t(last)};
        std::vector<uint8_t> r = record;
        receiver.Handlers()->OnMirrorCodec(c.get(), r, PayloadKind::Config);
        for (auto f : frames)
            receiver.Handlers()->OnMirrorFrame(c.get(), f, PayloadKind::Avcc);
        senders.push_back(std::move(c));
    }
    WindowHandle window = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            window = FindWindow(QStringLiteral("SDL_app"), QStringLiteral("Tolvane"));
            return window != 0 && IsWindowVisible(window);
        },
        20s));
    QRect rect;
    ASSERT_TRUE(WaitUntil([&] { return GetWindowRect(window, &rect) && rect.width() == 1200; }, 20s));
    EXPECT_EQ(rect, QRect(0, 0, 1200, 700));
    QString info;
    ASSERT_TRUE(WaitUntil(
        [&] {
            info = XWindowInfo();
            return info.contains(QStringLiteral("IsViewable")) && Field(info, "Width") == 1200;
        },
        20s))
        << info.toStdString();
    EXPECT_EQ(Field(info, "Absolute upper-left X"), 0) << info.toStdString();
    EXPECT_EQ(Field(info, "Absolute upper-left Y"), 0) << info.toStdString();
    EXPECT_EQ(Field(info, "Height"), 700) << info.toStdString();
    EXPECT_EQ(Field(info, "Border width"), 0) << info.toStdString();

    for (auto& s : senders)
        receiver.Handlers()->OnConnLost(s.get());
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(window); }, 20s));
    EXPECT_TRUE(WaitUntil([] { return !XWindowInfo().contains(QStringLiteral("IsViewable")); }, 20s));
    // Hidden, not gone: the window is still there to show again.
    EXPECT_NE(FindWindow(MirrorDisplayWindow.Class(), MirrorDisplayWindow.Title()), 0u);
    receiver.Shutdown();
}
