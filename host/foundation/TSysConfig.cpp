/*
 * Loads the host's settings from the attributes of one XML element, writes them back, and holds
 * the one configuration in use. A load parses the whole document first, then takes required
 * attributes, then optional ones with fallbacks, and hands out an object only if every step
 * succeeded. When the room address is empty it is detected: network adapters are matched by name
 * with gateways from the kernel's routing table, and the first suitable one supplies it. Failures
 * come back as a text through an error pointer that may be null.
 */
#include "TSysConfig.h"

#include "SmallFile.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <map>

Q_LOGGING_CATEGORY(lcSysConfig, "omx.host.sysconfig")

namespace {

// Owns the object that the plain pointer SysConfig refers to. Built on first use, so it does not
// depend on the order in which static objects are initialised.
std::unique_ptr<TSysConfig>& OwnedSysConfig() {
    static std::unique_ptr<TSysConfig> owned;
    return owned;
}

void SetError(QString* error, const QString& text) {
    if (error) *error = text;
}

// The attributes of the root element, in a form that reports which one failed and why.
class TRootAttributes {
public:
    explicit TRootAttributes(const QXmlStreamAttributes& attributes) : FAttributes(attributes) {}

    bool Has(QStringView name) const { return FAttributes.hasAttribute(name.toString()); }

