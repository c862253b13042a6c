// Ombrix, the classroom host. It takes no command-line arguments.
#include "HostStartup.h"
#include "QtTexts.h"
#include "TFrameEngine.h"
#include "THostApplication.h"

int main(int argc, char** argv) {
    PrepareForDeviceConnections();
    THostApplication app(argc, argv);
    LoadQtChineseTexts();
    THostOptions options;
    options.platform = RealHostPlatform();
    return RunHost(app, options);
}
