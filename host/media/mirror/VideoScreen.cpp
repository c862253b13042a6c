#include "VideoScreen.h"

bool WithinHoldOff(uint32_t now, uint32_t lastClose) {
    return uint32_t(now - lastClose) < VideoScreen::kHoldOffMs;
}

VideoScreen::VideoScreen(int width, int height, TMirrorAllowEvent allow, TMirrorNameEvent getName)
    : allowSender(std::move(allow)), getSenderName(std::move(getName)), maxWidth(width & ~1),
      maxHeight(height & ~1), logger(RecvLoggerCreate()) {
    RecvLoggerSetLevel(logger.get(), RECV_LOG_DEBUG);
}

VideoScreen::~VideoScreen() {
    {
        std::lock_guard guard(lock);
        zoomedChannel = nullptr;
        channels.clear();
        streamCiphers.clear();
        codecConfigs.clear();
    }
    // The queued audio goes with its queue: no device plays from it any more.
}

void VideoScreen::WakeDisplay() {
    {
        std::lock_guard guard(wakeLock);
        wakeWanted = true;
    }
    wake.notify_one();
}

void VideoScreen::WaitForWork(std::chrono::milliseconds timeout) {
    std::unique_lock guard(wakeLock);
    wake.wait_for(guard, timeout, [this] { return wakeWanted; });
    wakeWanted = false;
}
