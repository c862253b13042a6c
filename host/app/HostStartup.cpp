#include "HostStartup.h"

#include "Fonts.h"
#include "Global.h"
#include "ModelPaths.h"
#include "ProtoLog.h"
#include "THostCore.h"
#include "TRoomMainForm.h"
#include "TStartupAbort.h"
#include "Utils.h"
#include "ipc/RegisteredMessage.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcStartup, "omx.host.startup")

namespace {

// The host writes its settings and exchange pictures into the program folder.
bool ProgramFolderWritable(const QString& appDir, QString* error) {
    QTemporaryFile probe(appDir + QStringLiteral(".omx-write-test-XXXXXX"));
    if (probe.open()) return true;
    *error = QStringLiteral("程序文件夹“%1”无法写入：%2")
                 .arg(QDir::toNativeSeparators(appDir), probe.errorString());
    return false;
}

} // namespace

THostPlatform RealHostPlatform() {
    THostPlatform platform;
    platform.probeGuard = [](const QString& name, QString* error) {
        return omx::platform::ProbeGuard(name, error);
    };
    platform.registerMessage = [](const QString& name) { return omx::platform::RegisterWindowMessage(name); };
    return platform;
}

void ShowHostMessage(const QString& text, const QString& caption, const QString& objectName) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.setObjectName(objectName);
    box.exec();
}

int RunHost(QApplication& app, const THostOptions& options) {
    const QString name = QString::fromUtf16(WM_PALLWORK_OMX);
    if (options.platform.registerMessage) RegisteredMessageId = options.platform.registerMessage(name);

    QString probeError;
    const TGuardProbe guard =
        options.platform.probeGuard ? options.platform.probeGuard(name, &probeError) : TGuardProbe::Error;
    if (guard != TGuardProbe::Held) {
        if (guard == TGuardProbe::Error)
            qCWarning(lcStartup).noquote() << "shell guard not probed:" << probeError;
        ShowHostMessage(QStringLiteral("本程序只能随Tolvane启动!"), QStringLiteral("提醒：禁止独立启动。"),
                        QStringLiteral("RefusalBox"));
        return 0;
    }

    // The date and time formats are the constants of Global; Qt keeps no process-wide ones.
    // The application window that other frameworks keep hidden does not exist in Qt.
    app.setApplicationName(QString::fromUtf16(AppTitle));
    RegisterFontSubstitutes();
    app.setQuitOnLastWindowClosed(false); // the main window's close ends the run, not a dialog's
    // Devices' malformed bodies are answered and logged by the server; the library's own
    // complaints about them stay out of stderr.
    omx::InstallProtoLogHandler([](int, const std::string& message) {
        qCDebug(lcStartup).noquote() << "protobuf:" << QString::fromStdString(message);
    });

    const QString appDir = options.appDir.isEmpty() ? GetAppDir() : options.appDir;
    const QString title = QString::fromUtf16(AppTitle);
    QString error;
    if (!ProgramFolderWritable(appDir, &error)) {
        qCCritical(lcStartup).noquote() << error;
        ShowHostMessage(error, title, QStringLiteral("StartupErrorBox"));
        return 1;
    }

    // What killed runs left in the temporary folders goes before this run spools its own.
    SweepTempLeftovers();

    // The objects of the run, gone in reverse order of their creation by the time RunHost
    // returns: the servers have closed and joined their threads, the screen's push and the
    // broadcast have stopped, then the main window goes.
    std::unique_ptr<TRoomMainForm> mainForm;
    std::unique_ptr<THostCore> core;
    int exitCode = 0;
    QString reason;
    try {
        mainForm = std::make_unique<TRoomMainForm>(appDir);
        core = std::make_unique<THostCore>(THostCoreOptions{.appDir = appDir,
                                                            .mainForm = mainForm.get(),
                                                            .deviceServer = true,
                                                            .teamServer = true,
                                                            .realMedia = true});
    } catch (const TStartupAbort& e) {
        reason = e.reason;
        exitCode = e.exitCode;
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
        exitCode = 1;
    } catch (...) {
        reason = QStringLiteral("未知错误");
        exitCode = 1;
    }
    if (!core) {
        if (!reason.isEmpty()) {
            qCCritical(lcStartup).noquote() << "start-up ended:" << reason;
            ShowHostMessage(QStringLiteral("启动失败：\n%1").arg(reason), title,
                            QStringLiteral("StartupErrorBox"));
        }
        return exitCode;
    }

    mainForm->show();
    QTimer::singleShot(0, mainForm.get(), [&core] { core->StartMirroring(); });
    return app.exec();
}
