/*
 * Counts failed logins per address in one locked map, where Blocked is asked first and Failed or
 * Succeeded records the outcome.
 */
#include "TLoginThrottle.h"

bool TLoginThrottle::Blocked(const QString& address, TClock::time_point now) {
    std::lock_guard lock(FLock);
    const auto found = FRecords.find(address);
    if (found == FRecords.end() || found->second.failures < FMaxFailures) return false;
    if (now < found->second.blockedUntil) return true;
    // The block is over: the address starts afresh.
    FRecords.erase(found);
    return false;
}

void TLoginThrottle::Failed(const QString& address, TClock::time_point now) {
    std::lock_guard lock(FLock);
    TRecord& record = FRecords[address];
    // Only the failure that reaches the limit sets the end: with a limit of 5, a sixth does not
    // extend the block.
    if (++record.failures == FMaxFailures) record.blockedUntil = now + FBlockFor;
}

void TLoginThrottle::Succeeded(const QString& address) {
    std::lock_guard lock(FLock);
    FRecords.erase(address);
}

void TLoginThrottle::SetBlockTime(std::chrono::milliseconds blockFor) {
    std::lock_guard lock(FLock);
    FBlockFor = blockFor;
}
