#include "HostStartup.h"

#include "Global.h"
#include "MediaControl.h"
#include "ProtoLog.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TDmTeamServer.h"
#include "TDxgiPusherThread.h"
#include "TPusherThread.h"
#include "TRoomMainForm.h"
#include "TServerThread.h"
#include "TStartupAbort.h"
#include "Utils.h"
#include "ipc/RegisteredMessage.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTemporaryFile>

#include <memory>

Q_LOGGING_CATEGORY(lcStartup, "omx.host.startup")

namespace {

// Every screen push to the group screens stops (the engine the system's version picks is the
// one that runs; the other has nothing to stop).
void StopScreenPush() {
    TDxgiPusherThread::PushStop();
    TPusherThread::PushStop();
}

// The four objects of the run. They go in the reverse order of their creation, and each
// process-wide reference is cleared before its object is destroyed. By the time RunHost
// returns, the servers have closed and joined their threads and the screen's push and
// broadcast have stopped.
struct TRunObjects {
    std::unique_ptr<TRoomMainForm> mainForm;
    std::unique_ptr<TDmMain> dmMain;
    std::unique_ptr<TDmServer> dmServer;
    std::unique_ptr<TDmTeamServer> dmTeamServer;

    ~TRunObjects() {
        // The device server's background pushes reach the group-screen server: they end first.
        if (dmServer) dmServer->StopServer();
        DmTeamServer = nullptr;
        dmTeamServer.reset();
        DmServer = nullptr;
        dmServer.reset();
        StopScreenPush();
        TServerThread::BroadcastStop();
        DmMain = nullptr;
        dmMain.reset();
        RoomMainForm = nullptr;
        mainForm.reset();
    }

    void Create(const QString& appDir) {
        // The media engines as the lesson's begin and the more-tools dialog drive them. The
        // mirroring receiver is not wired yet: its start does nothing and it never runs.
        MediaControl.BroadcastStart = [] { TServerThread::BroadcastStart(); };
        MediaControl.BroadcastStop = [] { TServerThread::BroadcastStop(); };
        MediaControl.IsBroadcasting = [] { return TServerThread::IsBroadcasting(); };
        mainForm = std::make_unique<TRoomMainForm>(appDir);
        RoomMainForm = mainForm.get();
        dmMain = std::make_unique<TDmMain>(appDir);
        DmMain = dmMain.get();
        dmMain->StopBroadcast = [] { TServerThread::BroadcastStop(); };
        dmServer = std::make_unique<TDmServer>();
        DmServer = dmServer.get();
        dmServer->Hooks().StopScreenPush = StopScreenPush;
        dmServer->Hooks().IsBroadcasting = [] { return TServerThread::IsBroadcasting(); };
        dmServer->Hooks().ActTimeUp = [form = mainForm.get()](TAct* act) { form->ActTimeUp(act); };
        dmServer->Hooks().RefreshStatistics = [controller = dmMain.get()] {
            controller->RefreshStatistics(nullptr, 0);
        };
        dmTeamServer = std::make_unique<TDmTeamServer>();
        DmTeamServer = dmTeamServer.get();
    }
};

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

    TRunObjects objects;
    int exitCode = 0;
    QString reason;
    try {
        objects.Create(appDir);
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
    if (!objects.dmTeamServer) {
        if (!reason.isEmpty()) {
            qCCritical(lcStartup).noquote() << "start-up ended:" << reason;
            ShowHostMessage(QStringLiteral("启动失败：\n%1").arg(reason), title,
                            QStringLiteral("StartupErrorBox"));
        }
        return exitCode;
    }

    objects.mainForm->show();
    return app.exec();
}
