// Reports the cost of one host poll as the shell's bar does it every 100 ms: FindWindow by
// class and caption, then SendMessageTimeout to the host window of a second process.
//   ipc_poll_bench [iterations]
#include "IpcPeerMessages.h"
#include "SpawnedProcess.h"

#include "ipc/Messaging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace omx::platform;

int main(int argc, char** argv) {
    QTemporaryDir dir;
    qputenv("OMX_RUNTIME_DIR", QFile::encodeName(dir.path()));
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    SpawnedProcess host(
        QStringLiteral(IPC_PEER),
        {QStringLiteral("window"), QStringLiteral("FMTRoomMainForm"), QStringLiteral("RoomMainForm")});
    if (!host.ReadLine().startsWith(QStringLiteral("ready "))) {
        std::fprintf(stderr, "peer did not start\n");
        return 1;
    }
    qint64 findNs = 0, sendNs = 0;
    int failures = 0;
    QElapsedTimer t;
    for (int i = 0; i < iterations; ++i) {
        t.start();
        const WindowHandle h = FindWindow(QStringLiteral("FMTRoomMainForm"), QStringLiteral("RoomMainForm"));
        findNs += t.nsecsElapsed();
        t.start();
        LResult r = 0;
        if (!SendMessageTimeout(h, ipcpeer::Echo, 1, 0, 100, &r) || r != 1) ++failures;
        sendNs += t.nsecsElapsed();
    }
    std::printf("host poll over %d iterations: FindWindow %.1f us, SendMessageTimeout %.1f us, failures %d\n",
                iterations, findNs / 1000.0 / iterations, sendNs / 1000.0 / iterations, failures);
    return failures == 0 ? 0 : 1;
}
