#include "TDmMain.h"

#include "Global.h"
#include "TRoomMainForm.h"
#include "TStartupAbort.h"
#include "TSysConfig.h"
#include "TSysConfigForm.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>

#include <memory>

Q_LOGGING_CATEGORY(lcDmMain, "omx.host.dmmain")

TDmMain::TDmMain(const QString& appDir, QObject* owner) : QObject(owner) {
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
        QMessageBox box(QMessageBox::Warning, QString::fromUtf16(AppTitle),
                        QStringLiteral("系统配置文件无法读取：\n%1\n\n请重新设置。").arg(error),
                        QMessageBox::Ok);
        box.setObjectName(QStringLiteral("SysBinBrokenBox"));
        box.exec();
        RunFirstRunDialog(path, true);
        return;
    }
    RunFirstRunDialog(path, false);
}

TDmMain::~TDmMain() = default;

void TDmMain::RunFirstRunDialog(const QString& path, bool replacingBrokenFile) {
    auto form = std::make_unique<TSysConfigForm>();
    SysConfigForm = form.get();
    // Centred on the main window, which exists but is not shown yet.
    const QRect area = RoomMainForm
                           ? RoomMainForm->geometry()
                           : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                               : QRect(0, 0, 1024, 768));
    form->move(area.center() - form->rect().center());
    const int result = form->exec();
    SysConfigForm = nullptr;
    form.reset();

    if (result != QDialog::Accepted) {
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
