// One engine of the push benchmark, run as its own process so its CPU time is its own:
//   media_push_bench paint SECONDS        the moving picture
//   media_push_bench dxgi URL SECONDS     the grab-and-encode pusher
//   media_push_bench grab URL SECONDS     the x11grab engine
//   media_push_bench team SECONDS URL...  main-screen broadcast: one pusher, a stream per URL
// push_bench.py runs the first three one after the other beside the ffmpeg CLI;
// team_push_bench.py runs the last with one and with six group screens.
#include "MovingPicture.h"
#include "TDxgiPusherThread.h"
#include "TPusherThread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

template <typename Engine> int Push(const QString& url, int seconds) {
    if (!Engine::PushStart(url, 1920, 1080)) {
        std::fprintf(stderr, "push did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Engine::PushStop();
    for (int i = 0; i < 100 && Engine::IsPushing(url); ++i)
        std::this_thread::sleep_for(100ms);
    return 0;
}

} // namespace

// What the group-screen dialog starts in main-screen broadcast: every screen's push at once,
// at the captured size capped at 1920 x 1080.
int PushTeam(int seconds, char** urls, int count) {
    for (int i = 0; i < count; ++i)
        if (!TDxgiPusherThread::PushStart(QString::fromLocal8Bit(urls[i]), 1920, 1080)) {
            std::fprintf(stderr, "push did not start\n");
            return 1;
        }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    TDxgiPusherThread::PushStop();
    for (int i = 0; i < 100; ++i) {
        bool any = false;
        for (int u = 0; u < count; ++u)
            any = any || TDxgiPusherThread::IsPushing(QString::fromLocal8Bit(urls[u]));
        if (!any) break;
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "paint")) return RunMovingPicture(std::atoi(argv[2]));
    if (argc >= 4 && !std::strcmp(argv[1], "team")) return PushTeam(std::atoi(argv[2]), argv + 3, argc - 3);
    if (argc == 4) {
        const QString url = QString::fromLocal8Bit(argv[2]);
        const int seconds = std::atoi(argv[3]);
        if (!std::strcmp(argv[1], "dxgi")) return Push<TDxgiPusherThread>(url, seconds);
        if (!std::strcmp(argv[1], "grab")) return Push<TPusherThread>(url, seconds);
    }
    std::fprintf(stderr,
                 "usage: media_push_bench paint SECONDS | dxgi|grab URL SECONDS | team SECONDS URL...\n");
    return 2;
}
