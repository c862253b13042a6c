// The host's update offer. The version list names the installer of each edition; the one of
// this program's edition is offered when the list's newest version differs from ours. What
// is downloaded runs only when it came from a verified https server, whole, with the list's
// digest when it gives one, and only once the host has closed the normal way.
#include "TRoomMainForm.h"

#include "UpgradeBoxes.h"
#include "UpgradeClient.h"
#include "UpgradeList.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>

Q_LOGGING_CATEGORY(lcHostUpgrade, "omx.host.upgrade")

namespace {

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
    if (!FUpgradeClient) {
        FUpgradeClient = std::make_unique<TUpgradeClient>(lcHostUpgrade);
        TUpgradeClient& client = *FUpgradeClient;
        client.Get = [this](const QUrl& url) { return UpgradeHttp->get(FUpgrade->Request(url)); };
        client.Ask = &AskUpgradeQuestion;
        client.Tell = &ShowUpgradeMessage;
        // With a course open the teacher is asked first, and a refusal cancels the update.
        client.CloseFirst = [this] { return close(); };
        client.FileKey = [this] { return EditionKey(ProgramFile); };
        // The installer comes from the update setting's server, which must be https as well.
        client.InstallerBase = [this](const QUrl&) { return FUpgrade ? FUpgrade->ListUrl : QUrl(); };
    }
    FUpgradeClient->AppDir = FAppDir;
    FUpgradeClient->ReplyFinished(reply);
}
