// The workbook writer's group commit with a stand-in book: a "model" value changed under the
// model lock, a write that takes a few milliseconds and keeps the value it was given. Run under
// ThreadSanitizer (scripts/tsan-model) it must stay silent.
#include "ModelLock.h"
#include "TBookWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// What the writer writes: the model's value when the write began, stored when it ended.
struct TStandInBook {
    int value = 0;                // model lock
    std::atomic<int> stored{0};   // the last value written
    std::atomic<int> failures{0}; // writes still to fail
    std::atomic<int> snapshots{0};
    std::atomic<int> writesUnderLock{0};

    std::shared_ptr<TBookWriter> Writer() {
        return std::make_shared<TBookWriter>(QStringLiteral("a stand-in book"), [this] {
            EXPECT_TRUE(ModelLockHeld());
            ++snapshots;
            const int taken = value;
            return TBookWriter::TWrite([this, taken] {
                if (ModelLockHeld()) ++writesUnderLock;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                if (failures > 0) {
                    --failures;
                    return false;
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
    EXPECT_LT(writer->Writes(), quint64(Threads * Rounds / 2))
        << "changes that arrive together share a write";
    EXPECT_EQ(quint64(book.snapshots), writer->Writes());
    EXPECT_EQ(book.writesUnderLock, 0) << "the writer writes outside the model lock";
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
