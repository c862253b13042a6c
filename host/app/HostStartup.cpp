#include "HostStartup.h"

#include "Fonts.h"
#include "Global.h"
#include "HostWiring.h"
#include "MediaModule.h"
#include "ProtoLog.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TDmTeamServer.h"
#include "TLessonWindows.h"
#include "TMirrorStart.h"
#include "TRoomMainForm.h"
#include "TStartupAbort.h"
#include "TTeamScreenSupervisor.h"
#include "Utils.h"
#include "ipc/RegisteredMessage.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcStartup, "omx.host.startup")

namespace {

// The four objects of the run. They go in the reverse order of their creation, and each
// process-wide reference is cleared before its object is destroyed. By the time RunHost
// returns, the servers have closed and joined their threads and the screen's push and
// broadcast have stopped.
struct TRunObjects {
    // First, so that it is destroyed last: MediaControl reaches it until the run ends.
    TLazyMirrorReceiver mirrorReceiver;
    THostMedia media = RealHostMedia(mirrorReceiver);
    TLessonWindows lessonWindows;
    std::unique_ptr<TRoomMainForm> mainForm;
    std::unique_ptr<TDmMain> dmMain;
    std::unique_ptr<TDmServer> dmServer;
    std::unique_ptr<TDmTeamServer> dmTeamServer;
    // Keeps main-screen broadcast and the mirroring modes up while the group-screen server
    // runs; the server stops it before it frees the screens. It outlives the server.
    std::unique_ptr<TTeamScreenSupervisor> teamSupervisor;
    // Its thread hands the main form its end: it is joined before the form goes.
    TMediaModuleLoader moduleLoader;

    ~TRunObjects() {
        moduleLoader.Join();
        // Nor does a lesson's begin start the receiver once it has ended.
        if (mainForm) mainForm->JoinMirrorStarts();
        // The receiver's threads ask the controller about senders: they end before it goes.
        mirrorReceiver.Shutdown();
        // The device server's background pushes reach the group-screen server: they end first.
        if (dmServer) dmServer->StopServer();
        DmTeamServer = nullptr;
        dmTeamServer.reset();
        DmServer = nullptr;
        dmServer.reset();
        media.stopScreenPush();
        media.control.BroadcastStop();
        DmMain = nullptr;
        dmMain.reset();
        RoomMainForm = nullptr;
        mainForm.reset();
        // The receiver goes last, with nothing left that reaches it.
        UnwireMedia();
    }

    void Create(const QString& appDir) {
        mainForm = std::make_unique<TRoomMainForm>(appDir);
        RoomMainForm = mainForm.get();
        dmMain = std::make_unique<TDmMain>(appDir, &lessonWindows);
        DmMain = dmMain.get();
        dmServer = std::make_unique<TDmServer>();
        DmServer = dmServer.get();
        THostWiring wiring;
        wiring.server = dmServer.get();
        wiring.controller = dmMain.get();
        wiring.mainForm = mainForm.get();
        wiring.media = media;
        WireHost(std::move(wiring));
        dmTeamServer = std::make_unique<TDmTeamServer>();
        DmTeamServer = dmTeamServer.get();
        // The server starts and stops it: it runs only while the server does.
        TTeamScreenServices services = RealTeamScreenServices();
        services.Serving = [] { return true; };
        services.PushStatus = [server = dmTeamServer.get()] { server->PushTeamScreenStatus(); };
        teamSupervisor = std::make_unique<TTeamScreenSupervisor>(std::move(services));
        dmTeamServer->SetSupervisor(
            {[s = teamSupervisor.get()] { s->Start(); }, [s = teamSupervisor.get()] { s->Stop(); }});
    }

    // The host runs without the mirroring receiver when it cannot start; the lesson begin
    // and the mirroring switch try again. Started once the main window is up: its threads and
    // its media libraries are no part of what the teacher waits for. The module loads and the
    // receiver starts on a thread of their own (each holds a thread for longer than the UI may
    // stall); the server then starts its supervisor on the UI thread. A lesson begun meanwhile
    // waits for the same load and start.
    void StartMirroring() {
        TMirrorHost mirror;
        mirror.receiver = &mirrorReceiver;
        mirror.allow = [c = dmMain.get()](const QString& sender) { return c->IsMirrorSenderAllowed(sender); };
        mirror.getName = [c = dmMain.get()](const QString& sender) { return c->GetMirrorSenderName(sender); };
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize size = screen->geometry().size() * screen->devicePixelRatio();
            mirror.screenWidth = size.width();
            mirror.screenHeight = size.height();
            // What the group screens' push captures, for the supervisor's thread.
            CacheTeamScreenSize(size);
        }
        if (mirror.screenWidth <= 0 || mirror.screenHeight <= 0) {
            StartServer(mirror); // it starts no receiver without a monitor: nothing to load
            return;
        }
        moduleLoader.Start(
            mainForm.get(), [mirror] { MirrorReceiverStart(QString::fromLatin1(MainReceiverName), mirror); },
            [this, mirror](const QString& error) mutable {
                if (!error.isEmpty()) {
                    // The server starts its supervisor all the same; a later start tries again.
                    qCWarning(lcStartup).noquote() << "mirroring receiver not started:" << error;
                    mirror.receiver = nullptr;
                }
                StartServer(mirror);
            });
    }

    void StartServer(const TMirrorHost& mirror) {
        try {
            dmTeamServer->Start(mirror);
        } catch (const std::exception& e) {
            qCCritical(lcStartup).noquote() << "mirroring receiver not started:" << e.what();
        }

        for (const QString& problem : mirrorReceiver.StartProblems())
            qCWarning(lcStartup).noquote() << "mirroring receiver:" << problem;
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
    QTimer::singleShot(0, objects.mainForm.get(), [&objects] { objects.StartMirroring(); });
    return app.exec();
}
