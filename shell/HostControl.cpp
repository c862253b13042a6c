// Starting the host, asking it to close, and stopping the host this shell started.
#include "TNavMainForm.h"

#include "Global.h"

#include "ipc/Messaging.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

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

bool TNavMainForm::AskHostToClose(omx::platform::WindowHandle host) {
    // Waits as long as the host lives (it may ask the teacher first); the host's own
    // notifications are served meanwhile.
    bool answered = false;
    const LResult answer = SendMessage(host, WM_SHELL_COMMAND, SC_EXIT, SC_EXIT_LPARAM, &answered);
    if (answered) {
        if (answer <= 0) qCInfo(lcShell) << "exit: the host refused to close";
        return answer > 0;
    }
    // No answer: the host's window or process went during the exchange, as when a session's
    // end signals both programs at once. A host that is gone or going refuses nothing; one
    // still there after the bound could not be asked and is left as it is.
    if (HostGone(host)) {
        qCInfo(lcShell) << "exit: the host went without an answer";
        return true;
    }
    qCWarning(lcShell) << "exit: the host did not answer";
    return false;
}

bool TNavMainForm::HostGone(omx::platform::WindowHandle host) {
    // A host's teardown (its servers' threads joined, the media stopped) takes a few seconds.
    QDeadlineTimer deadline(10000);
    for (;;) {
        const bool ended = !FHostProcess || !FHostProcess->IsRunning();
        if (ended && !IsWindow(host)) return true;
        if (deadline.hasExpired()) return false;
        if (!ended)
            FHostProcess->WaitForExit(50);
        else
            QThread::msleep(50);
    }
}

void TNavMainForm::ExitMiClick() {
    if (const omx::platform::WindowHandle host = FindWindow(QString(), HostCaption)) {
        if (!AskHostToClose(host)) return;
    } else if (FHostProcess && FHostProcess->Kill()) {
        // Our host before its window exists. SIGKILL: a signal's end carries no chosen exit
        // code, so the 4 the system would set cannot be given here.
        qCInfo(lcShell) << "exit: host" << FHostProcess->Pid() << "stopped";
    }
    close();
}

bool TNavMainForm::CloseHostForUpgrade() {
    if (const omx::platform::WindowHandle host = FindWindow(QString(), HostCaption)) {
        if (!AskHostToClose(host)) return false;
        // Give a host of ours the time to let go of its files before they are replaced.
        if (FHostProcess) FHostProcess->WaitForExit(10000);
        return true;
    }
    if (FHostProcess && FHostProcess->Kill()) FHostProcess->WaitForExit(10000);
    return true;
}
