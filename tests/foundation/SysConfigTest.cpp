/*
 * Exercises the settings file from both ends: loading XML attributes into a TSysConfig, and saving
 * one back in a fixed shape. The fixture gives each test its own temporary folder and one path in
 * it; tests write bytes there, load them and compare the fields, or save an object and inspect the
 * bytes. A failed load gives no object and fills the error text. The last test covers the rule
 * that picks this machine's IPv4 address, which also fills in an empty roomIp.
 */
#include "TSysConfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

class SysConfigFile : public ::testing::Test {
protected:
    // Returns the path so that the call can stand inside LoadFromFile(). The QFile closes, and so
    // flushes, when it leaves scope, before the loader opens the same path.
    QString Write(const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A missing file and an empty one both read as an empty array.
    QByteArray Read() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Must stay declared before path, whose initializer calls dir.filePath(). The folder and its
    // contents go away with the fixture.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Sys.bin"));
};

// Every optional value here differs from what an absent attribute gives (micvol is 55, not 100),
// so a setting that was skipped on loading cannot pass unnoticed.
const QByteArray kFull = R"(<?xml version="1.0"?>
<omx3 title="T" roomIp="10.1.2.3" allowLocal="true" marginRight="-20" marginBottom="40" allowHide="true" allowAnnotation="false" screenshotStat="2" screenMode="1" mic="2" camera="3" micvol="55" capvol="66"/>
)";

// The attributes of kFull with one of them replaced or removed.
QByteArray FullWith(const QByteArray& name, const char* value) {
    // The name must occur in kFull. The leading space and the =" bind the search to a whole name,
    // so "mic" does not find "micvol".
    QByteArray text = kFull;
    const int at = text.indexOf(QByteArray(" " + name + "=\""));
    // Skips the space, the name, the equals sign and the opening quote. For mic that is 3 + 3 = 6
    // characters, which lands on the 2, and the search then finds the closing quote.
    const int end = text.indexOf('"', at + name.size() + 3);
    text.remove(at, end + 1 - at);
    // The value goes in unescaped, so a case that needs a quote or an ampersand has to spell the
    // XML entity itself. A null value leaves the attribute out.
    if (value) text.insert(at, QByteArray(" " + name + "=\"" + value + "\""));
    return text;
}

} // namespace

TEST_F(SysConfigFile, LoadsEverySetting) {
    QString error;
    auto config = TSysConfig::LoadFromFile(Write(kFull), &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->title, QStringLiteral("T"));
    EXPECT_EQ(config->roomIp, QStringLiteral("10.1.2.3"));
    EXPECT_TRUE(config->allowLocal);
    EXPECT_EQ(config->marginRight, -20);
    EXPECT_EQ(config->marginBottom, 40);
    EXPECT_TRUE(config->allowHide);
    EXPECT_FALSE(config->allowAnnotation);
    EXPECT_EQ(config->screenshotStat, 2);
    EXPECT_EQ(config->screenMode, 1);
    EXPECT_EQ(config->mic, 2);
    EXPECT_EQ(config->camera, 3);
    EXPECT_EQ(config->micvol, 55);
    EXPECT_EQ(config->capvol, 66);
    // The switches start as at every start, whatever the last run left.
    EXPECT_FALSE(config->airplay);
    EXPECT_TRUE(config->barrage);
    EXPECT_FALSE(config->allowApply);
}

