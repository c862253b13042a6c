// The screen broadcast for broadcast_bench.py, run as its own process so its CPU time is its
// own:
//   media_broadcast_bench paint SECONDS   the moving picture
//   media_broadcast_bench serve SECONDS   the broadcast on free ports; prints the RTSP port
#include "MovingPicture.h"
#include "TServerThread.h"

#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "paint")) return RunMovingPicture(std::atoi(argv[2]));
    if (argc == 3 && !std::strcmp(argv[1], "serve")) {
        setenv("OMX_PORT_554", "0", 1);
        setenv("OMX_PORT_8080", "0", 1);
        setenv("OMX_PORT_6970", "0", 1);
        try {
            TServerThread::BroadcastStart();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        std::printf("%u\n", unsigned(TServerThread::RtspPort()));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        TServerThread::BroadcastStop();
        return 0;
    }
    std::fprintf(stderr, "usage: media_broadcast_bench paint|serve SECONDS\n");
    return 2;
}
