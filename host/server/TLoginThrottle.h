// Slows down password guessing on the teacher's login: after a run of failures from one peer
// address, that address is refused outright for a while, whatever it sends.
#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <mutex>

class TLoginThrottle {
public:
    using TClock = std::chrono::steady_clock;

    TLoginThrottle(int maxFailures, std::chrono::milliseconds blockFor)
        : FMaxFailures(maxFailures), FBlockFor(blockFor) {}

    // True while address is refused.
    bool Blocked(const QString& address, TClock::time_point now = TClock::now());
    // A failed attempt; the one that completes the run starts the block.
    void Failed(const QString& address, TClock::time_point now = TClock::now());
    // A successful login forgets the address's failures.
    void Succeeded(const QString& address);

    void SetBlockTime(std::chrono::milliseconds blockFor);

private:
    struct TRecord {
        int failures = 0;
        TClock::time_point blockedUntil{};
    };

    const int FMaxFailures;
    // Guards FBlockFor and FRecords. Taken by the login handler's calls above for a lookup or
    // an update; nothing else is done while it is held.
    std::mutex FLock;
    std::chrono::milliseconds FBlockFor;
    std::map<QString, TRecord> FRecords;
};
