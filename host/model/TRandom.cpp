#include "TRandom.h"

namespace {

quint64 SystemSeed() {
    std::random_device device;
    return (static_cast<quint64>(device()) << 32) ^ device();
}

} // namespace

TRandom::TRandom() : FEngine(SystemSeed()) {}

TRandom::TRandom(quint64 seed) : FEngine(seed) {}

TRandom::~TRandom() = default;

qint32 TRandom::Between(qint32 low, qint32 high) {
    if (high <= low) return low;
    // The standard distribution rejects the biased tail instead of taking a remainder.
    std::uniform_int_distribution<qint32> distribution(low, high);
    std::lock_guard<std::mutex> guard(FLock);
    return distribution(FEngine);
}

TRandom& ProcessRandom() {
    static TRandom random;
    return random;
}
