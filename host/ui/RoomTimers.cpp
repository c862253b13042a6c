// The main window's timers, which run from its creation to the end of the process, lesson
// or not, and its update client.
#include "TRoomMainForm.h"

#include "Named.h"
#include "UpgradeList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

void TRoomMainForm::CreateTimers() {
    BarrageTimer = Named(new QTimer(this), "BarrageTimer");
    BarrageTimer->setInterval(30);
    connect(BarrageTimer, &QTimer::timeout, this, &TRoomMainForm::BarrageTimerTimer);
    BarrageTimer->start();

    CheckTimer = Named(new QTimer(this), "CheckTimer");
    CheckTimer->setInterval(1000);
    connect(CheckTimer, &QTimer::timeout, this, &TRoomMainForm::CheckTimerTimer);
    CheckTimer->start();

    ProgramFile = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    FUpgrade = std::make_shared<const TUpgradeSettings>(TUpgradeSettings::FromEnvironment());
    UpgradeHttp = Named(new QNetworkAccessManager(this), "UpgradeHttp");
    UpgradeHttp->setTransferTimeout(60000);
    // Redirects are followed, but never from https down to http.
    UpgradeHttp->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(UpgradeHttp, &QNetworkAccessManager::finished, this, &TRoomMainForm::UpgradeHttpRequestCompleted);
}
