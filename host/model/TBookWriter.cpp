#include "TBookWriter.h"

#include "ModelLock.h"
#include "ModelLog.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

namespace {

// Between attempts at a model lock another thread holds. Short: handlers hold it briefly.
constexpr std::chrono::microseconds LockRetry{200};

} // namespace

TBookWriter::TBookWriter(QString name, TSnapshot snapshot)
    : FName(std::move(name)), FSnapshot(std::move(snapshot)) {}

TBookWriter::~TBookWriter() {
    Stop();
}

quint64 TBookWriter::Changed() {
    std::lock_guard lock(FMutex);
    const quint64 ticket = ++FChanged;
    if (!FStop && !FThread.joinable()) FThread = std::thread([this] { Run(); });
    FWake.notify_all();
    return ticket;
}

bool TBookWriter::Wait(quint64 ticket) {
    // The thread needs the lock to take the change: a holder writes it himself.
    if (ModelLockHeld()) return WriteNow();
    std::unique_lock lock(FMutex);
    FWake.wait(lock, [&] { return FDone >= ticket || FClosed; });
    return FStored >= ticket;
}

bool TBookWriter::WaitForChanges() {
    quint64 last = 0;
    {
        std::lock_guard lock(FMutex);
        last = FChanged;
    }
    return last == 0 || Wait(last);
}

bool TBookWriter::WriteNow() {
    // Taken before anything else, as every owner's write takes it: an owner holding it never
    // waits for one that waits for it. The thread gives up taking while an owner waits.
    std::optional<TModelLock> model(std::in_place);
    std::unique_lock lock(FMutex);
    ++FOwnerWaits;
    FWake.wait(lock, [this] { return !FBusy && !FInline; });
    FInline = true;
    const quint64 taken = ++FChanged;
    FTaken = std::max(FTaken, taken);
    lock.unlock();

    bool wrote = false;
    bool ok = false;
    try {
        TWrite write = FSnapshot();
        // A caller that holds the lock keeps it; the write itself needs none.
        model.reset();
        wrote = bool(write);
        ok = wrote && write();
    } catch (const std::exception& e) {
        qCWarning(lcModel) << "cannot write" << FName << ":" << e.what();
    }

    lock.lock();
    FInline = false;
    --FOwnerWaits;
    FDone = std::max(FDone, taken);
    if (ok) FStored = std::max(FStored, taken);
    if (wrote) ++FWrites;
    FWake.notify_all();
    return ok;
}

void TBookWriter::Stop() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable()) FThread.join();
    std::lock_guard lock(FMutex);
    FClosed = true;
    FWake.notify_all();
}

void TBookWriter::Finish() {
    bool pending = false;
    {
        std::lock_guard lock(FMutex);
        pending = !FClosed && FChanged > FStored;
    }
    if (pending) WriteNow();
    Stop();
}

quint64 TBookWriter::Writes() const {
    std::lock_guard lock(FMutex);
    return FWrites;
}

void TBookWriter::Run() {
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStop || (FOwnerWaits == 0 && !FInline && FChanged > FTaken); });
            if (FStop) return;
            FBusy = true;
        }
        TWrite write;
        quint64 taken = 0;
        bool took = false;
        bool ok = false;
        try {
            took = Take(write, taken);
            ok = took && write && write();
        } catch (const std::exception& e) {
            qCWarning(lcModel) << "cannot write" << FName << ":" << e.what();
        }
        Ended(taken, took && write, ok);
    }
}

bool TBookWriter::Take(TWrite& write, quint64& taken) {
    for (;;) {
        {
            TModelLock model(std::try_to_lock);
            if (model.Owns()) {
                {
                    // Read with the model lock held: every change numbered up to here is in
                    // the model the snapshot reads.
                    std::lock_guard lock(FMutex);
                    if (FStop || FOwnerWaits > 0) return false;
                    taken = FChanged;
                    FTaken = taken;
                }
                write = FSnapshot();
                return true;
            }
        }
        // The holder may be the owner stopping this thread or writing the book himself.
        if (FStop || FOwnerWaits > 0) return false;
        std::this_thread::sleep_for(LockRetry);
    }
}

void TBookWriter::Ended(quint64 taken, bool wrote, bool ok) {
    std::lock_guard lock(FMutex);
    FBusy = false;
    if (taken > 0) {
        FDone = std::max(FDone, taken);
        if (ok) FStored = std::max(FStored, taken);
    }
    if (wrote) ++FWrites;
    FWake.notify_all();
}

void TSaveTicket::Add(std::shared_ptr<TBookWriter> writer, quint64 change) {
    if (writer) FWaits.emplace_back(std::move(writer), change);
}

void TSaveTicket::Add(const TSaveTicket& other) {
    FWaits.insert(FWaits.end(), other.FWaits.begin(), other.FWaits.end());
}

bool TSaveTicket::Wait() const {
    bool stored = true;
    for (const auto& [writer, change] : FWaits)
        stored = writer->Wait(change) && stored;
    return stored;
}
