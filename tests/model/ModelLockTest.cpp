// The model lock's contract under threads: one holder at a time, recursive per thread, a
// waiter that may give up does so when told and otherwise gets the lock, and no release is
// lost on any kind of waiter. Run under ThreadSanitizer (scripts/tsan-model) it must stay silent.
#include "ModelLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What the lock guards here: a plain counter, and a mark of whoever is inside.
struct TGuarded {
    long long count = 0;           // model lock
    std::atomic<int> inside{0};    // holders at once
    std::atomic<int> overlaps{0};  // times a holder found another inside
    std::atomic<int> givenUp{0};   // waits that gave up
    std::atomic<bool> stop{false}; // the give-up waiters' signal

    void Touch() {
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++count;
        {
            TModelLock again; // recursive: the holder takes it again at once
            EXPECT_TRUE(again.Owns());
            ++count;
        }
        EXPECT_TRUE(ModelLockHeld());
        inside.fetch_sub(1);
    }
};

TEST(ModelLockTest, RecursiveAndHeldPerThread) {
    EXPECT_FALSE(ModelLockHeld());
    {
        TModelLock outer;
        EXPECT_TRUE(outer.Owns());
        {
            TModelLock inner;
            TModelLock withGiveUp([] { return true; }); // a holder never gives up its own lock
            EXPECT_TRUE(inner.Owns());
            EXPECT_TRUE(withGiveUp.Owns());
        }
        EXPECT_TRUE(ModelLockHeld());
        bool heldThere = true;
        std::thread([&] { heldThere = ModelLockHeld(); }).join();
        EXPECT_FALSE(heldThere);
    }
    EXPECT_FALSE(ModelLockHeld());
    // Released whole: another thread takes it.
    bool owned = false;
    std::thread([&] {
        TModelLock lock([] { return false; });
        owned = lock.Owns();
    }).join();
    EXPECT_TRUE(owned);
}

// Threads of each kind take the lock in a burst, many times over; every turn is alone inside
// and counted, whoever the lock was released to.
TEST(ModelLockTest, BurstsOfEveryKindOfWaiterEachTakeTheirTurnAlone) {
    struct TCase {
        const char* name;
        int plain;  // threads taking TModelLock()
        int giving; // threads taking TModelLock(giveUp) with giveUp false throughout
    };
    const TCase cases[] = {
        {"plain only", 8, 0},
        {"give-up waiters only", 0, 4},
        {"both", 8, 3},
    };
    constexpr int Turns = 2000;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TGuarded guarded;
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < c.plain + c.giving; ++t)
            threads.emplace_back([&, giving = t >= c.plain] {
                for (int i = 0; i < Turns; ++i) {
                    if (giving) {
                        TModelLock lock([&] { return guarded.stop.load(); });
                        if (!lock.Owns()) {
                            ++refused;
                            continue;
                        }
                        guarded.Touch();
                    } else {
                        TModelLock lock;
                        guarded.Touch();
                    }
                }
            });
        for (std::thread& t : threads)
            t.join();
        TModelLock lock;
        EXPECT_EQ(guarded.overlaps, 0);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(guarded.count, 2LL * Turns * (c.plain + c.giving));
    }
}

// A holder that must wait for a thread waiting on the lock makes it give up; plain waiters
// queued meanwhile still get their turns.
TEST(ModelLockTest, AWaiterGivesUpWhenToldWhileTheLockIsHeld) {
    TGuarded guarded;
    std::vector<std::thread> plain;
    std::thread giving;
    {
        TModelLock held;
        giving = std::thread([&] {
            TModelLock lock([&] { return guarded.stop.load(); });
            if (lock.Owns())
                guarded.Touch();
            else
                ++guarded.givenUp;
        });
        for (int t = 0; t < 4; ++t)
            plain.emplace_back([&] {
                TModelLock lock;
                guarded.Touch();
            });
        guarded.stop = true;
        WakeModelLockWaiters();
        giving.join(); // returns only because the waiter gave up: this thread holds the lock
        EXPECT_EQ(guarded.givenUp, 1);
    }
    for (std::thread& t : plain)
        t.join();
    TModelLock lock;
    EXPECT_EQ(guarded.count, 2 * 4);
    EXPECT_EQ(guarded.overlaps, 0);
}

// A waiter told to give up after the lock went free takes nothing and leaves it free.
TEST(ModelLockTest, AGivenUpWaitLeavesTheLockFree) {
    std::atomic<bool> stop{true};
    TModelLock refused([&] { return stop.load(); });
    EXPECT_FALSE(refused.Owns());
    EXPECT_FALSE(ModelLockHeld());
    bool owned = false;
    std::thread([&] {
        TModelLock lock;
        owned = lock.Owns();
    }).join();
    EXPECT_TRUE(owned);
}

} // namespace
