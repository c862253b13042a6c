// Utils: program folder, clock, file sizes, GUIDs, fitting, image extensions, file versions,
// adapter choice and the compiled-in pictures.
#include "Utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used in the failure messages, where the size, the bound and the result are printed together.
std::string ToString(const QSize& s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}
std::string ToString(const TRect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) +
           ", " + std::to_string(r.Bottom) + ")";
}

} // namespace

TEST(Utils, AppDirIsTheExecutableFolderWithSeparator) {
    int argc = 1;
    // A made-up program path. On Linux Qt finds the executable through /proc/self/exe, so this
    // text should not show up in the result.
    char arg0[] = "/x/y";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    const QString dir = GetAppDir();
    EXPECT_TRUE(dir.endsWith(u'/'));
    // Canonical paths drop the closing separator and resolve links, so only the folder itself is
    // compared.
    EXPECT_EQ(QDir(dir).canonicalPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    EXPECT_FALSE(dir.contains(u"/./"));
}

TEST(Utils, GuidTextsAreUpperCaseAndFresh) {
    // Groups of 8, 4, 4, 4 and 12 capital hex digits, anchored at both ends, so braces or small
    // letters fail.
    static const QRegularExpression shape(
        u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_qs);
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString g = NewGuidString();
        EXPECT_TRUE(shape.match(g).hasMatch()) << g.toStdString();
        seen.insert(g);
    }
    // A set drops duplicates, so 100 entries after 100 calls means no text came twice.
    EXPECT_EQ(seen.size(), 100);
}

