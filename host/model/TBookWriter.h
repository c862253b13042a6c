// Group commit of one workbook: whoever changes what the book shows marks the change and, when
// a device waits for it to be stored, waits for a write that holds it. The book's one writer
// thread takes what must be written under the model lock (cells filled and copied, cheap),
// then serialises and replaces the file outside it, so no request waits behind another's disk
// and the changes that arrive while a write runs share the next one.
#pragma once

#include "ModelLock.h"
#include "thread/Worker.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class TBookWriter {
public:
    // A write taken under the model lock and run without it: it holds copies, never a model
    // pointer. True when the file was replaced; a failure is logged by the write.
    using TWrite = std::function<bool()>;
    // Runs with the model lock held: what to write now, or an empty write when there is
    // nothing to write (no book).
    using TSnapshot = std::function<TWrite()>;

    TBookWriter(QString name, TSnapshot snapshot);
    // Stop().
    ~TBookWriter();
    TBookWriter(const TBookWriter&) = delete;
    TBookWriter& operator=(const TBookWriter&) = delete;

    // Marks a change made before the call and gives its number; the thread starts at the first
    // one. Any thread, model lock held or not.
    quint64 Changed();
    // Waits until a write that began after change `ticket` has ended; whether it replaced the
    // file. A failed write releases its waiters too: the next write retries it. Once stopped,
    // a change no write took gives false at once. Never with the model lock held.
    bool Wait(quint64 ticket);
    // Waits until every change marked so far is in a write that ended; whether all of them
    // were stored. Never with the model lock held.
    bool WaitForChanges();
    // Waits for the thread's write under way, then writes everything on the calling thread,
    // model lock held or not; the waiters of every change made so far are released. True
    // when the file was replaced.
    bool WriteNow();
    // Ends the thread: a write under way finishes, nothing more is written by it. Safe with the
    // model lock held. The owner calls it before it frees what the snapshot reads.
    void Stop();
    // Stop(), after writing on the calling thread when a change is not stored yet: what an
    // owner changed before it goes is never lost. Model lock held or not.
    void Finish();

    // Writes that ended (done or failed), for tests and benchmarks.
    quint64 Writes() const;

    // Tells of failed writes: called once per failure, when a write fails after the book's
    // last write stored (or as its first), not again until a write stored; before the write's
    // waiters are released. Runs on the thread that wrote, outside the writer's lock (a
    // WriteNow caller may hold the model lock); must not take the model lock: an owner
    // holding it may be joining that thread.
    void NoticeFailures(std::function<void()> notice);

private:
    void Run();
    // Runs a write taken under the model lock, `model`, which it releases first.
    bool RunWrite(std::optional<TModelLock>& model, bool& wrote);
    // Gives the failure notice when this write is a new failure: before the write's waiters
    // are released, so the teacher hears of it no later than the devices. FMutex free.
    void Told(bool wrote, bool ok);
    // Records the end of a write that held changes up to `taken` and releases its waiters.
    // FMutex held.
    void Ended(quint64 taken, bool wrote, bool ok);
    // The thread is gone (it threw, or none could be made): its waiters are released, not
    // stored, and the failure told; the owner's WriteNow and Finish still write. FMutex free.
    void Lost();

    const QString FName;
    const TSnapshot FSnapshot;

    // Guards the numbers and flags below; never held while taking the model lock (the model
    // lock may be held while taking it) nor while a write runs.
    //
    // Invariant, whenever FMutex is free:
    //   FStored <= FDone <= FTaken <= FChanged: changes are numbered as they are marked; a
    //   write holds every change up to the number it read with the model lock held (FTaken);
    //   an ended write raised FDone to its number, and FStored too when it replaced the file.
    //   At most one write runs: FBusy (the thread, from its take to its write's end) and FInline
    //   (a WriteNow, likewise) are never both true, and a write begins only with both false.
    //   The thread takes only while no owner waits (FOwnerWaits == 0) and it is not stopped;
    //   it waits for the model lock with FBusy false, so an owner holding that lock never
    //   waits for it (it gives up instead, TModelLock(giveUp)).
    //   A waiter for change n is released once FDone >= n, FClosed or FLost; stored iff
    //   FStored >= n.
    //   FFailing: the last write that ended failed, and its notice was given.
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    quint64 FChanged = 0; // the last change marked
    quint64 FTaken = 0;   // the last change a write took
    quint64 FDone = 0;    // the last change a write that ended held
    quint64 FStored = 0;  // the last change a successful write held
    quint64 FWrites = 0;
    bool FBusy = false;   // the thread is taking or writing
    bool FInline = false; // a WriteNow writes
    bool FClosed = false;
    bool FLost = false; // the thread ended early or never ran
    bool FFailing = false;
    std::function<void()> FNotice;
    // Also read without FMutex by the thread waiting for the model lock (its giveUp).
    std::atomic<bool> FStop{false};
    std::atomic<int> FOwnerWaits{0}; // WriteNow callers that want the book
    omx::platform::TWorker FThread;
};

// What a request waits for before it answers: the writes of the books its change went to.
class TSaveTicket {
public:
    TSaveTicket() = default;
    TSaveTicket(std::shared_ptr<TBookWriter> writer, quint64 change) { Add(std::move(writer), change); }

    void Add(std::shared_ptr<TBookWriter> writer, quint64 change);
    void Add(const TSaveTicket& other);
    // Waits for every book's write; true when all replaced their files (nothing to wait for:
    // true). Never with the model lock held.
    bool Wait() const;

private:
    std::vector<std::pair<std::shared_ptr<TBookWriter>, quint64>> FWaits;
};
