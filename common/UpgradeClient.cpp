/*
 * Network replies drive the update in two rounds. A JSON reply is read as the version list and,
 * after a Yes, starts the installer's download; the binary reply of that very download is then
 * saved, checked and started. Between the rounds the pending reply and its expected hash are kept
 * in members, and they are set together so that they describe the same download. Trouble goes to
 * the log, and to the teacher as well once an update was agreed to and got stopped.
 */
#include "UpgradeClient.h"

#include "Utils.h"

#include <QNetworkReply>

namespace {

const QString InstallerName = QStringLiteral("upgrade");

} // namespace

void TUpgradeClient::ReplyFinished(QNetworkReply* reply) {
    // Deletion waits until control is back in the event loop that delivered the reply, so the
    // handlers can still read it, even after a modal question.
    reply->deleteLater();
    const bool installer = reply == FInstallerReply;
    if (installer) FInstallerReply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // An installer that broke off after a good start is the teacher's to know.
        if (installer && status == 200)
            TellTeacher(InstallerFailureText(TInstallerVerdict::Incomplete, reply->errorString()));
        else
            qCWarning(FLog) << reply->url().toString() << reply->errorString();
        return;
    }
    if (status != 200) return;
    const QString mime = MimeTypeOf(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    if (mime == u"application/json")
        OnUpgradeList(reply);
    else if (mime == u"application/octet-stream" && installer)
        OnInstaller(reply);
}

void TUpgradeClient::OnUpgradeList(QNetworkReply* reply) {
    // Whatever this list leads to may end up being run: only a verified server counts.
    if (reply->url().scheme() != u"https") {
        qCWarning(FLog) << "version list refused, it must come over https:" << reply->url().toString();
        return;
    }
    const QString key = FileKey();
    if (key.isEmpty()) return;
    const QString text =
        DecodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    TUpgradeOffer offer;
    QString error;
    switch (ReadUpgradeList(text, OwnFileVersion(), &offer, &error, key)) {
    case TUpgradeVerdict::Malformed:
        qCWarning(FLog) << "version list from" << reply->url().toString() << "not used:" << error;
        return;
    case TUpgradeVerdict::UpToDate:
        return;
    case TUpgradeVerdict::Offer:
        break;
    }
    if (!Ask(UpgradeQuestion(offer))) return;
    const QUrl base = InstallerBase(reply->url());
    if (base.scheme() != u"https") {
        TellTeacher(QStringLiteral("升级地址必须是 https 地址，本次升级已取消。"));
        return;
    }
    // One download at a time: the earlier one is ended before the hash and the pointer are
    // replaced.
    if (FInstallerReply) FInstallerReply->abort();
    FInstallerSha256 = offer.Sha256;
    FInstallerReply = Get(InstallerUrl(base, offer.File));
}

void TUpgradeClient::OnInstaller(QNetworkReply* reply) {
    QString error;
    // A false result alone cannot tell a refused close from a failed start; this flag does, and
    // Closed is called only after an agreed close.
    bool closed = false;
    const bool started = RunInstaller(
        reply->readAll(), reply->header(QNetworkRequest::ContentLengthHeader), FInstallerSha256, AppDir,
        AppDir + InstallerName, [&] { return closed = CloseFirst(); },
        [this](const QString& text) { TellTeacher(text); }, &error);
    if (!started && !error.isEmpty()) qCWarning(FLog) << "installer not started:" << error;
    if (closed && Closed) Closed(started);
}

void TUpgradeClient::TellTeacher(const QString& text) {
    qCWarning(FLog).noquote() << text;
    Tell(text);
}
