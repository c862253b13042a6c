#include "TBookWriter.h"

#include "ModelLog.h"
#include "posix/Fd.h"

#include <algorithm>
#include <cerrno>
#include <exception>

TBookWriter::TBookWriter(QString name, TSnapshot snapshot)
    : FName(std::move(name)), FSnapshot(std::move(snapshot)), FThread(QStringLiteral("book ") + FName) {}

TBookWriter::~TBookWriter() {
    Stop();
}

quint64 TBookWriter::Changed() {
    bool lost = false;
    quint64 ticket = 0;
    {
        std::lock_guard lock(FMutex);
        ticket = ++FChanged;
        if (!FStop && !FThread.Started()) {
            omx::platform::TWorkerStart start;
            start.failed = [this](const QString&) { Lost(); };
            if (!FThread.Start([this] { Run(); }, std::move(start))) {
                qCWarning(lcModel) << "no writer thread for" << FName << ":"
                                   << omx::platform::ErrnoText(errno);
                lost = true;
            }
        }
        FWake.notify_all();
    }
    if (lost) Lost();
    return ticket;
}

void TBookWriter::Lost() {
    // Told as a failed write is: nothing the thread would have written is stored now. Told
    // first, so that a waiter the loss releases finds the teacher told.
    Told(true, false);
    std::lock_guard lock(FMutex);
    FLost = true;
    FBusy = false;
    FWake.notify_all();
}

bool TBookWriter::Wait(quint64 ticket) {
    // The thread needs the lock to take the change: a holder writes it himself.
    if (ModelLockHeld()) return WriteNow();
    std::unique_lock lock(FMutex);
    FWake.wait(lock, [&] { return FDone >= ticket || FClosed || FLost; });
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
    const bool ok = RunWrite(model, wrote);

    Told(wrote, ok);
    lock.lock();
    FInline = false;
    --FOwnerWaits;
    Ended(taken, wrote, ok);
    return ok;
}

bool TBookWriter::RunWrite(std::optional<TModelLock>& model, bool& wrote) {
    try {
        TWrite write = FSnapshot();
        // A caller that holds the lock keeps it; the write itself needs none.
        model.reset();
        wrote = bool(write);
        return wrote && write();
    } catch (const std::exception& e) {
        model.reset();
        wrote = true; // a write that threw failed
        qCWarning(lcModel) << "cannot write" << FName << ":" << e.what();
        return false;
    }
}

void TBookWriter::Stop() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    // The thread may be waiting for the model lock this caller holds: it gives up.
    WakeModelLockWaiters();
    FThread.Join();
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

void TBookWriter::NoticeFailures(std::function<void()> notice) {
    std::lock_guard lock(FMutex);
    FNotice = std::move(notice);
}

void TBookWriter::Run() {
    const auto giveUp = [this] { return FStop.load() || FOwnerWaits.load() > 0; };
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStop || (FOwnerWaits == 0 && !FInline && FChanged > FTaken); });
            if (FStop) return;
        }
        // Not busy while it waits: an owner holding the model lock goes ahead, and makes it
        // give up when it must wait for the thread (Stop).
        std::optional<TModelLock> model(std::in_place, giveUp);
        if (!model->Owns()) continue;
        quint64 taken = 0;
        {
            // Read with the model lock held: every change numbered up to here is in the model
            // the snapshot reads. An owner's write may have taken them meanwhile.
            std::lock_guard lock(FMutex);
            if (FStop || FOwnerWaits > 0 || FInline || FChanged <= FTaken) continue;
            FBusy = true;
            taken = FChanged;
            FTaken = taken;
        }
        bool wrote = false;
        const bool ok = RunWrite(model, wrote);
        Told(wrote, ok);
        std::lock_guard lock(FMutex);
        FBusy = false;
        Ended(taken, wrote, ok);
    }
}

void TBookWriter::Told(bool wrote, bool ok) {
    std::function<void()> notice;
    {
        std::lock_guard lock(FMutex);
        if (ok) FFailing = false;
        if (!wrote || ok || FFailing) return;
        FFailing = true;
        notice = FNotice;
    }
    if (notice) notice();
}

void TBookWriter::Ended(quint64 taken, bool wrote, bool ok) {
    FDone = std::max(FDone, taken);
    if (ok) FStored = std::max(FStored, taken);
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
