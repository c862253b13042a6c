// A stand-in for the host that the shell starts from its program folder under the edition
// names. It records what happens to it in "host.log" in its working folder, one line each:
//   started NAME PID     at start (NAME is the file it was started as)
//   exit-request         when the shell asks it to close
// FAKE_HOST_MODE says how it behaves:
//   agree     (default) registers "FMTRoomMainForm"/"RoomMainForm"; on the exit request it
//             tells the shell (2, 0) and (5, 0) while it closes, answers 2 and ends with 0
//   refuse    the same window, but the exit request is answered 0 and it runs on
//   starting  never gets a window (a host still starting)
//   vanish    the same window, but on the exit request it ends at once without an answer (a
//             host ended by the signal that reached the shell as well)
// With a window it answers the bar's poll with the number in the file "poll" of its working
// folder (0 without it), once after a stall of 300 ms when a file "stall" exists (removed
// then), and logs the
// bar's button commands as "command N".
#include "SharedNames.h"
#include "ShellMessages.h"

#include "ipc/AddressableWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

using namespace omx::platform;

namespace {

void Log(const QString& line) {
    QFile f(QDir::current().filePath(QStringLiteral("host.log")));
    if (f.open(QIODevice::Append)) f.write(line.toUtf8() + '\n');
}

LResult Poll() {
    if (QFileInfo::exists(QStringLiteral("stall"))) {
        // Once: the shell sees the file go when the stalled answer is on its way.
        ::usleep(300 * 1000);
        QFile::remove(QStringLiteral("stall"));
    }
    QFile f(QStringLiteral("poll"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readAll().trimmed().toLongLong();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mode = qEnvironmentVariable("FAKE_HOST_MODE", QStringLiteral("agree"));
    Log(QStringLiteral("started %1 %2")
            .arg(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName())
            .arg(::getpid()));
    if (mode == u"starting") return app.exec();
    AddressableWindow window(HostMainWindow.Class(), HostMainWindow.Title(),
                             [&](unsigned message, WParam wParam, LParam lParam) -> LResult {
                                 if (message == WM_SHELL_COMMAND && wParam == SC_POLL) return Poll();
                                 if (message == WM_SHELL_COMMAND && wParam == SC_BUTTON) {
                                     Log(QStringLiteral("command %1").arg(lParam));
                                     return 0;
                                 }
                                 if (message != WM_SHELL_COMMAND || wParam != SC_EXIT) return 0;
                                 Log(QStringLiteral("exit-request"));
                                 if (mode == u"refuse") return 0;
                                 if (mode == u"vanish") ::_exit(0);
                                 SendToShell(int(WM_SHELL_NOTIFY), SN_LESSON, 0);
                                 SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_MORE, 0);
                                 QTimer::singleShot(0, &app, &QCoreApplication::quit);
                                 return SC_EXIT;
                             });
    return window.Handle() != 0 ? app.exec() : 2;
}
