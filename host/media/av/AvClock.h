// The 32-bit millisecond clock the media loops pace and watch with: a monotonic count that
// wraps after about 49.7 days, as the callers' arithmetic expects.
#pragma once

#include <cstdint>

uint32_t timeGetTime();

// Whether a network call armed at `stamp` (a timeGetTime reading, 0 = not armed) has run for
// longer than `limitMs` at clock reading `now`. A reading below the stamp means the counter
// wrapped during the call, which counts as expired: a stall never outlives one wrap.
bool WatchdogExpired(uint64_t stamp, uint32_t now, int64_t limitMs);
