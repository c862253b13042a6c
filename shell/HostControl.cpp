// Starting the host, asking it to close, and stopping the host this shell started.
#include "TNavMainForm.h"

#include "Global.h"

#include "ipc/Messaging.h"

#include <QFileInfo>

#include <array>

using namespace omx::platform;

namespace {

// The host editions, tried in this order in the program folder.
constexpr std::array<const char*, 4> HostEditionList = {"Ombrix", "OmbrixKren", "OmbrixMott", "OmbrixBrae"};

// The host start and the exit request look for the host's window by its caption alone.
const QString HostCaption = HostMainWindow.Title();

} // namespace

void TNavMainForm::StartHost() {
    if (FindWindow(QString(), HostCaption) != 0) return;
    // A host we started that has no window yet is still starting: a second one would only
    // find the first one's ports taken.
    if (FHostProcess && FHostProcess->IsRunning()) return;
    QString chosen = FAppDir + QLatin1String(HostEditionList[0]);
    for (const char* name : HostEditionList) {
        const QString path = FAppDir + QLatin1String(name);
        if (QFileInfo::exists(path)) {
            chosen = path;
            break;
        }
    }
    if (!QFileInfo::exists(chosen)) return;
    QString error;
    std::unique_ptr<ChildProcess> started = ChildProcess::Start(chosen, {}, FAppDir, &error);
    if (!started) {
        qCWarning(lcShell) << "host not started:" << error;
        return;
    }
    FHostProcess = std::move(started);
    qCInfo(lcShell) << "host started:" << QFileInfo(chosen).fileName() << FHostProcess->Pid();
}

void TNavMainForm::ExitMiClick() {
    if (const omx::platform::WindowHandle host = FindWindow(QString(), HostCaption)) {
        // Waits as long as the host lives (it may ask the teacher first); the host's own
        // notifications are served meanwhile. A host gone in between counts as a refusal.
        const LResult answer = SendMessage(host, WM_SHELL_COMMAND, SC_EXIT, SC_EXIT_LPARAM);
        if (answer <= 0) {
            qCInfo(lcShell) << "exit: the host refused to close";
            return;
        }
    } else if (FHostProcess && FHostProcess->Kill()) {
        // Our host before its window exists. SIGKILL: a signal's end carries no chosen exit
        // code, so the 4 the system would set cannot be given here.
        qCInfo(lcShell) << "exit: host" << FHostProcess->Pid() << "stopped";
    }
    close();
}

bool TNavMainForm::CloseHostForUpgrade() {
    if (const omx::platform::WindowHandle host = FindWindow(QString(), HostCaption)) {
        if (SendMessage(host, WM_SHELL_COMMAND, SC_EXIT, SC_EXIT_LPARAM) <= 0) return false;
        // Give a host of ours the time to let go of its files before they are replaced.
        if (FHostProcess) FHostProcess->WaitForExit(10000);
        return true;
    }
    if (FHostProcess && FHostProcess->Kill()) FHostProcess->WaitForExit(10000);
    return true;
}