TEST_F(SysConfigFile, AttributeTable) {
    struct Case {
        const char* name;
        const char* value; // nullptr: attribute removed
        bool loads;
        // Left empty in rows that must fail; calling an empty std::function would throw.
        std::function<bool(const TSysConfig&)> check;
    };
    // The integer rows sit on the edges of int: -2147483648 loads, while 2147483648 is one too
    // large and fails the load instead of wrapping.
    const Case cases[] = {
        // Read without a test: missing or malformed fails the load.
        {"title", nullptr, false, {}},
        {"roomIp", nullptr, false, {}},
        {"marginRight", nullptr, false, {}},
        {"marginBottom", nullptr, false, {}},
        {"marginRight", "", false, {}},
        {"marginRight", "12px", false, {}},
        {"marginBottom", "-", false, {}},
        {"marginBottom", "1-2", false, {}},
        {"marginRight", "2147483648", false, {}},
        {"marginRight", "-2147483648", true, [](const TSysConfig& c) { return c.marginRight == INT_MIN; }},
        {"title", "", true, [](const TSysConfig& c) { return c.title.isEmpty(); }},
        {"title", "a&amp;b&quot;&lt;", true,
         [](const TSysConfig& c) { return c.title == QStringLiteral("a&b\"<"); }},
        // Booleans: exactly "true" is true, anything else or nothing is false.
        {"allowLocal", nullptr, true, [](const TSysConfig& c) { return !c.allowLocal; }},
        {"allowLocal", "TRUE", true, [](const TSysConfig& c) { return !c.allowLocal; }},
        {"allowLocal", "1", true, [](const TSysConfig& c) { return !c.allowLocal; }},
        {"allowHide", "", true, [](const TSysConfig& c) { return !c.allowHide; }},
        {"allowHide", nullptr, true, [](const TSysConfig& c) { return !c.allowHide; }},
        // Optional attributes fall back to their defaults.
        {"allowAnnotation", nullptr, true, [](const TSysConfig& c) { return c.allowAnnotation; }},
        {"allowAnnotation", "True", true, [](const TSysConfig& c) { return !c.allowAnnotation; }},
        {"screenshotStat", nullptr, true, [](const TSysConfig& c) { return c.screenshotStat == 3; }},
        {"screenMode", nullptr, true, [](const TSysConfig& c) { return c.screenMode == 0; }},
        {"mic", nullptr, true, [](const TSysConfig& c) { return c.mic == 0; }},
        {"camera", nullptr, true, [](const TSysConfig& c) { return c.camera == 0; }},
        {"micvol", nullptr, true, [](const TSysConfig& c) { return c.micvol == 100; }},
        {"capvol", nullptr, true, [](const TSysConfig& c) { return c.capvol == 100; }},
        // ... but present and malformed, they fail like the others.
        {"screenshotStat", "x", false, {}},
        {"micvol", "", false, {}},
        {"camera", "9999999999", false, {}},
    };
    for (const Case& c : cases) {
        const QByteArray text = FullWith(c.name, c.value);
        QString error;
        auto config = TSysConfig::LoadFromFile(Write(text), &error);
        const std::string label = std::string(c.name) + "=" + (c.value ? c.value : "<absent>");
        // Has to be an ASSERT: if a row meant to fail did load, going on would call its empty
        // check.
        ASSERT_EQ(bool(config), c.loads) << label << " " << error.toStdString();
        // A failed load must name the attribute at fault in its error text.
        if (config)
            EXPECT_TRUE(c.check(*config)) << label;
        else
            EXPECT_TRUE(error.contains(QLatin1String(c.name))) << label << ": " << error.toStdString();
    }
}

TEST_F(SysConfigFile, EmptyRoomIpTakesTheLocalAddress) {
    // Present but empty differs from absent: without the attribute the load fails, while an empty
    // value is replaced by the machine's address. The error pointer may be left out.
    auto config = TSysConfig::LoadFromFile(Write(FullWith("roomIp", "")));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->roomIp, GetLocalIpv4());
    EXPECT_FALSE(config->roomIp.isEmpty());
}

