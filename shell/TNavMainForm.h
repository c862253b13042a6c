// The shell's hidden main window: never shown, it owns the tray icon and its menu, receives
// the messages of the host and of a second start, starts and stops the host, fetches
// updates, and its closing ends the shell. The host finds it by its caption (ShellMainWindow in
// SharedNames.h).
#pragma once

#include "UpgradeClient.h"
#include "UpgradeList.h"

#include "ipc/AddressableWindow.h"
#include "sys/ChildProcess.h"

#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <QWidget>

#include <memory>

class QMenu;
class QAction;
class QNetworkAccessManager;
class QNetworkReply;
class QSystemTrayIcon;
class TBtnForm;

class TNavMainForm : public QWidget {
    Q_OBJECT

public:
    // appDir is the program folder (ending with a separator) where the host editions and the
    // downloaded installer live.
    explicit TNavMainForm(QWidget* parent = nullptr, const QString& appDir = QString(),
                          const TUpgradeSettings& upgrade = TUpgradeSettings::FromEnvironment());
    ~TNavMainForm() override;

    // The window procedure: every message the other program, a second start or the tray
    // icon sends here.
    omx::platform::LResult WndProc(unsigned message, omx::platform::WParam wParam,
                                   omx::platform::LParam lParam);
    omx::platform::WindowHandle WindowHandle() const { return FWindow->Handle(); }

    // The form never shows (its CanShow is false).
    void setVisible(bool visible) override;

    // Starts the host unless a host window exists or the host we started still runs.
    void StartHost();
    // The tray menu's "退出": asks the host to close when its window exists, else stops the
    // host we started; then ends the shell.
    void ExitMiClick();
    void AboutMiClick();
    void AddTrayIcon();
    // Asks the server for the version list (done once after the deferred start when an
    // update address is set).
    void RequestUpgradeList();

    QMenu* TrayMenu() const { return FTrayMenu; }
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }
    omx::platform::ChildProcess* HostProcess() const { return FHostProcess.get(); }
    bool DeferredStartDone() const { return FDeferredStartDone; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void DeferredStart();
    void OnSecondStart();
    void OnTrayNotify(omx::platform::LParam mouseMessage);
    void OnShellNotify(omx::platform::WParam wParam, omx::platform::LParam lParam);

    QNetworkReply* Get(const QUrl& url);
    // Asks the host to close before an installer replaces it; false when it refused.
    bool CloseHostForUpgrade();
    // Sends the exit request to the host's window: false when a live host refused (its
    // teacher keeps the class going) or stayed without an answer; a host gone or going
    // meanwhile counts as closed.
    bool AskHostToClose(omx::platform::WindowHandle host);
    // After an exchange that broke off: whether the host's window and our host's process are
    // gone within a bound.
    bool HostGone(omx::platform::WindowHandle host);

    QString FAppDir;
    TUpgradeSettings FUpgrade;
    omx::platform::AddressableWindow* FWindow = nullptr;
    QSystemTrayIcon* FTrayIcon = nullptr;
    QMenu* FTrayMenu = nullptr;
    QAction* FAboutMi = nullptr;
    QAction* FExitMi = nullptr;
    QNetworkAccessManager* FUpgradeHttp = nullptr;
    TUpgradeClient FUpgradeClient;
    std::unique_ptr<omx::platform::ChildProcess> FHostProcess;
    bool FDeferredStartDone = false;
};

extern TNavMainForm* NavMainForm;
// The button bar, set by the main window once it exists; nothing acts on it before.
extern TBtnForm* BtnForm;
