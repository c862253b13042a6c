// Conversions of the board's floating-point values to integers. The board truncates toward
// zero (rounding only where the stroke renderer says so); a value outside int32, or NaN,
// would be undefined behaviour in a plain cast, so these clamp it first.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace board_math {

inline constexpr double kIntMin = double(std::numeric_limits<std::int32_t>::min());
inline constexpr double kIntMax = double(std::numeric_limits<std::int32_t>::max());

// Toward zero, clamped to int32; NaN gives 0.
inline std::int32_t Trunc(double v) {
    if (!(v == v)) return 0;
    if (v <= kIntMin) return std::numeric_limits<std::int32_t>::min();
    if (v >= kIntMax) return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(v);
}

// floor(v + 0.5), clamped likewise; NaN gives int32's minimum, which no canvas contains.
inline std::int32_t RoundHalfUp(float v) {
    if (!(v == v)) return std::numeric_limits<std::int32_t>::min();
    return Trunc(std::floor(double(v) + 0.5));
}

} // namespace board_math