TEST_F(SysConfigFile, DocumentShapes) {
    struct Case {
        const char* what;
        QByteArray bytes;
        bool loads;
    };
    // The small documents carry just the four required attributes, so each row turns on its shape
    // alone. The binary row passes its length because its first byte is zero and would otherwise
    // end the string.
    const Case cases[] = {
        {"root of another name", R"(<settings title="" roomIp="x" marginRight="1" marginBottom="2"/>)", true},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         R"(<omx3 title="" roomIp="x" marginRight="1" marginBottom="2"/>)",
         true},
        {"children and text ignored",
         R"(<omx3 title="" roomIp="x" marginRight="1" marginBottom="2"><a b="c"/>t</omx3>)", true},
        {"empty file", "", false},
        {"no root element", "<?xml version=\"1.0\"?>\n", false},
        {"not XML", "title=x roomIp=y", false},
        {"torn in the tag", kFull.left(kFull.size() / 2), false},
        {"torn before the end tag", R"(<omx3 title="" roomIp="x" marginRight="1" marginBottom="2">)", false},
        {"trailing garbage", kFull + "<omx3/>", false},
        {"binary", QByteArray("\x00\x01\x02\xff", 4), false},
    };
    for (const Case& c : cases) {
        QString error;
        auto config = TSysConfig::LoadFromFile(Write(c.bytes), &error);
        EXPECT_EQ(bool(config), c.loads) << c.what << ": " << error.toStdString();
        if (!c.loads) {
            EXPECT_FALSE(error.isEmpty()) << c.what;
        }
    }
}

TEST_F(SysConfigFile, MissingFileIsAnError) {
    QString error;
    // Nothing was written in this test, so path names a file that does not exist, and the error
    // must mention it.
    EXPECT_FALSE(TSysConfig::LoadFromFile(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Sys.bin")));
}

TEST_F(SysConfigFile, SavesThePlainObjectInTheFixedShape) {
    // A default-constructed object does not hold the defaults used on loading: allowLocal is true
    // here but false when its attribute is absent, and micvol is 0 here but 100 there.
    TSysConfig config;
    QString error;
    ASSERT_TRUE(config.SaveToFile(path, &error)) << error.toStdString();
    EXPECT_EQ(Read().toStdString(), std::string(R"(<?xml version="1.0"?>
<omx3 title="" roomIp="" allowLocal="true" marginRight="0" marginBottom="0" allowHide="false" screenshotStat="0" screenMode="0" mic="0" camera="0" micvol="0" capvol="0"/>
)"));
}

TEST_F(SysConfigFile, RoundTripKeepsEveryStoredSettingButAnnotation) {
    TSysConfig config;
    // XML parsers turn a raw newline or tab in an attribute into a space, so these two come back
    // only if the writer stores them as character references. The quotes, ampersand and angle
    // brackets need escaping too.
    config.title = QStringLiteral("课堂 \"1\" <&> '\n'\ttab");
    // An incomplete address must survive as it is; roomIp is not checked for being a full IPv4
    // address.
    config.roomIp = QStringLiteral("192.168.");
    config.allowLocal = false;
    config.marginRight = -7;
    config.marginBottom = INT_MAX;
    config.allowHide = true;
    config.allowAnnotation = false;
    config.screenshotStat = 1;
    config.screenMode = 4;
    config.mic = 5;
    config.camera = 6;
    config.micvol = 7;
    config.capvol = 8;
    // Set against its starting value to show that it is not stored: the loaded object has it true
    // again.
    config.barrage = false;
    ASSERT_TRUE(config.SaveToFile(path));
    EXPECT_FALSE(Read().contains("allowAnnotation"));

    auto loaded = TSysConfig::LoadFromFile(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->title, config.title);
    EXPECT_EQ(loaded->roomIp, config.roomIp);
    EXPECT_FALSE(loaded->allowLocal);
    EXPECT_EQ(loaded->marginRight, -7);
    EXPECT_EQ(loaded->marginBottom, INT_MAX);
    EXPECT_TRUE(loaded->allowHide);
    EXPECT_TRUE(loaded->allowAnnotation); // never written, so it takes its default
    EXPECT_EQ(loaded->screenshotStat, 1);
    EXPECT_EQ(loaded->screenMode, 4);
    EXPECT_EQ(loaded->mic, 5);
    EXPECT_EQ(loaded->camera, 6);
    EXPECT_EQ(loaded->micvol, 7);
    EXPECT_EQ(loaded->capvol, 8);
    EXPECT_TRUE(loaded->barrage);
}

// A parser independent of Qt reads the file, so an escaping mistake that the project's own reader
// would mirror still shows. It needs python3 at the given path, and its output has to be UTF-8 for
// the title to match.
TEST_F(SysConfigFile, ASecondReaderSeesTheAttributesInOrder) {
    TSysConfig config;
    config.title = QStringLiteral("课堂 & <1>");
    config.marginRight = -3;
    ASSERT_TRUE(config.SaveToFile(path));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                 "r = E.parse(sys.argv[1]).getroot()\n"
                                 "print(r.tag); print(','.join(r.attrib)); print(r.get('title')); "
                                 "print(r.get('marginRight'))"),
                  path});
    // False when the process could not start as well as after 30 seconds.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(
        QString::fromUtf8(python.readAllStandardOutput()),
        QStringLiteral("omx3\ntitle,roomIp,allowLocal,marginRight,marginBottom,allowHide,screenshotStat,"
                       "screenMode,mic,camera,micvol,capvol\n课堂 & <1>\n-3\n"));
}