TEST(Utils, FileSizes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(u"empty"_qs);
    // The temporary QFile is destroyed at the end of the statement, which closes it and leaves a
    // file of zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(FileSizeOf(empty), 0);
    // -1 stands for a size that can't be found out, which keeps it apart from the 0 of an existing
    // empty file.
    EXPECT_EQ(FileSizeOf(dir.filePath(u"missing"_qs)), -1);
    EXPECT_EQ(FileSizeOf(empty + u"/below"_qs), -1) << "a path through a file cannot be examined";
    EXPECT_EQ(FileSizeOf(QString()), -1);
    // The status is all that is asked: a folder and a file nobody may read have sizes too.
    EXPECT_GE(FileSizeOf(dir.path()), 0);
    const QString locked = dir.filePath(u"locked"_qs);
    {
        // The inner block destroys the QFile, which flushes its buffer; without that the five
        // bytes might not be on disk when the size is asked.
        QFile f(locked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("12345");
    }
    // Mode 0 forbids opening the file, but reading its status only needs access to the folder, so
    // the size is still found.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    EXPECT_EQ(FileSizeOf(locked), 5);

    // A sparse file past 4 GiB: the size must not be cut to 32 bits.
    const QString big = dir.filePath(u"big"_qs);
    const int fd = ::open(QFile::encodeName(big).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // 5 GiB plus 7 is 5368709127 bytes. Cut to 32 bits it would read 1073741831, a believable but
    // wrong size, which is why the value is not a round one.
    const off_t size = (off_t(5) << 30) + 7;
    // Growing a file this way writes no data, so the test doesn't need 5 GiB of disk space.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    EXPECT_EQ(FileSizeOf(big), qint64(size));
}

TEST(Utils, TickClockStartsAtWallTimeAndRunsWithIt) {
    const qint64 wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const qint64 a = GetTickMs();
    // The two clocks are read one after the other, so they are only expected to agree within two
    // seconds.
    EXPECT_NEAR(double(a), double(wall), 2000.0);
    // Past 2038 in seconds: the count must be wider than 32 bits.
    qint64 seconds = 0;
    // Starts outside the valid range, so the check below fails if the call leaves it unwritten.
    qint32 micro = -1;
    GetTimeOfDay(&seconds, &micro);
    EXPECT_GE(micro, 0);
    EXPECT_LT(micro, 1000000);
    // Both outputs are optional; leaving both out must not crash.
    GetTimeOfDay(nullptr, nullptr);
    // sleep_for waits at least the time given, so 100 is a firm lower bound, while the upper one
    // has to be generous.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const qint64 b = GetTickMs();
    EXPECT_GE(b - a, 100);
    // Milliseconds, not a finer unit; the bound leaves a busy machine seconds of delay.
    EXPECT_LT(b - a, 10000);
}

TEST(Utils, FitSize) {
    struct Case {
        QSize size, bound, want;
    };
    // The ratio is kept and the tighter side decides, growing as well as shrinking: 100x50 in
    // 400x400 becomes 400x200. The other side is cut: 768 * 1920 / 1366 = 1079.47 gives 1079, and
    // 3 * 300 / 1000 = 0.9 gives 0, so a very flat picture can lose its height.
    const Case cases[] = {
        {{1920, 1080}, {1280, 720}, {1280, 720}},
        {{1000, 500}, {400, 400}, {400, 200}},
        {{500, 1000}, {400, 400}, {200, 400}},
        {{100, 50}, {400, 400}, {400, 200}},
        {{1366, 768}, {1920, 1080}, {1920, 1079}},
        {{1000, 3}, {300, 1}, {300, 0}},
        // Empty sizes and bounds come back unchanged instead of dividing by zero.
        {{0, 0}, {400, 400}, {0, 0}},
        {{0, 100}, {400, 400}, {0, 100}},
        {{100, 0}, {400, 400}, {100, 0}},
        {{100, 50}, {0, 400}, {100, 50}},
        {{100, 50}, {400, 0}, {100, 50}},
        {{-5, 50}, {400, 400}, {-5, 50}},
    };
    for (const Case& c : cases) {
        // FitSize changes its argument in place, so it works on a copy and the original stays
        // available for the message.
        QSize s = c.size;
        FitSize(s, c.bound);
        EXPECT_EQ(s, c.want) << ToString(c.size) << " into " << ToString(c.bound) << " gave " << ToString(s);
    }
}

TEST(Utils, FitRect) {
    struct Case {
        TRect rect, bound, want;
    };
    // The fitted size is centred in the bound: 1000x500 becomes 400x200 and the spare 200 is
    // halved, giving top 100 and bottom 300. For 3x2 in 10x10 the height 6.67 is cut to 6, so the
    // top is (10 - 6) / 2 = 2. An offset bound shifts the result, and with an empty rectangle or
    // bound the old position stays too.
    const Case cases[] = {
        {{0, 0, 1000, 500}, {0, 0, 400, 400}, {0, 100, 400, 300}},
        {{0, 0, 300, 600}, {10, 20, 410, 420}, {110, 20, 310, 420}},
        {{0, 0, 3, 2}, {0, 0, 10, 10}, {0, 2, 10, 8}},
        // Only the size counts, not the old position.
        {{500, 500, 1500, 1000}, {0, 0, 400, 400}, {0, 100, 400, 300}},
        {{0, 0, 0, 0}, {0, 0, 400, 400}, {0, 0, 0, 0}},
        {{5, 5, 5, 50}, {0, 0, 400, 400}, {5, 5, 5, 50}},
        {{0, 0, 100, 50}, {10, 10, 10, 400}, {0, 0, 100, 50}},
        {{0, 0, 100, 50}, {10, 10, 400, 10}, {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        TRect r = c.rect;
        FitRect(r, c.bound);
        EXPECT_EQ(r, c.want) << ToString(c.rect) << " into " << ToString(c.bound) << " gave " << ToString(r);
    }
}

TEST(Utils, ImageExtensions) {
    // The match is exact: the dot belongs to the extension, capitals are refused and a trailing
    // space is not trimmed.
    const std::pair<const char16_t*, bool> cases[] = {
        {u".jpg", true},  {u".jpeg", true}, {u".png", true}, {u".bmp", true},   {u".PNG", false},
        {u".gif", false}, {u"jpg", false},  {u"", false},    {u".jpg ", false},
    };
    for (const auto& [ext, want] : cases)
        EXPECT_EQ(IsImageExt(QString::fromUtf16(ext)), want) << QString::fromUtf16(ext).toStdString();
}

TEST(Utils, OsVersionTakesTheNewerBranch) {
    // Only a lower bound is checked, so any larger number passes as well.
    EXPECT_GE(GetOsVersion(), 8.1f);
}

TEST(Utils, FileVersionOfOurExecutables) {
    // The old content shows whether the call really replaces the text.
    QString v = u"stale"_qs;
    // Without a living QCoreApplication the file path is empty, and the one in the folder test is
    // gone when that test ends. /proc/self/exe then names the running program.
    ASSERT_TRUE(GetFileVersionStr(QCoreApplication::applicationFilePath().isEmpty()
                                      ? QFile::decodeName("/proc/self/exe")
                                      : QCoreApplication::applicationFilePath(),
                                  v));
    // The version read from the file, the one the program gives for itself and the one set by the
    // build must all agree.
    EXPECT_EQ(v, OwnFileVersion());
    EXPECT_EQ(v, QStringLiteral(OMX_TEST_FILE_VERSION));

    QTemporaryDir dir;
    const QString text = dir.filePath(u"notes.txt"_qs);
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The section name and a version as plain text must not be enough; the file has to be a real
    // executable.
    f.write(".omx_version 9.9.9.9\n");
    f.close();
    const QString missing = dir.filePath(u"none"_qs);
    // A library without our section: an ELF file, but no version.
    const QString foreign = u"/bin/true"_qs;
    for (const QString& path : {text, missing, foreign, QString()}) {
        // Reset on each pass, because a failed call must also clear the old text and not just
        // return false.
        v = u"stale"_qs;
        EXPECT_FALSE(GetFileVersionStr(path, v)) << path.toStdString();
        EXPECT_TRUE(v.isEmpty());
    }
}

TEST(Utils, LocalMacChoice) {
    auto mac = [](unsigned char last) -> QByteArray {
        // The length is given because the bytes contain zeros, which would otherwise end the text
        // after the first one. Five fixed bytes and the last one make the six of a hardware
        // address.
        return QByteArray("\x02\x00\x00\x00\x00", 5) + char(last);
    };
    const quint32 ip = 0xC0A80105; // 192.168.1.5
    using A = NetAdapter;
    struct Case {
        const char* what;
        std::vector<NetAdapter> adapters;
        int want; // last byte of the chosen address, or -1 for none
    };
    // An adapter qualifies when it is wired or wireless, has a six-byte hardware address and its
    // first IPv4 address is not 0. The list {0, ip} therefore fails although its second address is
    // real, and eth1 with last byte 3 is taken.
    const Case cases[] = {
        {"wired disconnected, wireless connected",
         {{u"eth0"_qs, A::Ethernet, mac(1), {0}}, {u"wlan0"_qs, A::Wireless, mac(2), {ip}}},
         2},
        {"two qualifying: the first",
         {{u"eth0"_qs, A::Ethernet, mac(1), {ip}}, {u"eth1"_qs, A::Ethernet, mac(2), {ip}}},
         1},
        {"loopback and tunnels never",
         {{u"lo"_qs, A::Other, mac(9), {0x7F000001}}, {u"tun0"_qs, A::Other, mac(8), {ip}}},
         -1},
        {"only the first address counts",
         {{u"eth0"_qs, A::Ethernet, mac(1), {0, ip}}, {u"eth1"_qs, A::Ethernet, mac(3), {ip}}},
         3},
        {"no IPv4 address", {{u"eth0"_qs, A::Ethernet, mac(1), {}}}, -1},
        {"hardware address not 6 bytes",
         {{u"ib0"_qs, A::Ethernet, QByteArray(20, 'x'), {ip}}, {u"eth0"_qs, A::Ethernet, mac(4), {ip}}},
         4},
        {"empty list", {}, -1},
    };
    for (const Case& c : cases) {
        // Filled with a pattern none of the test addresses contains, so a write on failure would
        // be noticed.
        unsigned char out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        const bool found = PickLocalMac(c.adapters, out);
        if (c.want < 0) {
            EXPECT_FALSE(found) << c.what;
            for (unsigned char b : out)
                EXPECT_EQ(b, 0xAA) << c.what << ": the buffer must keep its contents";
        } else {
            EXPECT_TRUE(found) << c.what;
            // The first and last bytes are enough to show which adapter was copied and that the
            // copy is not shifted.
            EXPECT_EQ(out[0], 0x02) << c.what;
            EXPECT_EQ(out[5], c.want) << c.what;
        }
    }
}

TEST(Utils, LocalMacOfThisMachineMatchesItsAdapters) {
    const std::vector<NetAdapter> adapters = ListNetAdapters();
    // Loopback is listed and never a candidate.
    for (const NetAdapter& a : adapters) {
        if (a.Name == u"lo") {
            EXPECT_EQ(a.Type, NetAdapter::Other);
        }
    }
    // Both buffers start with the same bytes, so the comparison also holds on a machine without a
    // qualifying adapter, where neither is written.
    unsigned char expected[6] = {1, 2, 3, 4, 5, 6};
    const bool any = PickLocalMac(adapters, expected);
    unsigned char got[6] = {1, 2, 3, 4, 5, 6};
    GetLocalMac(got);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(got), 6), QByteArray(reinterpret_cast<char*>(expected), 6));
    if (any) {
        // The chosen address is the one the kernel shows for some interface.
        bool seen = false;
        for (const NetAdapter& a : adapters) {
            // The kernel gives the address as hex pairs with colons and a line end; both are
            // removed before the text is turned into bytes.
            QFile f(u"/sys/class/net/"_qs + a.Name + u"/address"_qs);
            // An interface may have no readable entry here, for instance because it has gone since
            // the listing, and is passed over.
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = f.readAll().trimmed();
            // replace() changes the array it is called on, so it works on a copy of the constant
            // text.
            if (QByteArray::fromHex(QByteArray(text).replace(':', "")) ==
                QByteArray(reinterpret_cast<char*>(got), 6))
                seen = true;
        }
        EXPECT_TRUE(seen);
    }
}

TEST(Pictures, ScaleSets) {
    // Each set starts at its own scale and serves up to the next one: 124 still uses _10 and 125
    // already uses _15. Below 100 the smallest set is used, and from 300 on the largest.
    const std::pair<int, const char*> cases[] = {
        {0, "_10"},   {100, "_10"}, {124, "_10"}, {125, "_15"}, {150, "_15"}, {199, "_15"},
        {200, "_20"}, {250, "_20"}, {299, "_20"}, {300, "_30"}, {450, "_30"},
    };
    for (const auto& [scale, suffix] : cases)
        EXPECT_EQ(PictureScaleSuffix(scale), QString::fromLatin1(suffix)) << scale;
}

TEST(Pictures, SetsLoadAtTheirScale) {
    constexpr PictureSet close("CLOSE_{}_NORMAL");
    // The side is 42 times the factor of the set, not of the scale: 125 gets the _15 picture with
    // 42 * 1.5 = 63 pixels, the same as 150.
    const std::pair<int, int> cases[] = {{100, 42}, {125, 63}, {150, 63}, {200, 84}, {300, 126}};
    for (const auto& [scale, side] : cases) {
        QImage img;
        LoadBitmapFromResource(img, close.At(scale));
        EXPECT_EQ(img.size(), QSize(side, side)) << scale;
        EXPECT_TRUE(img.hasAlphaChannel());
    }
    // The braces in the pattern are replaced by the digits of the set alone; the underscores
    // around them are part of the pattern.
    EXPECT_EQ(close.At(150).Text(), "CLOSE_15_NORMAL");
}

TEST(Pictures, SingleNamesLoad) {
    QImage img;
    // A name without a scale mark is passed directly, so there is one picture for it whatever the
    // monitor's scale.
    LoadBitmapFromResource(img, "FILETYPE_PDF");
    EXPECT_EQ(img.size(), QSize(100, 100));
    // The picture is drawn, not empty: its centre is opaque.
    EXPECT_EQ(qAlpha(img.pixel(50, 50)), 255);
}
