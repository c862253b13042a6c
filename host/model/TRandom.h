// The host's one random source: grouping, late sign-ups' group draw, random picks, peer
// marking and joining all draw from it. Uniform without modulo bias; a test passes its own
// seeded source (or a subclass that answers a fixed sequence) where a draw is made.
#pragma once

#include <QtGlobal>

#include <mutex>
#include <random>

class TRandom {
public:
    // Seeded from the system's entropy.
    TRandom();
    // The same sequence of draws on every run.
    explicit TRandom(quint64 seed);
    virtual ~TRandom();
    TRandom(const TRandom&) = delete;
    TRandom& operator=(const TRandom&) = delete;

    // A number from low to high, both included, each equally likely; low when high < low.
    // Safe from any thread.
    virtual qint32 Between(qint32 low, qint32 high);

private:
    // Guards FEngine only; taken by Between for one draw and by nothing else.
    std::mutex FLock;
    std::mt19937_64 FEngine;
};

// The process-wide source, created on first use.
TRandom& ProcessRandom();
