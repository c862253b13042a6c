#include "VideoScreen.h"

std::atomic<VideoScreen*> VideoScreen::Instance{nullptr};

VideoScreen::VideoScreen() {
    PacketQueueInit(&audioQueue, 0);
    PacketQueueSetOption(&audioQueue, PQ_OPT_MAX_COUNT, reinterpret_cast<void*>(intptr_t{kAudioQueueMax}),
                         nullptr);
}

VideoScreen::~VideoScreen() {
    // The display thread itself ends the receiver: it cannot wait for itself.
    if (displayThread.joinable()) {
        if (displayThread.get_id() == std::this_thread::get_id())
            displayThread.detach();
        else
            displayThread.join();
    }
    PacketQueueDestroy(&audioQueue);
}
