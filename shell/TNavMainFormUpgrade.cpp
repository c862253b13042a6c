// The shell's side of the update: it asks for the version list; the offer itself is
// TUpgradeClient's, the same as the host's.
#include "TNavMainForm.h"

#include "Global.h"

#include <QNetworkAccessManager>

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
