// The one lock of the host's model and the rule for holding model pointers.
//
// Contract: TModelLock guards the course, the lesson, the roster, the activities with
// their contents and answers, the groups, the group chats and the registries. Every
// model operation takes it (it is recursive, so a caller may hold it across several
// operations that must go together, e.g. record an answer, rescore, fill the score
// record). It is never held across a socket write, a sleep, or a wait for the UI thread:
// fill the wire records under the lock, release it, then send the bytes. Workbooks are
// written the same way: a workbook's writer (TBookWriter) takes the lock only to copy what it
// writes; a request waits for that write with the lock released.
//
// Lifetime: model objects are plain pointers owned by their holders, valid only while the
// lock is held. Everything a lesson owns lives as long as the lesson (answers are updated
// in place, never replaced). Whoever frees lesson or roster objects does so under the lock
// and advances the model generation first; a thread that wants to use a pointer after it
// released the lock keeps a TModelRef and, with the lock held again, gets null back once
// the generation has moved on (then it looks the object up again by number).
#pragma once

#include <QtGlobal>

#include <functional>

// RAII holder of the model lock.
class TModelLock {
public:
    TModelLock();
    // Takes the lock unless giveUp() turns true first; Owns() says whether it did. For a thread
    // that must stay able to give up while another holds the lock and waits for it (a
    // workbook's writer, TBookWriter.h). giveUp is asked before each try, again whenever the
    // lock is released and at WakeModelLockWaiters(): it reads atomics only.
    explicit TModelLock(const std::function<bool()>& giveUp);
    ~TModelLock();
    TModelLock(const TModelLock&) = delete;
    TModelLock& operator=(const TModelLock&) = delete;

    bool Owns() const { return FOwns; }

private:
    bool FOwns = false;
};

// Has every thread waiting in TModelLock(giveUp) ask its giveUp again: called by whoever
// made one of them true.
void WakeModelLockWaiters();

// True when the calling thread holds the model lock. Servers assert it is false before
// they write to a socket.
bool ModelLockHeld();

// The current model generation; it only grows.
quint64 ModelGeneration();

// Called (with the lock held) by whoever is about to free lesson or roster objects.
void AdvanceModelGeneration();

// A model pointer remembered across a release of the lock.
template <typename T> class TModelRef {
public:
    TModelRef() = default;
    // Take it with the lock held.
    explicit TModelRef(T* object) : FObject(object), FGeneration(ModelGeneration()) {}
    // With the lock held: the object, or null when model objects were freed since.
    T* Get() const { return FGeneration == ModelGeneration() ? FObject : nullptr; }

private:
    T* FObject = nullptr;
    quint64 FGeneration = 0;
};