    // Present or not: the six leading settings are read without a test.
    bool Text(QStringView name, QString* value, QString* error) const {
        if (!Has(name)) return Missing(name, error);
        *value = FAttributes.value(name.toString()).toString();
        return true;
    }
    bool Int(QStringView name, qint32* value, QString* error) const {
        // On a missing attribute or a bad number the target keeps its value and the error names
        // the attribute. Base 10 only: "0x10" is refused.
        if (!Has(name)) return Missing(name, error);
        const QStringView text = FAttributes.value(name.toString());
        bool ok = false;
        const int number = text.toInt(&ok, 10);
        if (!ok) {
            SetError(error, QStringLiteral("属性“%1”的值“%2”不是有效的整数").arg(name, text));
            return false;
        }
        *value = number;
        return true;
    }
    // Exactly "true" is true; every other text and a missing attribute are false.
    bool Bool(QStringView name) const { return FAttributes.value(name.toString()) == u"true"; }

private:
    static bool Missing(QStringView name, QString* error) {
        SetError(error, QStringLiteral("缺少属性“%1”").arg(name));
        return false;
    }
    QXmlStreamAttributes FAttributes;
};

// The file holds one element with a dozen short attributes, a few hundred bytes; the bound
// keeps anything else that stands in its place from costing the start any time.
constexpr qint64 kMaxSysBinBytes = 16 * 1024;

// Reads the whole document so that a torn or trailing-garbage file fails instead of loading
// a half; returns the root element's attributes.
bool ReadRoot(const QString& path, QXmlStreamAttributes* root, QString* error) {
    // The attributes reach the caller as soon as the root tag is read, before the rest is known to
    // be well formed, so they count only when the result is true.
    QByteArray bytes;
    QString why;
    if (!ReadSmallFile(path, kMaxSysBinBytes, &bytes, &why)) {
        SetError(error, QStringLiteral("无法打开“%1”：%2").arg(QDir::toNativeSeparators(path), why));
        return false;
    }
    QXmlStreamReader xml(bytes);
    bool seenRoot = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // The file never carries one, and entities declared there could expand far past the bound.
        if (token == QXmlStreamReader::DTD) {
            SetError(error,
                     QStringLiteral("“%1”含有文档类型声明，不予读取").arg(QDir::toNativeSeparators(path)));
            return false;
        }
        // Only the first start tag matters, whatever its name; nested elements are parsed but
        // otherwise ignored.
        if (token == QXmlStreamReader::StartElement && !seenRoot) {
            *root = xml.attributes();
            seenRoot = true;
        }
    }
    // The loop also ends on a parse error, since atEnd() is then true; only this test tells a
    // broken document from a finished one.
    if (xml.hasError()) {
        SetError(error, QStringLiteral("“%1”不是有效的XML（第%2行第%3列：%4）")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(xml.lineNumber())
                            .arg(xml.columnNumber())
                            .arg(xml.errorString()));
        return false;
    }
    if (!seenRoot) {
        SetError(error, QStringLiteral("“%1”没有根元素").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

} // namespace

void SetSysConfig(std::unique_ptr<TSysConfig> config) {
    // The pointer moves to the new object before the assignment below destroys the old one, so it
    // never refers to a freed configuration. Pointers taken from it earlier do dangle after this
    // call. Null clears both.
    SysConfig = config.get();
    OwnedSysConfig() = std::move(config);
}

std::unique_ptr<TSysConfig> TSysConfig::LoadFromFile(const QString& path, QString* error) {
    QXmlStreamAttributes attributes;
    if (!ReadRoot(path, &attributes, error)) return nullptr;
    const TRootAttributes root(attributes);

    // Filled step by step; each failing return below destroys it, so a caller never sees a partly
    // loaded configuration.
    auto config = std::make_unique<TSysConfig>();
    QString reason;
    // The test stops at the first failure, so the reason names that attribute. An attribute that
    // is present but empty passes here; for roomIp it asks for detection further down.
    if (!root.Text(u"title", &config->title, &reason) || !root.Text(u"roomIp", &config->roomIp, &reason)) {
        SetError(error, QStringLiteral("“%1”：%2").arg(QDir::toNativeSeparators(path), reason));
        return nullptr;
    }
    config->allowLocal = root.Bool(u"allowLocal");
    if (!root.Int(u"marginRight", &config->marginRight, &reason) ||
        !root.Int(u"marginBottom", &config->marginBottom, &reason)) {
        SetError(error, QStringLiteral("“%1”：%2").arg(QDir::toNativeSeparators(path), reason));
        return nullptr;
    }
    config->allowHide = root.Bool(u"allowHide");

    // Unlike the other switches, this one is on when the attribute is missing; when present, it
    // still needs exactly "true".
    config->allowAnnotation = root.Has(u"allowAnnotation") ? root.Bool(u"allowAnnotation") : true;
    struct Optional {
        const char16_t* name;
        qint32 fallback;
        qint32* field;
    };
    // A local stands in because the table below holds plain qint32 pointers, while the
    // configuration's own field is accessed through load(); it is copied over after the loop.
    qint32 screenshotStat = 3;
    const Optional optional[] = {
        {u"screenshotStat", 3, &screenshotStat},
        {u"screenMode", 0, &config->screenMode},
        {u"mic", 0, &config->mic},
        {u"camera", 0, &config->camera},
        {u"micvol", 100, &config->micvol},
        {u"capvol", 100, &config->capvol},
    };
    for (const Optional& o : optional) {
        *o.field = o.fallback;
        // Optional means the attribute may be absent, not malformed: without micvol the volume is
        // 100, but micvol="loud" fails the whole load.
        if (root.Has(o.name) && !root.Int(o.name, o.field, &reason)) {
            SetError(error, QStringLiteral("“%1”：%2").arg(QDir::toNativeSeparators(path), reason));
            return nullptr;
        }
    }
    config->screenshotStat = screenshotStat;

    // Detection can itself come back with the all-zero address when no adapter qualifies; the load
    // succeeds all the same.
    if (config->roomIp.isEmpty()) {
        config->roomIp = GetLocalIpv4();
        DebugLogFmt("自动获取IP: %s\n", config->roomIp);
    }
    // These three are neither read from the file nor written by SaveToFile, so every load starts
    // them at these values.
    config->airplay = false;
    config->barrage = true;
    config->allowApply = false;
    return config;
}

bool TSysConfig::SaveToFile(const QString& path, QString* error) const {
    // QSaveFile collects the output in a temporary file and replaces the target only on commit, so
    // a failed save leaves the previous file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        SetError(error,
                 QStringLiteral("无法写入“%1”：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    // Declaration with the version only, as the file has always carried it; the text is UTF-8.
    file.write("<?xml version=\"1.0\"?>\n");
    QXmlStreamWriter xml(&file);
    const auto boolText = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // The attribute names below must match those LoadFromFile looks up. It does not check the
    // element's own name.
    xml.writeEmptyElement(QStringLiteral("omx3"));
    xml.writeAttribute(QStringLiteral("title"), title);
    xml.writeAttribute(QStringLiteral("roomIp"), roomIp);
    xml.writeAttribute(QStringLiteral("allowLocal"), boolText(allowLocal));
    xml.writeAttribute(QStringLiteral("marginRight"), QString::number(marginRight));
    xml.writeAttribute(QStringLiteral("marginBottom"), QString::number(marginBottom));
    xml.writeAttribute(QStringLiteral("allowHide"), boolText(allowHide));
    xml.writeAttribute(QStringLiteral("screenshotStat"), QString::number(screenshotStat.load()));
    xml.writeAttribute(QStringLiteral("screenMode"), QString::number(screenMode));
    xml.writeAttribute(QStringLiteral("mic"), QString::number(mic));
    xml.writeAttribute(QStringLiteral("camera"), QString::number(camera));
    xml.writeAttribute(QStringLiteral("micvol"), QString::number(micvol));
    xml.writeAttribute(QStringLiteral("capvol"), QString::number(capvol));
    xml.writeEndDocument(); // ends the line too
    // Commit is skipped after a writer error, and the destructor then discards the temporary file.
    if (xml.hasError() || !file.commit()) {
        SetError(error,
                 QStringLiteral("无法写入“%1”：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    return true;
}

// Takes adapters in the order given, with no preference for wired over wireless. One without a
// usable address is passed over and the search goes on; the all-zero address means nothing was
// found.
QString ChooseLocalIpv4(const std::vector<TAdapterInfo>& adapters) {
    const QString none = QStringLiteral("0.0.0.0");
    for (const TAdapterInfo& adapter : adapters) {
        if (adapter.kind != TAdapterInfo::Ethernet && adapter.kind != TAdapterInfo::Wireless) continue;
        in_addr gateway{};
        // An adapter with no known gateway has an empty text here, which fails to parse, so it is
        // skipped just like one whose gateway is zero.
        if (inet_pton(AF_INET, adapter.gateway.toLatin1().constData(), &gateway) != 1 || gateway.s_addr == 0)
            continue;
        for (const QString& address : adapter.ipv4)
            if (!address.isEmpty() && address != none) return address;
    }
    return none;
}

namespace {

// Interface name -> first gateway, from the kernel's routing table.
std::map<QString, QString> ReadGateways() {
    std::map<QString, QString> gateways;
    QFile routes(QStringLiteral("/proc/net/route"));
    // An unreadable table gives an empty map; no adapter then has a gateway, and GetLocalIpv4 ends
    // with the all-zero address.
    if (!routes.open(QIODevice::ReadOnly | QIODevice::Text)) return gateways;
    routes.readLine(); // header
    while (!routes.atEnd()) {
        // simplified() turns the tabs and padding into single spaces. Field 0 is the interface,
        // field 1 the destination and field 2 the gateway in hexadecimal.
        const QList<QByteArray> fields = routes.readLine().simplified().split(' ');
        if (fields.size() < 3) continue;
        bool ok = false;
        const quint32 gateway = fields[2].toUInt(&ok, 16); // network byte order, as printed
        // A zero gateway marks a directly attached network, which says nothing about a way out.
        if (!ok || gateway == 0) continue;
        const QString name = QString::fromLocal8Bit(fields[0]);
        // An interface can have several routes; the first with a gateway stays.
        if (gateways.count(name)) continue;
        in_addr address{};
        // No byte swap: the parsed number already has the layout s_addr expects.
        address.s_addr = gateway;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        gateways[name] = QString::fromLatin1(text);
    }
    return gateways;
}

} // namespace

QString GetLocalIpv4() {
    const std::map<QString, QString> gateways = ReadGateways();
    std::vector<TAdapterInfo> adapters;
    for (const NetAdapter& net : ListNetAdapters()) {
        TAdapterInfo adapter;
        adapter.name = net.Name;
        adapter.kind = net.Type == NetAdapter::Ethernet   ? TAdapterInfo::Ethernet
                       : net.Type == NetAdapter::Wireless ? TAdapterInfo::Wireless
                                                          : TAdapterInfo::Other;
        // The join is by interface name, so both sources must spell it alike; an adapter without a
        // match keeps an empty gateway and is rejected later.
        const auto gateway = gateways.find(net.Name);
        if (gateway != gateways.end()) adapter.gateway = gateway->second;
        for (const quint32 address : net.Ipv4) {
            in_addr raw{};
            // These addresses are in host order, unlike the gateways above, so they are swapped
            // before being turned into text.
            raw.s_addr = htonl(address);
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &raw, text, sizeof text);
            adapter.ipv4.push_back(QString::fromLatin1(text));
        }
        adapters.push_back(std::move(adapter));
    }
    return ChooseLocalIpv4(adapters);
}
