// The announcement through a recording stand-in of the dns_sd library: instance names, types,
// ports and TXT bytes against bytes built apart in Python; the create errors; a refusal; and
// the real library with no bus to reach.
#include "MirrorCrypto.h"
#include "RecvSupport.h"
#include "ServiceAnnouncer.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const uint8_t kMac[] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

// A receiver's identity, as each run makes one.
const ReceiverIdentity& Identity() {
    // Made at the first call and kept for the whole process, so the key a test expects and the key
    // it announces come from the same pair.
    static const std::shared_ptr<ReceiverIdentity> identity = MakeReceiverIdentity();
    return *identity;
}

// Splits one recorded line at its tabs. Empty fields in the middle are kept, so later fields hold
// their index, but an empty one at the end is dropped.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        out.push_back(field);
    return out;
}

// The TXT records as the tables give them, built by Python from the key and address alone.
std::vector<std::string> ExpectedTxt(const std::string& pk) {
    // The key goes into the script as a quoted Python string, which works because it is plain hex.
    // Each item becomes a length byte and then key=value: "ch" with "2" gives 04 63 68 3d 32,
    // printed as 0463683d32. The three printed lines are the RAOP record without a password, the
    // RAOP record with one, and the AirPlay record, in that order.
    const std::string code =
        "pk=\"" + pk +
        "\"\n"
        "def txt(items): return b\"\".join(bytes([len(k)+1+len(v)])+(k+\"=\"+v).encode() for k,v in "
        "items).hex()\n"
        "def raop(pw): return [(\"txtvers\",\"1\"),(\"ch\",\"2\"),(\"cn\",\"0,1,3\"),(\"et\",\"0,3,5\"),"
        "(\"sv\",\"false\"),(\"da\",\"true\"),(\"sr\",\"44100\"),(\"ss\",\"16\"),(\"pw\",pw),(\"vn\",\"3\"),"
        "(\"tp\",\"UDP\"),(\"md\",\"0,1,2\"),(\"vs\",\"220.68\"),(\"sm\",\"false\"),(\"ek\",\"1\"),(\"sf\","
        "\"0x4\"),"
        "(\"am\",\"Shairport,1\"),(\"pk\",pk)]\n"
        "mac=\":\".join(\"%02x\"%b for b in bytes([0x0A,0x1B,0x2C,0x3D,0x4E,0x5F]))\n"
        "air=[(\"rmodel\",\"Android1,0\"),(\"srcvers\",\"220.68\"),(\"deviceid\",mac),"
        "(\"features\",\"0x5A7FFFF7,0x1E\"),(\"model\",\"AppleTV3,2\"),(\"flags\",\"0x4\"),(\"pk\",pk),"
        "(\"pi\",\"b08f5a79-db29-4384-b456-a4784d9e6055\"),(\"vv\",\"2\")]\n"
        "print(txt(raop(\"false\")));print(txt(raop(\"true\")));print(txt(air))\n";
    QTemporaryDir dir;
    const std::string script = dir.filePath(QStringLiteral("txt.py")).toStdString();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(script) << code;
    std::vector<std::string> out;
    if (FILE* pipe = popen(("/usr/bin/python3 " + script).c_str(), "r")) {
        // A line longer than 4095 characters would be split into two entries, and a failed start
        // gives none. The check for exactly three entries in the test catches both.
        std::array<char, 4096> line{};
        while (fgets(line.data(), line.size(), pipe)) {
            std::string s = line.data();
            if (!s.empty() && s.back() == '\n') s.pop_back();
            out.push_back(s);
        }
        pclose(pipe);
    }
    return out;
}

struct Captured {
    std::vector<std::pair<RecvLogLevel, std::string>> lines;
};
// The text is copied into a string, so an entry does not depend on the logger's buffer after the
// call.
void Capture(Captured* into, RecvLogLevel level, const char* message) {
    into->lines.emplace_back(level, message);
}

class Announcer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FRecord = FDir.filePath(QStringLiteral("dnssd.log")).toStdString();
        setenv("OMX_DNSSD_LIBRARY", OMX_DNSSD_DOUBLE, 1);
        setenv("OMX_DNSSD_RECORD", FRecord.c_str(), 1);
        unsetenv("OMX_DNSSD_REFUSE");
        // The fixture owns the logger and announcers are handed a bare pointer to it. They are
        // locals of the test bodies, so they end before the logger does.
        FLogger = RecvLoggerCreate();
        RecvLoggerSetCallback(FLogger.get(),
                              [this](RecvLogLevel level, const char* text) { Capture(&FLog, level, text); });
    }
    void TearDown() override {
        unsetenv("OMX_DNSSD_LIBRARY");
        unsetenv("OMX_DNSSD_RECORD");
        unsetenv("OMX_DNSSD_REFUSE");
    }
    // Reads the record from its start at each call, so the result covers the whole test so far. A
    // record that does not exist gives no lines, the same as an empty one.
    std::vector<std::vector<std::string>> Lines() {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(FRecord);
        std::string line;
        while (std::getline(in, line))
            out.push_back(Fields(line));
        return out;
    }

    QTemporaryDir FDir;
    std::string FRecord;
    std::unique_ptr<RecvLogger> FLogger;
    Captured FLog;
};

} // namespace

