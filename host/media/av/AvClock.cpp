/*
 * Serves wrapping 32-bit millisecond readings from the monotonic clock and judges armed calls
 * against a time limit.
 */
#include "AvClock.h"

#include <time.h>

uint32_t timeGetTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

bool WatchdogExpired(uint64_t stamp, uint32_t now, int64_t limitMs) {
    if (stamp == 0) return false;
    // Widened to signed, so stamp 4294967290 at now 5 gives a negative elapsed time, not 11 ms.
    const int64_t elapsed = int64_t(now) - int64_t(stamp);
    return elapsed < 0 || elapsed > limitMs;
}
