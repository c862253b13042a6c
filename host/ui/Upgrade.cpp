// The host's update offer. The version list names the installer of each edition; the one of
// this program's edition is offered when the list's newest version differs from ours. What
// is downloaded runs only when it came from a verified https server, whole, with the list's
// digest when it gives one, and only once the host has closed the normal way.
#include "TRoomMainForm.h"

#include "UpgradeList.h"
#include "Utils.h"
#include "sys/ChildProcess.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>

Q_LOGGING_CATEGORY(lcHostUpgrade, "omx.host.upgrade")

namespace {

const QString InstallerName = QStringLiteral("upgrade");

// The key of the edition's installer in the version list; empty for a program outside the
// table.
QString EditionKey(const QString& programFile) {
    if (programFile == u"Ombrix") return QStringLiteral("reg");
    if (programFile == u"OmbrixKren") return QStringLiteral("kren");
    if (programFile == u"OmbrixWend") return QStringLiteral("wend");
    return {};
}

} // namespace

void TRoomMainForm::SetUpgradeSettings(const TUpgradeSettings& settings) {
    FUpgrade = std::make_shared<const TUpgradeSettings>(settings);
}

void TRoomMainForm::UpgradeHttpRequestCompleted(QNetworkReply* reply) {
    reply->deleteLater();
    const bool installer = reply == FInstallerReply;
    if (installer) FInstallerReply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        if (installer && status == 200)
            TellTeacher(InstallerFailureText(TInstallerVerdict::Incomplete, reply->errorString()));
        else
            qCWarning(lcHostUpgrade) << reply->url().toString() << reply->errorString();
        return;
    }
    if (status != 200) return;
    const QString mime = MimeTypeOf(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    if (mime.isEmpty()) return;
    DebugLogFmt("Upgrade MimeType: %s\n", mime);
    if (mime == u"application/json")
        OnUpgradeList(reply);
    else if (mime == u"application/octet-stream" && installer)
        OnInstaller(reply);
}

void TRoomMainForm::OnUpgradeList(QNetworkReply* reply) {
    // Whatever this list leads to may end up being run: only a verified server counts.
    if (reply->url().scheme() != u"https") {
        qCWarning(lcHostUpgrade) << "version list refused, it must come over https:"
                                 << reply->url().toString();
        return;
    }
    const QString key = EditionKey(ProgramFile);
    if (key.isEmpty()) return;
    const QString text =
        DecodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    TUpgradeOffer offer;
    QString error;
    switch (ReadUpgradeList(text, OwnFileVersion(), &offer, &error, key)) {
    case TUpgradeVerdict::Malformed:
        qCWarning(lcHostUpgrade) << "version list from" << reply->url().toString() << "not used:" << error;
        return;
    case TUpgradeVerdict::UpToDate:
        return;
    case TUpgradeVerdict::Offer:
        break;
    }
    QMessageBox box(QMessageBox::Information, QString(), UpgradeQuestion(offer),
                    QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("UpgradeQuestion"));
    box.setDefaultButton(QMessageBox::Yes);
    if (box.exec() != QMessageBox::Yes) return;
    // The base address is the update setting's; it must be https as well.
    if (!FUpgrade || FUpgrade->ListUrl.scheme() != u"https") {
        TellTeacher(QStringLiteral("升级地址必须是 https 地址，本次升级已取消。"));
        return;
    }
    if (FInstallerReply) FInstallerReply->abort();
    FInstallerSha256 = offer.Sha256;
    FInstallerReply = UpgradeHttp->get(FUpgrade->Request(InstallerUrl(FUpgrade->ListUrl, offer.File)));
}

void TRoomMainForm::OnInstaller(QNetworkReply* reply) {
    // The host closes the normal way: with a course open the teacher is asked first, and a
    // refusal cancels the update.
    QString error;
    const bool started = RunInstaller(
        reply->readAll(), reply->header(QNetworkRequest::ContentLengthHeader), FInstallerSha256, FAppDir,
        FAppDir + InstallerName, [this] { return close(); },
        [this](const QString& text) { TellTeacher(text); }, &error);
    if (!started && !error.isEmpty()) qCWarning(lcHostUpgrade) << "installer not started:" << error;
}

void TRoomMainForm::TellTeacher(const QString& text) {
    qCWarning(lcHostUpgrade).noquote() << text;
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("UpgradeMessage"));
    box.exec();
}
