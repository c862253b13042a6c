// One engine of the push benchmark, run as its own process so its CPU time is its own:
//   media_push_bench paint SECONDS        the moving picture
//   media_push_bench dxgi URL SECONDS     the grab-and-encode pusher
//   media_push_bench grab URL SECONDS     the x11grab engine
// push_bench.py runs them one after the other beside the ffmpeg CLI.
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

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "paint")) return RunMovingPicture(std::atoi(argv[2]));
    if (argc == 4) {
        const QString url = QString::fromLocal8Bit(argv[2]);
        const int seconds = std::atoi(argv[3]);
        if (!std::strcmp(argv[1], "dxgi")) return Push<TDxgiPusherThread>(url, seconds);
        if (!std::strcmp(argv[1], "grab")) return Push<TPusherThread>(url, seconds);
    }
    std::fprintf(stderr, "usage: media_push_bench paint SECONDS | dxgi|grab URL SECONDS\n");
    return 2;
}
