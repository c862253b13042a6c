// Token buckets: what a connection or a sender may ask per second, with a burst on top. Not
// thread-safe; each owner guards its own.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <list>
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

// One bucket per key (a sender's address), bounded in number: a full book forgets the key it
// heard from longest ago, so that a client cycling through more addresses than the book holds
// cannot keep a new sender out. Constant time per take.
template <typename TKey> class TRateBook {
public:
    TRateBook(double perSecond, double burst, std::size_t maxKeys)
        : FRate(perSecond), FBurst(burst), FMaxKeys(std::max<std::size_t>(maxKeys, 1)) {}

    bool Take(const TKey& key, TTokenBucket::TClock::time_point now = TTokenBucket::TClock::now()) {
        auto it = FBuckets.find(key);
        if (it == FBuckets.end()) {
            if (FBuckets.size() >= FMaxKeys) {
                FBuckets.erase(FOrder.front());
                FOrder.pop_front();
            }
            FOrder.push_back(key);
            it = FBuckets.emplace(key, TEntry{TTokenBucket(FRate, FBurst), std::prev(FOrder.end())}).first;
        } else {
            FOrder.splice(FOrder.end(), FOrder, it->second.place);
        }
        return it->second.bucket.Take(now);
    }
    std::size_t Keys() const { return FBuckets.size(); }

private:
    struct TEntry {
        TTokenBucket bucket;
        typename std::list<TKey>::iterator place; // in FOrder
    };

    const double FRate;
    const double FBurst;
    const std::size_t FMaxKeys;
    // The keys, the one heard from longest ago first.
    std::list<TKey> FOrder;
    std::unordered_map<TKey, TEntry> FBuckets;
};
