// The update path: the version list, the teacher's question, the installer's download with
// its checks, and the hand-over to the installer.
#include "TNavMainForm.h"

#include "Global.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace omx::platform;

namespace {

const QString InstallerName = QStringLiteral("upgrade");

} // namespace

QNetworkReply* TNavMainForm::Get(const QUrl& url) {
    return FUpgradeHttp->get(FUpgrade.Request(url));
}

void TNavMainForm::RequestUpgradeList() {
    // Whatever comes from this address may end up being run: only a verified server counts.
    if (FUpgrade.ListUrl.scheme() != u"https") {
        qCWarning(lcShell) << "update address refused, it must be https:" << FUpgrade.ListUrl.toString();
        return;
    }
    Get(FUpgrade.ListUrl);
}

void TNavMainForm::UpgradeHttpRequestCompleted(QNetworkReply* reply) {
    reply->deleteLater();
    const bool installer = reply == FInstallerReply;
    if (installer) FInstallerReply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        if (installer && status == 200)
            TellTeacher(
                QStringLiteral("升级程序下载不完整，已放弃本次升级。")); // broke off after a good start
        else
            qCWarning(lcShell) << "update:" << reply->url().toString() << reply->errorString();
        return;
    }
    if (status != 200) return;
    const QString mime = MimeTypeOf(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    if (mime == u"application/json")
        OnUpgradeList(reply);
    else if (mime == u"application/octet-stream" && installer)
        OnInstaller(reply);
}

void TNavMainForm::OnUpgradeList(QNetworkReply* reply) {
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QString text = DecodeBody(reply->readAll(), contentType);
    TUpgradeOffer offer;
    QString error;
    switch (ReadUpgradeList(text, OwnFileVersion(), &offer, &error)) {
    case TUpgradeVerdict::Malformed:
        qCWarning(lcShell) << "update: version list from" << reply->url().toString() << "not used:" << error;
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
    // The installer comes from the same verified server as the list.
    if (FInstallerReply) FInstallerReply->abort();
    FInstallerSha256 = offer.Sha256;
    FInstallerReply = Get(InstallerUrl(reply->url(), offer.File));
}

void TNavMainForm::OnInstaller(QNetworkReply* reply) {
    // The host closes the normal way (it may ask the teacher first); a refusal keeps
    // everything as it was.
    QString error;
    bool hostClosed = false;
    const bool started = RunInstaller(
        reply->readAll(), reply->header(QNetworkRequest::ContentLengthHeader), FInstallerSha256, FAppDir,
        FAppDir + InstallerName, [&] { return hostClosed = CloseHostForUpgrade(); },
        [this](const QString& text) { TellTeacher(text); }, &error);
    if (!hostClosed) return;
    if (!started) qCWarning(lcShell) << "update: installer not started:" << error;
    qCInfo(lcShell) << "update: installer started, the shell ends";
    close();
}

void TNavMainForm::TellTeacher(const QString& text) {
    qCWarning(lcShell) << "update:" << text;
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("UpgradeMessage"));
    box.exec();
}
