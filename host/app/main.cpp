// Ombrix, the classroom host. It takes no command-line arguments.
#include "HostStartup.h"
#include "THostApplication.h"

int main(int argc, char** argv) {
    THostApplication app(argc, argv);
    THostOptions options;
    // TODO(ipc): the shell's guard and the registered message come from the platform IPC
    // library; until it is linked here no guard can be found and the host refuses to start.
    options.platform.probeGuard = [](const QString&, QString* error) {
        if (error) *error = QStringLiteral("platform IPC not linked");
        return TGuardProbe::Error;
    };
    return RunHost(app, options);
}
