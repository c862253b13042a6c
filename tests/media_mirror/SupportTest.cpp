// The receiver's support services: logger, digest check, text utilities, timed read, the
// property-list binding, the packet queue, the SDP parser and the per-sender helpers.
#include "PacketQueue.h"
#include "PlistDoc.h"
#include "PlistLib.h"
#include "RecvLogger.h"
#include "RecvSupport.h"
#include "SdpParser.h"
#include "SenderState.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives each support service directly, without a running receiver, and checks the edges of its
// contract: sizes, refused input, null and empty values. Most tests walk a table of cases and
// print the failing input. Captured and Capture collect what the logger passes on, DictWithString
// builds small binary lists that the PlistDoc tests read whole or damage one byte at a time, and
// Item is the numbered load that shows the queue's order. The PlistLib test changes an environment
// variable and must clear it before the real library can be loaded.
struct Captured {
    std::vector<std::pair<RecvLogLevel, std::string>> lines;
};
void Capture(Captured* into, RecvLogLevel level, const char* message) {
    into->lines.emplace_back(level, message);
}

} // namespace

TEST(RecvLogger, LevelsAndLength) {
    auto logger = RecvLoggerCreate();
    Captured got;
    // The callback keeps a reference to got, and the test takes it off again before it ends.
    RecvLoggerSetCallback(logger.get(),
                          [&got](RecvLogLevel level, const char* text) { Capture(&got, level, text); });
    // New loggers pass errors and warnings only.
    RecvLog(logger.get(), RecvLogLevel::Error, "error %d", 3);
    RecvLog(logger.get(), RecvLogLevel::Warning, "warning");
    RecvLog(logger.get(), RecvLogLevel::Info, "info");
    RecvLog(logger.get(), RecvLogLevel::Debug, "debug");
    // An assertion that ends the test here, because the next lines index the first two entries.
    ASSERT_EQ(got.lines.size(), 2u);
    EXPECT_EQ(got.lines[0], std::make_pair(RecvLogLevel::Error, std::string("error 3")));
    EXPECT_EQ(got.lines[1].first, RecvLogLevel::Warning);
    RecvLoggerSetLevel(logger.get(), RecvLogLevel::Debug);
    RecvLog(logger.get(), RecvLogLevel::Info, "info");
    RecvLog(logger.get(), RecvLogLevel::Debug, "debug");
    // At the Debug level both new messages pass, so the count goes from 2 to 4.
    EXPECT_EQ(got.lines.size(), 4u);
    // Long messages are cut to 4095 characters.
    const std::string longText(5000, 'x');
    RecvLog(logger.get(), RecvLogLevel::Error, "%s", longText.c_str());
    EXPECT_EQ(got.lines.back().second.size(), 4095u);
    // Without a callback, and with no logger at all, messages go to the category: no crash.
    RecvLoggerSetCallback(logger.get(), nullptr);
    RecvLog(logger.get(), RecvLogLevel::Error, "to the category");
    RecvLog(nullptr, RecvLogLevel::Debug, "%s", longText.c_str());
    // Four short messages and the long one make 5; the two sent after the callback was removed
    // added nothing.
    EXPECT_EQ(got.lines.size(), 5u);
}

