#include "TDmMain.h"

#include "TLessonUi.h"
#include "TStartupAbort.h"
#include "TSysConfig.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcDmMain, "omx.host.dmmain")

TDmMain::TDmMain(const QString& appDir, TLessonUi* ui, TLessonServices* services, QObject* owner)
    : QObject(owner), FUi(ui), FServices(services) {
    setObjectName(QStringLiteral("DmMain"));
    const QString path = appDir + QStringLiteral("Sys.bin");
    if (QFileInfo::exists(path)) {
        QString error;
        std::unique_ptr<TSysConfig> config = TSysConfig::LoadFromFile(path, &error);
        if (config) {
            SetSysConfig(std::move(config));
            return;
        }
        qCWarning(lcDmMain).noquote() << "settings not loaded:" << error;
        if (FUi) FUi->ShowSettingsNotLoaded(error);
        RunFirstRunDialog(path, true);
        return;
    }
    RunFirstRunDialog(path, false);
}

TDmMain::~TDmMain() = default;

void TDmMain::RunFirstRunDialog(const QString& path, bool replacingBrokenFile) {
    if (!FUi || !FUi->RunSettingsDialog()) {
        // The operator refused to configure: end before any server opens a port. After a broken
        // file this is a failed start; at a first run it is the operator's choice.
        throw TStartupAbort(QString(), replacingBrokenFile ? 1 : 0);
    }
    QString error;
    if (!SysConfig->SaveToFile(path, &error)) throw TStartupAbort(error);
    // Continue with exactly what a later start would load from the new file.
    std::unique_ptr<TSysConfig> reloaded = TSysConfig::LoadFromFile(path, &error);
    if (!reloaded) throw TStartupAbort(error);
    SetSysConfig(std::move(reloaded));
}
