/*
 * These are the update's rules as plain functions, without network client or windows. Settings
 * come from the environment, a reply's header and body become text, the text becomes an offer, and
 * the offer gives the question and the installer's address. A downloaded body then passes through
 * saving, checking, closing the program and starting, in that order, and the first step that fails
 * ends the update. Results travel as verdicts, with the reason in an error string.
 */
#include "UpgradeList.h"

#include "sys/ChildProcess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTemporaryFile>

Q_LOGGING_CATEGORY(lcUpgrade, "omx.upgrade")

TUpgradeSettings TUpgradeSettings::FromEnvironment() {
    TUpgradeSettings s;
    // A variable that is set but empty counts as not set, so the list address stays empty.
    const QString url = qEnvironmentVariable("OMX_UPDATE_URL");
    if (!url.isEmpty()) s.ListUrl = QUrl(url);
    const QString ca = qEnvironmentVariable("OMX_UPDATE_CA");
    if (!ca.isEmpty()) {
        s.ExtraCa = QSslCertificate::fromPath(ca, QSsl::Pem);
        if (s.ExtraCa.isEmpty()) qCWarning(lcUpgrade) << "no certificate read from" << ca;
    }
    return s;
}

QNetworkRequest TUpgradeSettings::Request(const QUrl& url) const {
    QNetworkRequest request(url);
    if (!ExtraCa.isEmpty()) {
        // The extra authorities are added to a copy of the default configuration, so other
        // connections of the process keep their own set.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(ExtraCa);
        request.setSslConfiguration(ssl);
    }
    return request;
}

QString MimeTypeOf(const QByteArray& contentType) {
    const QString text = QString::fromLatin1(contentType);
    // Empty sections are skipped, so leading blanks do no harm: " application/json; charset=utf-8"
    // gives "application/json".
    static const QRegularExpression separators(QStringLiteral("[; \t]"));
    return text.section(separators, 0, 0, QString::SectionSkipEmpty);
}

QString DecodeBody(const QByteArray& body, const QByteArray& contentType) {
    // The name may be quoted or bare: charset="utf-8" and charset = utf-8 both capture utf-8.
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
    // A missing key gives an undefined value, which the string test refuses just as it refuses a
    // number; value is then left as it was.
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isString()) return false;
    *value = v.toString();
    return true;
}

} // namespace

TUpgradeVerdict ReadUpgradeList(const QString& text, const QString& local, TUpgradeOffer* offer,
                                QString* error, const QString& fileKey) {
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
    // Checked for the whole list first, because toObject() would quietly turn any other value into
    // an empty object later.
    for (const QJsonValue& v : list) {
        if (!v.isObject()) {
            *error = QStringLiteral("an entry is not an object");
            return TUpgradeVerdict::Malformed;
        }
    }
    const QJsonObject first = list.first().toObject();
    // Filled as a local copy and handed over only at the end: the caller's offer is unchanged
    // unless the verdict is Offer.
    TUpgradeOffer o;
    o.Local = local;
    if (!Key(first, "v", &o.Server) || !Key(first, fileKey.toUtf8().constData(), &o.File)) {
        *error = QStringLiteral("the newest entry lacks \"v\" or \"%1\"").arg(fileKey);
        return TUpgradeVerdict::Malformed;
    }
    if (o.Server == local) return TUpgradeVerdict::UpToDate;
    for (const QJsonValue& v : list) {
        QString version;
        QString detail;
        if (!Key(v.toObject(), "v", &version)) {
            *error = QStringLiteral("an entry lacks \"v\"");
            return TUpgradeVerdict::Malformed;
        }
        // Reading stops at the local version, so neither its own "detail" nor any older entry has
        // to be complete.
        if (version == local) break;
        if (!Key(v.toObject(), "detail", &detail)) {
            *error = QStringLiteral("version %1 lacks \"detail\"").arg(version);
            return TUpgradeVerdict::Malformed;
        }
        o.Details << detail;
    }
    // A hash that is present but unusable rejects the list. Treating it as absent would leave the
    // installer with the length check alone.
    if (first.contains(QLatin1String("sha256"))) {
        QString hash;
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        if (!Key(first, "sha256", &hash) || !hex.match(hash).hasMatch()) {
            *error = QStringLiteral("\"sha256\" is not 64 hex digits");
            return TUpgradeVerdict::Malformed;
        }
        // Lower case, because SaveInstaller compares it as text with toHex(), which writes
        // lower-case digits.
        o.Sha256 = hash.toLower().toLatin1();
    }
    *offer = o;
    return TUpgradeVerdict::Offer;
}