TEST(RecvSupport, DigestCheck) {
    const std::string nonce = DigestNonceCreate();
    ASSERT_EQ(nonce.size(), 32u);
    // A second call must give another nonce, so one sender's answer does not fit the next
    // challenge.
    EXPECT_NE(nonce, DigestNonceCreate());
    const std::string uri = "rtsp://192.168.1.5/1234";
    // The expected answer comes from DigestResponse itself, so the table shows that DigestCheck
    // agrees with it, not that either matches a fixed digest.
    const std::string good = DigestResponse("iPad", "AppleTV", "pw", nonce, "ANNOUNCE", uri);
    struct Case {
        std::string header;
        bool ok;
    };
    // Each refused Digest header departs from the first one in a single point: the realm in
    // another letter case, no uri part, or an answer made with another password. Another scheme
    // and an empty header are refused too.
    const Case cases[] = {
        {"Digest username=\"iPad\", realm=\"AppleTV\", nonce=\"" + nonce + "\", uri=\"" + uri +
             "\", response=\"" + good + "\"",
         true},
        // Any order, no blanks, repeated parts (the later wins).
        {"Digest response=\"" + good + "\",uri=\"" + uri + "\",nonce=\"" + nonce +
             "\",realm=\"AppleTV\",username=\"x\",username=\"iPad\"",
         true},
        {"Digest username=\"iPad\", realm=\"appletv\", nonce=\"" + nonce + "\", uri=\"" + uri +
             "\", response=\"" + good + "\"",
         false},
        {"Digest username=\"iPad\", realm=\"AppleTV\", nonce=\"" + nonce + "\", response=\"" + good + "\"",
         false},
        {"Digest username=\"iPad\", realm=\"AppleTV\", nonce=\"" + nonce + "\", uri=\"" + uri +
             "\", response=\"" + DigestResponse("iPad", "AppleTV", "wrong", nonce, "ANNOUNCE", uri) + "\"",
         false},
        {"Basic aVBhZDpwdw==", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigestCheck("AppleTV", "pw", nonce, "ANNOUNCE", uri, c.header.c_str()), c.ok) << c.header;
    // A null header stands apart from the table because the table holds std::string values, which
    // cannot be null.
    EXPECT_FALSE(DigestCheck("AppleTV", "pw", nonce, "ANNOUNCE", uri, nullptr));
}

TEST(RecvSupport, TextUtilities) {
    const uint8_t mac[] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    char buffer[32];
    // Six bytes take 12 digits and a terminator, so 13 is both the smallest buffer that works and
    // the count returned. With 12 the call gives -1.
    EXPECT_EQ(HwAddrPlain(buffer, 13, mac, 6), 13);
    EXPECT_STREQ(buffer, "0A1B2C3D4E5F");
    EXPECT_EQ(HwAddrPlain(buffer, 12, mac, 6), -1);
    // Even an empty address needs one byte for the terminator, so a buffer of 0 is refused.
    EXPECT_EQ(HwAddrPlain(buffer, 0, mac, 0), -1);
    // 12 digits, 5 colons and the terminator make 18. The digits are lower case here and upper
    // case in the plain form.
    EXPECT_EQ(HwAddrColons(buffer, 18, mac, 6), 18);
    EXPECT_STREQ(buffer, "0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(HwAddrColons(buffer, 17, mac, 6), -1);
    // With no address bytes only the terminator is written, and it is counted: 1, not 0.
    EXPECT_EQ(HwAddrColons(buffer, 1, mac, 0), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(HexLower(mac, 6), "0a1b2c3d4e5f");

    // A writable array, because the splitter takes a pointer to a non-const char cursor. The
    // cursor moves on with each call, and once the last piece is handed out the next call gives
    // null.
    char text[] = "a,b";
    char* cursor = text;
    EXPECT_STREQ(StrSplitNext(&cursor, ","), "a");
    EXPECT_STREQ(StrSplitNext(&cursor, ","), "b");
    EXPECT_EQ(StrSplitNext(&cursor, ","), nullptr);
    char text2[] = "k=v; q=w";
    cursor = text2;
    EXPECT_STREQ(StrSplitNext(&cursor, "; "), "k=v");
    // Both characters of the separator are skipped, so the cursor stands on q and not on the
    // blank.
    EXPECT_STREQ(cursor, "q=w");
}

TEST(RecvSupport, SockReadTimed) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int size = 1 << 20;
    ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    std::vector<char> data(100000, 'z');
    // Writing happens on its own thread because a write may block until the other end reads. It
    // may also take only part of the data, hence the loop.
    std::thread writer([&] {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = write(pair[0], data.data() + sent, data.size() - sent);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    });
    std::vector<char> in(100000);
    size_t got = 0;
    while (got < in.size()) {
        // A call may return fewer bytes than asked for, so each read continues where the last one
        // ended.
        const int n = SockReadTimed(pair[1], in.data() + got, static_cast<int>(in.size() - got));
        ASSERT_GT(n, 0);
        // One call gives at most 32768 bytes. Three such reads make 98304, so the 100000 bytes
        // need at least four.
        EXPECT_LE(n, 32768);
        got += static_cast<size_t>(n);
    }
    writer.join();
    // A bad descriptor gives 0, the same answer as a timeout, not -1.
    EXPECT_EQ(SockReadTimed(-1, in.data(), 10), 0);
    // Nothing arrives: 0 after about a second; the peer closed: -1.
    EXPECT_EQ(SockReadTimed(pair[1], in.data(), 10), 0);
    // Closing the writing end turns the wait into an end of stream. The meanings differ from
    // read(): here 0 means nothing came and -1 means the peer has gone.
    close(pair[0]);
    EXPECT_EQ(SockReadTimed(pair[1], in.data(), 10), -1);
    close(pair[1]);
}

TEST(PlistLib, LoadsByTheNameSetting) {
    // A missing library is the receiver's "init plist failed"; a later hold tries again.
    setenv("OMX_PLIST_LIBRARY", "libomx-no-such-plist.so", 1);
    EXPECT_FALSE(PlistLib().Loaded());
    // A library without the entry points is refused as well.
    setenv("OMX_PLIST_LIBRARY", "libz.so.1", 1);
    const PlistLib refused;
    EXPECT_FALSE(refused.Loaded());
    // After a refusal the entry point is null, so callers have to ask Loaded() before they use the
    // table.
    EXPECT_EQ(refused.Api().plist_from_bin, nullptr);
    unsetenv("OMX_PLIST_LIBRARY");
    // With the variable cleared the default name applies, and the two failures before it must not
    // have stuck.
    ASSERT_TRUE(PlistLib().Loaded());
    // Two holds at once, and one that outlives the other.
    auto first = std::make_unique<PlistLib>();
    const PlistLib lib;
    ASSERT_TRUE(first->Loaded() && lib.Loaded());
    // Everything below runs through the remaining hold, so releasing the first must not unload the
    // library under it.
    first.reset();
    const PlistApi& api = lib.Api();

    // A round trip through the real library: XML in, binary out, binary in, value read.
    const char xml[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>width</key><integer>1920</integer><key>name</key><string>iPad</string></dict></plist>";
    plist_t root = nullptr;
    // The length leaves out the literal's terminating NUL.
    api.plist_from_xml(xml, sizeof xml - 1, &root);
    ASSERT_NE(root, nullptr);
    char* bin = nullptr;
    uint32_t binLength = 0;
    api.plist_to_bin(root, &bin, &binLength);
    // The first tree is freed before the binary is parsed, so the values read later can come only
    // from the binary form.
    api.plist_free(root);
    // The magic "bplist00" alone is 8 bytes, so a real list has to be longer.
    ASSERT_GT(binLength, 8u);
    plist_t again = nullptr;
    api.plist_from_bin(bin, binLength, &again);
    // The bytes are released before the new tree is read, so the tree must not depend on them.
    std::free(bin);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(api.plist_dict_get_size(again), 2u);
    uint64_t width = 0;
    api.plist_get_uint_val(api.plist_dict_get_item(again, "width"), &width);
    EXPECT_EQ(width, 1920u);
    char* name = nullptr;
    api.plist_get_string_val(api.plist_dict_get_item(again, "name"), &name);
    EXPECT_STREQ(name, "iPad");
    // The string is handed over to the caller, who frees it apart from the tree.
    std::free(name);
    api.plist_free(again);
}

namespace {

// A binary property list by hand: a dictionary holding "s" mapped to the given text (fewer
// than 15 characters) as an ASCII or a UTF-16 string object; the UTF-16 form keeps a NUL as a
// sender's list can.
std::string DictWithString(const std::string& text, bool utf16) {
    // For "abc" in ASCII the magic fills bytes 0 to 7, the objects 8 to 16, the offset table 17 to
    // 19 and the trailer 20 to 51: 52 bytes in all.
    std::string b = "bplist00";
    b += "\xD1\x01\x02";                                         // object 0 at 8: dictionary of one entry
    b += "\x51s";                                                // object 1 at 11: the key
    // The high half of the byte is the kind and the low half the length in characters, so "abc"
    // gives 0x53 or 0x63. A low half of 15 would mean that the length follows separately, hence
    // the limit on the text.
    b += static_cast<char>((utf16 ? 0x60 : 0x50) | text.size()); // object 2 at 13: the value
    for (const char c : text)
        b += utf16 ? std::string{'\0', c} : std::string{c};
    // The offset table starts where the objects end. At most 14 + 14 * 2 = 42 bytes come before
    // it, so one byte holds the offset.
    const char offsets = static_cast<char>(b.size());
    b += std::string("\x08\x0B\x0D", 3);
    b += std::string(6, '\0') + "\x01\x01"; // trailer: one-byte offsets and references
    // Three big-endian 8-byte numbers end the trailer: 3 objects, object 0 on top, and the offset
    // of the table.
    b += std::string(7, '\0') + "\x03" + std::string(8, '\0') + std::string(7, '\0') + offsets;
    return b;
}

} // namespace

TEST(PlistDoc, StringsAreReadWithTheirLength) {
    const PlistLib lib;
    ASSERT_TRUE(lib.Loaded());
    struct Case {
        std::string text;
        bool utf16;
        // No value means the string was refused, which keeps that apart from an empty string that
        // was read.
        std::optional<std::string> read;
    };
    const Case cases[] = {
        {"abc", false, "abc"},
        {"abc", true, "abc"},
        {"", false, ""},
        // A NUL inside is refused: no caller's C-string use may see less than was sent.
        {std::string("a\0b", 3), true, std::nullopt},
        {std::string("\0", 1), true, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string bin = DictWithString(c.text, c.utf16);
        const PlistNode root = PlistParseBin(lib, bin.data(), bin.size());
        // The list itself must parse even when its string will be refused; otherwise a missing
        // string would prove nothing.
        ASSERT_EQ(PlistType(lib, root.Get()), PlistNodeType::Dict)
            << ToHex(reinterpret_cast<const uint8_t*>(bin.data()), bin.size());
        EXPECT_EQ(PlistString(lib, PlistDictItem(lib, root.Get(), "s")), c.read)
            << ToHex(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    }
}

// The frame of a sender's binary list is checked before the library walks it: every width,
// count and offset the trailer gives must lie inside the bytes.
TEST(PlistDoc, BinaryFrameIsCheckedBeforeTheLibraryReadsIt) {
    const PlistLib lib;
    ASSERT_TRUE(lib.Loaded());
    const std::string good = DictWithString("abc", false);
    const size_t n = good.size();
    // The trailer is the last 32 bytes, so with n = 52 it starts at 20: the widths are at 26 and
    // 27, the count at 28 to 35, the top object ends at 43 and the table offset at 51. firstOffset
    // is the value of that last byte, 17, where the table begins.
    const size_t offsetWidth = n - 26, refWidth = n - 25, countLow = n - 17, countHigh = n - 24,
                 topLow = n - 9, tableLow = n - 1, firstOffset = static_cast<uint8_t>(good[n - 1]);
    struct Case {
        const char* what;
        size_t at;
        char value;
        bool fits;
    };
    // Several values sit just past a limit. Four one-byte offsets from 17 would run into the
    // trailer at 20, object 3 follows the last one, 2, and a table at 7 would overlap the 8-byte
    // magic.
    const Case cases[] = {
        {"as written", 0, 'b', true},
        {"no magic", 0, 'x', false},
        {"offset width 0", offsetWidth, 0, false},
        {"offset width 9", offsetWidth, 9, false},
        {"reference width 0", refWidth, 0, false},
        {"no objects", countLow, 0, false},
        {"more objects than offsets", countLow, 4, false},
        {"a count that wraps when multiplied", countHigh, '\x80', false},
        {"top object past the last", topLow, 3, false},
        {"offset table inside the header", tableLow, 7, false},
        {"offset table on the trailer", tableLow, static_cast<char>(n - 32), false},
        {"an object at the offset table", firstOffset, static_cast<char>(firstOffset), false},
        {"an object inside the header", firstOffset + 1, 2, false},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so changes do not add up. The first case writes the b
        // that is already there and leaves the list whole.
        std::string bin = good;
        bin[c.at] = c.value;
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(bin.data()), bin.size());
        EXPECT_EQ(BinaryPlistFrameFits(bytes), c.fits) << c.what;
        // What does not fit never reaches the library.
        if (!c.fits) {
            EXPECT_EQ(PlistParseBin(lib, bin.data(), bin.size()).Get(), nullptr) << c.what;
        }
    }
    // Every shorter prefix is refused, from no bytes up to one byte short, including those too
    // short to hold a trailer.
    for (size_t cut = 0; cut < n; ++cut) {
        const std::string head = good.substr(0, cut);
        EXPECT_FALSE(BinaryPlistFrameFits(std::span(reinterpret_cast<const uint8_t*>(head.data()), cut)))
            << cut;
    }
}

namespace {

struct Item {
    int value = 0;
};

} // namespace

TEST(PacketQueue, NonWaitingMode) {
    // Without waiting flags neither call blocks: Get on an empty queue returns null at once, and
    // Put goes on past the maximum.
    PacketQueue<Item> q(10);
    int emptyCalls = 0, fullCalls = 0;
    q.OnEmpty([&emptyCalls] { ++emptyCalls; });
    q.OnFull([&fullCalls] { ++fullCalls; });
    EXPECT_EQ(q.MaxCount(), 10);

    EXPECT_EQ(q.Get(), nullptr);
    EXPECT_EQ(emptyCalls, 1);
    q.Put(std::make_unique<Item>(Item{0}));
    // With a single item both ends are the same; the loop below adds ten more.
    EXPECT_EQ(q.First(), q.Last());
    for (int i = 1; i < 11; ++i)
        q.Put(std::make_unique<Item>(Item{i}));
    // The eleventh put is accepted; onFull is told once.
    EXPECT_EQ(q.Count(), 11);
    EXPECT_EQ(fullCalls, 1);
    // Items come out in the order they went in, and the one beyond the maximum is kept like the
    // rest.
    for (int i = 0; i < 11; ++i) {
        const std::unique_ptr<Item> item = q.Get();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->value, i);
    }
    EXPECT_TRUE(q.IsEmpty());
}

TEST(PacketQueue, OrderAcrossThreadsAndWaiting) {
    // Room for 4 against 2000 items means the producer cannot finish before the consumer starts
    // taking, so Put has to wait for Get.
    PacketQueue<Item> q(4, PacketQueue<Item>::kWaitOnGet | PacketQueue<Item>::kWaitOnPut);
    constexpr int kItems = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kItems; ++i)
            q.Put(std::make_unique<Item>(Item{i}));
    });
    for (int i = 0; i < kItems; ++i) {
        const std::unique_ptr<Item> item = q.Get();
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->value, i);
        // When Put waits, the maximum is a true limit, unlike the test above where 11 items sit in
        // a queue of 10.
        EXPECT_LE(q.Count(), 4);
    }
    producer.join();
    // A waiting get ends when aborted.
    std::thread waiter([&] { EXPECT_EQ(q.Get(), nullptr); });
    // The abort may come before the waiter has reached Get, so it has to hold for a call that
    // starts later as well as wake one already waiting.
    q.Abort(true, false);
    waiter.join();
}

