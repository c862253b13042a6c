// The workbook writer's group commit with a stand-in book: a "model" value changed under the
// model lock, a write that takes a few milliseconds (or waits at a gate the test opens) and
// keeps the value it was given. Run under ThreadSanitizer (scripts/tsan-model) it must stay
// silent.
#include "ModelLock.h"
#include "TBookWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What the writer writes: the model's value when the write began, stored when it ended.
struct TStandInBook {
    int value = 0;                // model lock
    std::atomic<int> stored{0};   // the last value written
    std::atomic<int> failures{0}; // writes still to fail
    std::atomic<int> throws{0};   // writes still to throw what is no std::exception
    std::atomic<int> snapshots{0};
    std::atomic<int> writesUnderLock{0};
    std::atomic<int> notices{0};
    // While closed, a write waits at the gate once it began (began counts them).
    std::mutex gateMutex;
    std::condition_variable gateMoved;
    bool gateClosed = false;
    int began = 0;

    void CloseGate() {
        std::lock_guard lock(gateMutex);
        gateClosed = true;
    }
    void OpenGate() {
        {
            std::lock_guard lock(gateMutex);
            gateClosed = false;
        }
        gateMoved.notify_all();
    }
    void WaitUntilBegan(int writes) {
        std::unique_lock lock(gateMutex);
        gateMoved.wait(lock, [&] { return began >= writes; });
    }

    std::shared_ptr<TBookWriter> Writer() {
        return std::make_shared<TBookWriter>(QStringLiteral("a stand-in book"), [this] {
            EXPECT_TRUE(ModelLockHeld());
            ++snapshots;
            const int taken = value;
            return TBookWriter::TWrite([this, taken] {
                if (ModelLockHeld()) ++writesUnderLock;
                {
                    std::unique_lock lock(gateMutex);
                    ++began;
                    gateMoved.notify_all();
                    gateMoved.wait(lock, [&] { return !gateClosed; });
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                if (failures > 0) {
                    --failures;
                    return false;
                }
                if (throws > 0) {
                    --throws;
                    throw 42;
                }
                stored = taken;
                return true;
            });
        });
    }

    // A change as a handler makes it: under the lock, then marked.
    int Change(TBookWriter& writer, quint64& ticket) {
        int mine = 0;
        {
            TModelLock lock;
            mine = ++value;
        }
        ticket = writer.Changed();
        return mine;
    }
};

} // namespace

TEST(BookWriterTest, ChangesMadeTogetherShareWritesAndEachWaitsForOneHoldingIt) {
    TStandInBook book;
    const auto writer = book.Writer();
    constexpr int Threads = 12;
    constexpr int Rounds = 10;
    std::atomic<int> unstored{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < Rounds; ++r) {
                quint64 ticket = 0;
                const int mine = book.Change(*writer, ticket);
                // Acknowledged only now: the file must hold the change.
                if (!TSaveTicket(writer, ticket).Wait() || book.stored < mine) ++unstored;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(unstored, 0);
    EXPECT_EQ(book.stored, Threads * Rounds);
    EXPECT_EQ(quint64(book.snapshots), writer->Writes());
    EXPECT_EQ(book.writesUnderLock, 0) << "the writer writes outside the model lock";
}

// Every change marked while a write runs shares the next write, however the threads are
// scheduled: the first write is held at the gate until all of them are marked.
TEST(BookWriterTest, ChangesMarkedDuringAWriteShareTheNextOne) {
    TStandInBook book;
    const auto writer = book.Writer();
    book.CloseGate();
    quint64 first = 0;
    book.Change(*writer, first);
    book.WaitUntilBegan(1);

    constexpr int Threads = 12;
    std::atomic<int> marked{0};
    std::atomic<int> unstored{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            quint64 ticket = 0;
            const int mine = book.Change(*writer, ticket);
            ++marked;
            if (!TSaveTicket(writer, ticket).Wait() || book.stored < mine) ++unstored;
        });
    while (marked < Threads)
        std::this_thread::yield();
    book.OpenGate();
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(TSaveTicket(writer, first).Wait());
    EXPECT_EQ(unstored, 0);
    EXPECT_EQ(book.stored, Threads + 1);
    EXPECT_EQ(writer->Writes(), 2u) << "the changes marked during the first write share the second";
    EXPECT_EQ(book.snapshots, 2);
}

