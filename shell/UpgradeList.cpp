/*
 * Turns the bytes of a server reply into text, the text into a verdict on a JSON list of versions,
 * and an offer into the question to show. The functions share no state: the offer that
 * ReadUpgradeList fills is what UpgradeQuestion formats. The offer is written only with the
 * verdict Offer and the error text only with Malformed, so a caller must look at the verdict
 * before using either.
 */
#include "UpgradeList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

QString MimeTypeOf(const QByteArray& contentType) {
    const QString text = QString::fromLatin1(contentType);
    static const QRegularExpression separators(QStringLiteral("[; \t]"));
    // Empty pieces are skipped, so leading blanks do no harm: " text/html; charset=utf-8" gives
    // "text/html".
    return text.section(separators, 0, 0, QString::SectionSkipEmpty);
}

QString DecodeBody(const QByteArray& body, const QByteArray& contentType) {
    // The capture stops at a quote, semicolon or blank, so charset="GBK"; gives GBK without its
    // quotes.
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charset.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

namespace {

// A string key of an object; false when the object lacks it or holds something else.
bool Key(const QJsonObject& object, const char* key, QString* value) {
    // A missing key reads as Undefined, which is no string either, so one test covers both cases
    // and leaves *value untouched.
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString()) return false;
    *value = v.toString();
    return true;
}

} // namespace

TUpgradeVerdict ReadUpgradeList(const QString& text, const QString& local, TUpgradeOffer* offer,
                                QString* error) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parse);
    if (doc.isNull()) {
        *error = QStringLiteral("not JSON: ") + parse.errorString();
        return TUpgradeVerdict::Malformed;
    }
    const QJsonArray list = doc.array();
    if (!doc.isArray() || list.isEmpty()) {
        *error = QStringLiteral("not a list of versions");
        return TUpgradeVerdict::Malformed;
    }
    // Checked for the whole list up front, because the loop below stops at the local version and
    // would not see older entries.
    for (const QJsonValue& v : list) {
        if (!v.isObject()) {
            *error = QStringLiteral("an entry is not an object");
            return TUpgradeVerdict::Malformed;
        }
    }
    const QJsonObject first = list.first().toObject();
    TUpgradeOffer o;
    o.Local = local;
    if (!Key(first, "v", &o.Server) || !Key(first, "file", &o.File)) {
        *error = QStringLiteral("the newest entry lacks \"v\" or \"file\"");
        return TUpgradeVerdict::Malformed;
    }
    // Versions are compared as text for equality, with no ordering: any difference goes on towards
    // an offer.
    if (o.Server == local) return TUpgradeVerdict::UpToDate;
    for (const QJsonValue& v : list) {
        QString version;
        QString detail;
        if (!Key(v.toObject(), "v", &version)) {
            *error = QStringLiteral("an entry lacks \"v\"");
            return TUpgradeVerdict::Malformed;
        }
        // With entries 5, 4, 3 and local 3, the details of 5 and 4 are collected; a local version
        // not in the list collects them all.
        if (version == local) break;
        if (!Key(v.toObject(), "detail", &detail)) {
            *error = QStringLiteral("version %1 lacks \"detail\"").arg(version);
            return TUpgradeVerdict::Malformed;
        }
        o.Details << detail;
    }
    // Tested by presence, not by Key alone, so a null or numeric hash is Malformed instead of
    // passing as "no hash given".
    if (first.contains(QLatin1String("sha256"))) {
        QString hash;
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        if (!Key(first, "sha256", &hash) || !hex.match(hash).hasMatch()) {
            *error = QStringLiteral("\"sha256\" is not 64 hex digits");
            return TUpgradeVerdict::Malformed;
        }
        o.Sha256 = hash.toLower().toLatin1();
    }
    *offer = o;
    return TUpgradeVerdict::Offer;
}

QString UpgradeQuestion(const TUpgradeOffer& offer) {
    QString lines;
    for (const QString& d : offer.Details)
        lines += d + QStringLiteral("\r\n");
    // One arg call with three strings fills all places in a single pass, so a "%1" inside the
    // server's text stays as it is.
    return QStringLiteral(
               "发现新版本！是否立刻升级？\n  本地版本号: %1\n  服务器版本号: %2\n\n升级详情:\n  %3\n\n"
               "注意:如果本软件所在的计算机安装了“磁盘还原”系统，需要关闭“磁盘还原”功能后再运行升级程序！")
        .arg(offer.Local, offer.Server, lines);
}
