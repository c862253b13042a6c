// Token buckets: what a connection or a sender may ask per second, with a burst on top. Not
// thread-safe; each owner guards its own.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_map>

class TTokenBucket {
public:
    using TClock = std::chrono::steady_clock;

    // perSecond tokens come back each second, up to burst; it starts full.
    TTokenBucket(double perSecond, double burst) : FRate(perSecond), FBurst(burst), FTokens(burst) {}

    // Takes one token: true when there was one.
    bool Take(TClock::time_point now = TClock::now()) {
        Refill(now);
        if (FTokens < 1) return false;
        FTokens -= 1;
        return true;
    }
    // How long until a token is there (zero when one is).
    std::chrono::nanoseconds Wait(TClock::time_point now = TClock::now()) {
        Refill(now);
        if (FTokens >= 1) return {};
        return std::chrono::nanoseconds(qint64((1 - FTokens) / FRate * 1e9) + 1);
    }
    // Full again: nothing was taken for as long as a whole burst takes to come back.
    bool Full(TClock::time_point now) {
        Refill(now);
        return FTokens >= FBurst;
    }

private:
    void Refill(TClock::time_point now) {
        if (now > FLast) {
            FTokens = std::min(FBurst, FTokens + std::chrono::duration<double>(now - FLast).count() * FRate);
            FLast = now;
        }
    }

    const double FRate;
    const double FBurst;
    double FTokens;
    TClock::time_point FLast = TClock::now();
};

// One bucket per key (a sender's address), bounded in number: buckets that came back full are
// forgotten once the book is full, and a key that finds no room is refused.
template <typename TKey> class TRateBook {
public:
    TRateBook(double perSecond, double burst, std::size_t maxKeys)
        : FRate(perSecond), FBurst(burst), FMaxKeys(maxKeys) {}

    bool Take(const TKey& key, TTokenBucket::TClock::time_point now = TTokenBucket::TClock::now()) {
        auto it = FBuckets.find(key);
        if (it == FBuckets.end()) {
            if (FBuckets.size() >= FMaxKeys) Forget(now);
            if (FBuckets.size() >= FMaxKeys) return false;
            it = FBuckets.emplace(key, TTokenBucket(FRate, FBurst)).first;
        }
        return it->second.Take(now);
    }
    std::size_t Keys() const { return FBuckets.size(); }

private:
    void Forget(TTokenBucket::TClock::time_point now) {
        for (auto it = FBuckets.begin(); it != FBuckets.end();)
            it = it->second.Full(now) ? FBuckets.erase(it) : std::next(it);
    }

    const double FRate;
    const double FBurst;
    const std::size_t FMaxKeys;
    std::unordered_map<TKey, TTokenBucket> FBuckets;
};