// The owner stops the writer while holding the model lock the thread is waiting for: the
// thread gives up at once instead of polling, and Stop returns.
TEST(BookWriterTest, StopWhileTheThreadWaitsForTheModelLock) {
    TStandInBook book;
    const auto writer = book.Writer();
    quint64 ticket = 0;
    {
        TModelLock lock;
        ticket = writer->Changed(); // the thread starts and waits for this lock
        std::this_thread::yield();
        writer->Stop();
    }
    EXPECT_FALSE(TSaveTicket(writer, ticket).Wait());
    EXPECT_EQ(book.snapshots, 0);
}

TEST(BookWriterTest, AFailureIsNoticedOnceUntilAWriteStores) {
    TStandInBook book;
    const auto writer = book.Writer();
    writer->NoticeFailures([&book] {
        EXPECT_FALSE(ModelLockHeld());
        ++book.notices;
    });
    book.failures = 3;
    for (int i = 0; i < 3; ++i) {
        quint64 ticket = 0;
        book.Change(*writer, ticket);
        EXPECT_FALSE(TSaveTicket(writer, ticket).Wait()) << i;
    }
    EXPECT_EQ(book.notices, 1) << "three failed writes in a row are one failure";
    quint64 ticket = 0;
    book.Change(*writer, ticket);
    EXPECT_TRUE(TSaveTicket(writer, ticket).Wait());
    book.failures = 1;
    book.Change(*writer, ticket);
    EXPECT_FALSE(TSaveTicket(writer, ticket).Wait());
    EXPECT_EQ(book.notices, 2) << "a failure after a stored write is told again";
}

TEST(BookWriterTest, AFailedWriteReleasesItsWaitersAndTheNextWriteStoresIt) {
    TStandInBook book;
    const auto writer = book.Writer();
    book.failures = 1;
    quint64 first = 0;
    book.Change(*writer, first);
    EXPECT_FALSE(TSaveTicket(writer, first).Wait());
    EXPECT_EQ(book.stored, 0);

    quint64 second = 0;
    book.Change(*writer, second);
    EXPECT_TRUE(TSaveTicket(writer, second).Wait());
    EXPECT_EQ(book.stored, 2) << "the retry holds the failed write's change too";
    EXPECT_EQ(writer->Writes(), 2u);
}

TEST(BookWriterTest, TheOwnerWritesLastAndStopsWhileHoldingTheLock) {
    TStandInBook book;
    const auto writer = book.Writer();
    quint64 before = 0;
    quint64 after = 0;
    {
        TModelLock lock;
        // The thread starts and wants the lock this thread holds: neither may wait for the other.
        book.Change(*writer, before);
        EXPECT_TRUE(writer->WriteNow());
        EXPECT_EQ(book.stored, 1);
        // A holder that waits writes the change himself.
        book.Change(*writer, after);
        EXPECT_TRUE(TSaveTicket(writer, after).Wait());
        EXPECT_EQ(book.stored, 2);
        book.Change(*writer, after);
        writer->Stop();
    }
    EXPECT_TRUE(TSaveTicket(writer, before).Wait());
    EXPECT_FALSE(TSaveTicket(writer, after).Wait()) << "a stopped writer's waiter is not kept waiting";
    EXPECT_EQ(book.stored, 2);
    // The owner's last write still writes.
    EXPECT_TRUE(writer->WriteNow());
    EXPECT_EQ(book.stored, 3);
}

// A write that throws what the writer does not catch ends its thread: the waiters are released
// unstored and the teacher told, instead of the process ending or a device waiting for ever;
// the owner's last write still stores the change.
TEST(BookWriterTest, AThreadEndedByAnExceptionReleasesItsWaitersAndTheOwnerStillWrites) {
    TStandInBook book;
    const auto writer = book.Writer();
    writer->NoticeFailures([&book] { ++book.notices; });
    book.throws = 1;
    quint64 first = 0;
    book.Change(*writer, first);
    EXPECT_FALSE(TSaveTicket(writer, first).Wait());
    quint64 second = 0;
    book.Change(*writer, second);
    EXPECT_FALSE(TSaveTicket(writer, second).Wait()) << "no thread writes it any more";
    EXPECT_EQ(book.notices, 1);
    EXPECT_EQ(book.stored, 0);
    writer->Finish();
    EXPECT_EQ(book.stored, 2) << "the owner's last write holds both changes";
}
