// Reading "Tolvane.bin". An attribute missing from an existing file takes its missing-value
// (penModel 0, unlike the default 1 of no file at all): files written for the old board rely
// on that. Values outside the tables the board indexes take the table's default.
#include "TSysConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <stdexcept>

namespace {

[[noreturn]] void Fail(const QString& path, const QString& why) {
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, why).toStdString());
}

std::int32_t IntAttribute(const QXmlStreamAttributes& attrs, const QString& name, std::int32_t missing,
                          const QString& path) {
    if (!attrs.hasAttribute(name)) return missing;
    const QStringView text = attrs.value(name);
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) Fail(path, QStringLiteral("'%1' is not an integer: \"%2\"").arg(name, text));
    return value;
}

// A value the board would use as an index into a table of count entries.
std::int32_t InTable(std::int32_t value, std::int32_t count, std::int32_t fallback) {
    return value >= 0 && value < count ? value : fallback;
}

} // namespace

TSysConfig::TSysConfig(const QString& path) {
    if (!QFileInfo::exists(path)) return; // follows symbolic links
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) Fail(path, file.errorString());

    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement()) {
        Fail(path, xml.hasError() ? xml.errorString() : QStringLiteral("no root element"));
    }
    const QXmlStreamAttributes attrs = xml.attributes();
    // The whole document must be well-formed, as a document loader would demand.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError()) {
        Fail(path, QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    }

    autoEnter = attrs.value(QStringLiteral("autoEnter")) == u"true";
    maxWidth = IntAttribute(attrs, QStringLiteral("maxWidth"), 5760, path);
    maxHeight = IntAttribute(attrs, QStringLiteral("maxHeight"), 3240, path);
    bkg = InTable(IntAttribute(attrs, QStringLiteral("bkg"), 0, path), 4, 0);
    penColor = InTable(IntAttribute(attrs, QStringLiteral("penColor"), 0, path), 6, 0);
    penWidth = InTable(IntAttribute(attrs, QStringLiteral("penWidth"), 0, path), 3, 0);
    penModel = InTable(IntAttribute(attrs, QStringLiteral("penModel"), 0, path), 2, 1);
    gridType = InTable(IntAttribute(attrs, QStringLiteral("gridType"), 0, path), 3, 0);
    gridSize = InTable(IntAttribute(attrs, QStringLiteral("gridSize"), 0, path), 3, 0);
    // A picture needs at least one pixel each way.
    if (maxWidth <= 0) maxWidth = 5760;
    if (maxHeight <= 0) maxHeight = 3240;
}