TEST(SdpParser, Lines) {
    // A null pointer in a case means the parser must report that line as absent, not as empty
    // text.
    struct Case {
        std::string body;
        const char* connection;
        const char* rtpmap;
        const char* fmtp;
        const char* aesiv;
        const char* minLatency;
    };
    // The table keeps pointers into this string, so it has to outlive the cases and stay
    // unchanged.
    const std::string fmtp = "96 352 0 16 40 10 14 2 255 0 0 44100";
    const Case cases[] = {
        {"v=0\r\nc=IN IP4 10.0.0.2\r\na=rtpmap:96 AppleLossless\r\na=fmtp:" + fmtp + "\r\n",
         "IN IP4 10.0.0.2", "96 AppleLossless", fmtp.c_str(), nullptr, nullptr},
        {"v=0\nc=IN IP4 10.0.0.2\na=rtpmap:96 AppleLossless\na=fmtp:" + fmtp + "\n", "IN IP4 10.0.0.2",
         "96 AppleLossless", fmtp.c_str(), nullptr, nullptr},
        // The last line without LF is not parsed; later c= replaces; first rtpmap/fmtp win,
        // last aesiv wins; odd lines are ignored.
        {"c=one\nc=two\na=rtpmap:first\na=rtpmap:second\na=fmtp:f1\na=fmtp:f2\na=aesiv:iv1\na=aesiv:iv2\n"
         "a=novalue\nx=ignored\n=\nq\na=min-latency:11025",
         "two", "first", "f1", "iv2", nullptr},
        {"a=min-latency:3750\r\n", nullptr, nullptr, nullptr, nullptr, "3750"},
        {"", nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    // Compares by content and checks for null first, since a std::string must not be built from a
    // null pointer. Two nulls match; one null does not.
    auto same = [](const char* got, const char* want) {
        return (!got && !want) || (got && want && std::string(got) == want);
    };
    for (const Case& c : cases) {
        auto r = SdpParse(c.body.data(), static_cast<int>(c.body.size()));
        // Even an empty body gives a result; only its fields are null.
        ASSERT_TRUE(r);
        EXPECT_TRUE(same(SdpGetConnection(r.get()), c.connection)) << c.body;
        EXPECT_TRUE(same(SdpGetRtpmap(r.get()), c.rtpmap)) << c.body;
        EXPECT_TRUE(same(SdpGetFmtp(r.get()), c.fmtp)) << c.body;
        EXPECT_TRUE(same(SdpGetAesiv(r.get()), c.aesiv)) << c.body;
        EXPECT_TRUE(same(SdpGetMinLatency(r.get()), c.minLatency)) << c.body;
    }
}

TEST(SdpParser, ConnectionAddress) {
    // Exactly one blank is expected between the parts, so a doubled blank is refused, while text
    // after the address is cut off. A missing address, another network or address type, an empty
    // line and null all give no value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"IN IP4 10.0.0.2", "10.0.0.2"},
        {"IN IP6 fe80::1", "fe80::1"},
        {"IN IP4 10.0.0.2 trailing", "10.0.0.2"},
        {"IN IP4 ", std::nullopt},
        {"IN IP4", std::nullopt},
        {"IN  IP4 10.0.0.2", std::nullopt},
        {"OUT IP4 10.0.0.2", std::nullopt},
        {"IN IPX 10.0.0.2", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [line, address] : cases)
        EXPECT_EQ(SdpConnectionAddress(line), address) << (line ? line : "(null)");
}

TEST(SenderState, AddressTextParameterSetsAndDecryptor) {
    const uint8_t v4a[] = {192, 168, 1, 23}, v4b[] = {10, 0, 0, 5};
    uint8_t v6[16] = {};
    v6[15] = 1;
    EXPECT_EQ(SenderAddressToString(v4a, 4), QStringLiteral("192.168.1.23"));
    EXPECT_EQ(SenderAddressToString(v4b, 4), QStringLiteral("10.0.0.5"));
    // IPv6 is written in full, eight groups of four digits, with no run of zeros shortened.
    EXPECT_EQ(SenderAddressToString(v6, 16), QStringLiteral("0000:0000:0000:0000:0000:0000:0000:0001"));
    // Eight bytes are neither an IPv4 nor an IPv6 address, and the result is empty text.
    EXPECT_TRUE(SenderAddressToString(v6, 8).isEmpty());

    // Held whole: 128 bytes and more than 128 bytes alike.
    for (int size : {128, 300}) {
        std::vector<uint8_t> sets(static_cast<size_t>(size));
        // The values start over after 255, so in the set of 300 byte 256 is 0 again.
        for (int i = 0; i < size; ++i)
            sets[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        CodecConfigRecord record;
        StoreParameterSets(&record, sets.data(), size);
        // Comparing whole vectors checks the stored length as well as the content, so neither
        // padding nor a cut would pass.
        EXPECT_EQ(record.bytes, sets);
    }

    // The first decrypted bytes use a keystream block made fresh from the IV.
    const auto key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = FromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    StreamCipher cipher;
    ASSERT_TRUE(InitStreamDecryptor(&cipher, key.data(), iv.data()));
    auto data = FromHex("874d6191b620e3261bef6864990db6ce");
    // Input and output are the same buffer, so the decryption has to work in place.
    ASSERT_TRUE(cipher.ctr.Process(data.data(), data.data(), data.size()));
    EXPECT_EQ(ToHex(data), "6bc1bee22e409f96e93d7e117393172a");
}