TEST_F(SysConfigFile, SaveReplacesWholeAndLeavesNoTemporaryFile) {
    // Longer than the file that replaces it, so writing over the start without truncating would
    // leave a tail of x and break the load below.
    Write(QByteArray(10000, 'x'));
    TSysConfig config;
    ASSERT_TRUE(config.SaveToFile(path));
    EXPECT_TRUE(TSysConfig::LoadFromFile(path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Sys.bin")});
}

TEST_F(SysConfigFile, SaveIntoAFolderThatCannotBeWrittenFails) {
    // An ordinary file takes the place of the folder, so the save fails whatever the user's
    // permissions, and that file must stay as it was.
    Write("not a folder");
    QString error;
    EXPECT_FALSE(TSysConfig().SaveToFile(path + QStringLiteral("/Sys.bin"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Read(), QByteArray("not a folder"));
}

TEST(LocalIpv4, AddressRule) {
    using A = TAdapterInfo;
    const QString none = QStringLiteral("0.0.0.0");
    struct Case {
        const char* what;
        std::vector<TAdapterInfo> adapters;
        const char* expected;
    };
    const Case cases[] = {
        {"no adapters", {}, "0.0.0.0"},
        {"no gateway",
         {{"eth0", A::Ethernet, "", {"10.0.0.5"}}, {"eth1", A::Ethernet, none, {"10.0.1.5"}}},
         "0.0.0.0"},
        {"loopback and other kinds never",
         {{"lo", A::Other, "127.0.0.1", {"127.0.0.1"}}, {"tun0", A::Other, "10.8.0.1", {"10.8.0.2"}}},
         "0.0.0.0"},
        {"wireless like ethernet", {{"wlan0", A::Wireless, "192.168.1.1", {"192.168.1.7"}}}, "192.168.1.7"},
        {"first address 0.0.0.0, second real",
         {{"eth0", A::Ethernet, "10.0.0.1", {none, "10.0.0.9"}}},
         "10.0.0.9"},
        {"all addresses 0.0.0.0 go on to the next adapter",
         {{"eth0", A::Ethernet, "10.0.0.1", {none}}, {"eth1", A::Ethernet, "10.1.0.1", {"10.1.0.3"}}},
         "10.1.0.3"},
        {"first qualifying adapter wins",
         {{"eth0", A::Ethernet, "", {"10.0.0.2"}},
          {"eth1", A::Ethernet, "10.1.0.1", {"10.1.0.3"}},
          {"wlan0", A::Wireless, "10.2.0.1", {"10.2.0.3"}}},
         "10.1.0.3"},
        {"gateway that is no address", {{"eth0", A::Ethernet, "gateway", {"10.0.0.2"}}}, "0.0.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLocalIpv4(c.adapters), QLatin1String(c.expected)) << c.what;

    // This machine: always a dotted address, never empty.
    QStringList parts = GetLocalIpv4().split(u'.');
    // An empty string would split into one part, so four parts also rule that out. A machine
    // without a network passes with 0.0.0.0.
    EXPECT_EQ(parts.size(), 4);
}
