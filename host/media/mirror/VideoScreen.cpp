/*
 * Sets up and tears down the state the receiver's threads share, and lets the display thread sleep
 * until it is woken or times out.
 */
#include "VideoScreen.h"

bool WithinHoldOff(uint32_t now, uint32_t lastClose) {
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x100 is 512 ms, still
    // inside the hold-off.
    return uint32_t(now - lastClose) < VideoScreen::kHoldOffMs;
}

VideoScreen::VideoScreen(int width, int height, TMirrorAllowEvent allow, TMirrorNameEvent getName)
    : FAllowSender(std::move(allow)), FGetSenderName(std::move(getName)), FMaxWidth(width & ~1),
      FMaxHeight(height & ~1), FLogger(RecvLoggerCreate()) {
    RecvLoggerSetLevel(FLogger.get(), RecvLogLevel::Debug);
}

VideoScreen::~VideoScreen() {
    {
        std::lock_guard guard(FLock);
        FZoomedChannel = nullptr;
        FChannels.clear();
        FStreamCiphers.clear();
        FCodecConfigs.clear();
    }
    // The queued audio goes with its queue: no device plays from it any more.
}

void VideoScreen::WakeDisplay() {
    {
        std::lock_guard guard(FWakeLock);
        FWakeWanted = true;
    }
    FWake.notify_one();
}

void VideoScreen::WaitForWork(std::chrono::milliseconds timeout) {
    std::unique_lock guard(FWakeLock);
    FWake.wait_for(guard, timeout, [this] { return FWakeWanted; });
    // The flag remembers a wake sent before the wait began; clearing it merges several into one
    // pass.
    FWakeWanted = false;
}