TEST_F(Announcer, RegistersBothServicesAsTheTablesSay) {
    // Starts at a value other than 0, so the check below proves that a successful create writes
    // the code.
    int error = -1;
    auto a = AnnouncerCreate(FLogger.get(), Identity(), &error);
    ASSERT_TRUE(a);
    EXPECT_EQ(error, 0);
    const std::string pk = HexLower(Identity().publicKey, 32);
    const auto expected = ExpectedTxt(pk);
    ASSERT_EQ(expected.size(), 3u);

    // The two calls report success differently: RAOP returns 1, AirPlay returns 0.
    EXPECT_EQ(AnnouncerRegisterRaop(a.get(), "Teacher", 5000, kMac, 6, nullptr), 1);
    EXPECT_EQ(AnnouncerRegisterAirplay(a.get(), "Teacher", 7000, kMac, 6), 0);
    AnnouncerUnregisterRaop(a.get());
    // Registering again after the release must work on the same announcer, and the password must
    // show in the TXT record.
    EXPECT_EQ(AnnouncerRegisterRaop(a.get(), "Teacher", 5000, kMac, 6, "secret"), 1);
    AnnouncerUnregisterRaop(a.get());
    AnnouncerUnregisterAirplay(a.get());
    AnnouncerUnregisterAirplay(a.get()); // absent: nothing

    const auto lines = Lines();
    // Three registrations and three releases; the second AirPlay release adds no line.
    ASSERT_EQ(lines.size(), 6u);
    using Row = std::vector<std::string>;
    // The RAOP instance name is the address in upper-case hex, "@" and the given name, while
    // AirPlay uses the given name alone. Field 7 holds the port and field 8 the TXT bytes in hex.
    EXPECT_EQ(lines[0], (Row{"register", "0", "0", "0A1B2C3D4E5F@Teacher", "_raop._tcp", "(null)", "(null)",
                             "5000", expected[0], "nocallback", "ok"}));
    EXPECT_EQ(lines[1], (Row{"register", "0", "0", "Teacher", "_airplay._tcp", "(null)", "(null)", "7000",
                             expected[2], "nocallback", "ok"}));
    EXPECT_EQ(lines[2], (Row{"deallocate", "0A1B2C3D4E5F@Teacher"}));
    EXPECT_EQ(lines[3][8], expected[1]); // "pw" = "true" with a password
    EXPECT_EQ(lines[4], (Row{"deallocate", "0A1B2C3D4E5F@Teacher"}));
    EXPECT_EQ(lines[5], (Row{"deallocate", "Teacher"}));
}

TEST_F(Announcer, NamesAndAddressesThatDoNotFit) {
    auto a = AnnouncerCreate(FLogger.get(), Identity(), nullptr);
    ASSERT_TRUE(a);
    const uint8_t seven[] = {1, 2, 3, 4, 5, 6, 7};
    // AirPlay turns down a seven-byte address with -1; the other calls here pass six.
    EXPECT_EQ(AnnouncerRegisterAirplay(a.get(), "Teacher", 7000, seven, 7), -1);
    // The limit is on the whole instance name: 12 hex digits, "@" and 243 letters make 256, one
    // more than fits. The call with 242 letters below makes exactly 255 and succeeds.
    EXPECT_EQ(AnnouncerRegisterRaop(a.get(), std::string(243, 'n').c_str(), 5000, kMac, 6, nullptr), -2);
    // 128 bytes would need 256 hex digits, too long even before the name is added. The result is
    // the address error -1, not the name error -2.
    std::vector<uint8_t> huge(128, 0xAB);
    EXPECT_EQ(AnnouncerRegisterRaop(a.get(), "T", 5000, huge.data(), 128, nullptr), -1);
    // Must come before the registration that succeeds, to show that the refused calls never
    // reached the library.
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(AnnouncerRegisterRaop(a.get(), std::string(242, 'n').c_str(), 5000, kMac, 6, nullptr), 1);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][3].size(), 255u);
}