QString UpgradeQuestion(const TUpgradeOffer& offer) {
    QString lines;
    for (const QString& d : offer.Details)
        lines += d + QStringLiteral("\r\n");
    // The three texts go in with a single arg() call, so a "%1" inside a version or a detail is
    // not taken for a placeholder.
    return QStringLiteral(
               "发现新版本！是否立刻升级？\n  本地版本号: %1\n  服务器版本号: %2\n\n升级详情:\n  %3\n\n"
               "注意:如果本软件所在的计算机安装了“磁盘还原”系统，需要关闭“磁盘还原”功能后再运行升级程序！")
        .arg(offer.Local, offer.Server, lines);
}

QUrl InstallerUrl(const QUrl& base, const QString& file) {
    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    url.setPort(base.port());
    // The name is already encoded here, "a b" as "a%20b". Tolerant mode keeps that, where the
    // default decoded mode would encode the percent sign again.
    url.setPath(QStringLiteral("/app/room/") + QString::fromLatin1(QUrl::toPercentEncoding(file)),
                QUrl::TolerantMode);
    return url;
}

TInstallerVerdict SaveInstaller(const QByteArray& body, const QVariant& declaredLength,
                                const QByteArray& sha256, const QString& target, QString* error) {
    // Without a declared length a body cut short could not be told from a whole one, so that
    // counts as incomplete too.
    if (!declaredLength.isValid() || declaredLength.toLongLong() != body.size()) {
        *error = QStringLiteral("%1 bytes of %2").arg(body.size()).arg(declaredLength.toString());
        return TInstallerVerdict::Incomplete;
    }
    // Written under a temporary name; target appears only once the file passed its checks.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    // The flush matters: the hash below reads the file through a second handle and would miss
    // bytes still buffered in this one.
    if (!file.open() || file.write(body) != body.size() || !file.flush()) {
        *error = file.errorString();
        return TInstallerVerdict::WriteFailed;
    }
    if (!sha256.isEmpty()) {
        // The hash is taken from what reached the disk, not from the body in memory, so a bad
        // write is noticed as well.
        QFile written(file.fileName());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!written.open(QIODevice::ReadOnly) || !hash.addData(&written) ||
            hash.result().toHex() != sha256) {
            *error = QStringLiteral("sha256 differs");
            return TInstallerVerdict::ChecksumFailed; // the temporary file goes with `file`
        }
    }
    // Set before the rename, so target does not appear under its final name without its execute
    // permission.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // The rename refuses to replace an existing file, so an installer left from an earlier update
    // has to go first.
    QFile::remove(target);
    if (!file.rename(target)) {
        *error = file.errorString();
        return TInstallerVerdict::WriteFailed;
    }
    // Until here every early return lets the destructor delete the file. After the rename the
    // object stands for target and would delete that.
    file.setAutoRemove(false);
    return TInstallerVerdict::Saved;
}

QString InstallerFailureText(TInstallerVerdict verdict, const QString& error) {
    // Only a failed write passes the technical reason on to the teacher; Saved gives an empty
    // text.
    switch (verdict) {
    case TInstallerVerdict::Incomplete:
        return QStringLiteral("升级程序下载不完整，已放弃本次升级。");
    case TInstallerVerdict::ChecksumFailed:
        return QStringLiteral("升级程序校验失败，已删除。");
    case TInstallerVerdict::WriteFailed:
        return QStringLiteral("无法保存升级程序：%1").arg(error);
    case TInstallerVerdict::Saved:
        break;
    }
    return {};
}

bool RunInstaller(const QByteArray& body, const QVariant& declaredLength, const QByteArray& sha256,
                  const QString& appDir, const QString& target, const std::function<bool()>& closeFirst,
                  const std::function<void(const QString&)>& tell, QString* startError) {
    QString error;
    // SaveInstaller has closed its file when it returns, which the start below needs: Linux does
    // not execute a file that is still open for writing.
    const TInstallerVerdict verdict = SaveInstaller(body, declaredLength, sha256, target, &error);
    if (verdict != TInstallerVerdict::Saved) {
        tell(InstallerFailureText(verdict, error));
        return false;
    }
    // Asked only after the checks, so a bad download does not cost the teacher the running
    // program.
    if (!closeFirst()) {
        QFile::remove(target);
        tell(QStringLiteral("课堂程序没有退出，本次升级已取消。"));
        return false;
    }
    return omx::platform::StartDetached(target, appDir, startError);
}