TEST_F(Announcer, EveryRunAnnouncesItsOwnIdentity) {
    std::vector<std::string> keys;
    // Declared outside the loop so that the last pair is still there for the signature check at
    // the end.
    std::shared_ptr<ReceiverIdentity> identity;
    for (int i = 0; i < 2; ++i) {
        identity = MakeReceiverIdentity();
        ASSERT_TRUE(identity);
        auto a = AnnouncerCreate(FLogger.get(), *identity, nullptr);
        ASSERT_TRUE(a);
        keys.push_back(HexLower(identity->publicKey, 32));
        AnnouncerRegisterAirplay(a.get(), "T", 7000, kMac, 6);
    }
    EXPECT_NE(keys[0], keys[1]);
    // Two "pk" values announced, each the key of its start.
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u); // register, deallocate (the announcer's end), twice
    // The key is already hex text and the TXT field is hex of that text, so it is encoded a second
    // time for the search: a key beginning "0a" appears as 3061.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(lines[static_cast<size_t>(2 * i)][8].find(
                      QByteArray::fromStdString("pk=" + keys[static_cast<size_t>(i)]).toHex().toStdString()),
                  std::string::npos);
    // The pair signs and verifies.
    uint8_t sig[64];
    // The size includes the closing zero, 12 bytes in all. Signing and verifying must use the same
    // length.
    const uint8_t message[] = "pair-verify";
    ASSERT_TRUE(Ed25519Sign(sig, message, sizeof message, identity->publicKey, identity->secretKey));
    EXPECT_TRUE(Ed25519Verify(sig, message, sizeof message, identity->publicKey));
}

TEST_F(Announcer, CreateErrors) {
    struct Case {
        const char* library;
        int error;
    };
    // The first name cannot be loaded at all; the second library loads but lacks a needed
    // function. Each has its own code.
    const Case cases[] = {{"libomx-no-such-dnssd.so", kAnnouncerNoLibrary},
                          {OMX_DNSSD_DOUBLE_INCOMPLETE, kAnnouncerNoEntryPoint}};
    for (const Case& c : cases) {
        // This relies on the variable being read at every create, since it changes between passes.
        setenv("OMX_DNSSD_LIBRARY", c.library, 1);
        // Reset in each pass to the value of a successful create, so a code from the pass before
        // cannot satisfy the check.
        int error = 0;
        EXPECT_FALSE(AnnouncerCreate(FLogger.get(), Identity(), &error));
        EXPECT_EQ(error, c.error) << c.library;
    }
}

TEST_F(Announcer, RefusedRegistrationIsLoggedAndReturned) {
    setenv("OMX_DNSSD_REFUSE", "1", 1);
    auto a = AnnouncerCreate(FLogger.get(), Identity(), nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(AnnouncerRegisterRaop(a.get(), "Teacher", 5000, kMac, 6, nullptr), kAnnouncerRefused);
    EXPECT_EQ(AnnouncerRegisterAirplay(a.get(), "Teacher", 7000, kMac, 6), kAnnouncerRefused);
    // A refused registration leaves no handle behind, so neither the release below nor the
    // announcer's end has anything to free.
    EXPECT_EQ(a->FRaop, nullptr);
    AnnouncerUnregisterRaop(a.get());
    // Ends the announcer before the record is read, so a release made by its end would be counted
    // too.
    a.reset();
    const auto lines = Lines();
    EXPECT_EQ(lines.size(), 2u); // two refused registrations, no release
    // One log entry for each refusal, and the first names the instance that was turned down.
    ASSERT_EQ(FLog.lines.size(), 2u);
    EXPECT_EQ(FLog.lines[0].first, RecvLogLevel::Error);
    EXPECT_NE(FLog.lines[0].second.find("0A1B2C3D4E5F@Teacher"), std::string::npos);
}

// The real library with the system bus pointed nowhere (CTest sets DBUS_SYSTEM_BUS_ADDRESS
// too): nothing reaches the machine's announcer, and the refusal is seen.
TEST_F(Announcer, RealLibraryWithoutABus) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/omx-no-bus", 1);
    unsetenv("OMX_DNSSD_LIBRARY");
    int error = -1;
    auto a = AnnouncerCreate(FLogger.get(), Identity(), &error);
    // Creating succeeds without a bus, because loading the library needs no connection; the
    // failure comes only with the registration.
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(AnnouncerRegisterAirplay(a.get(), "Teacher", 7000, kMac, 6), kAnnouncerRefused);
    ASSERT_FALSE(FLog.lines.empty());
    EXPECT_EQ(FLog.lines.back().first, RecvLogLevel::Error);
}
