// The connection context of one device connection: the socket, the user bound to it and the
// pushes waiting for it. Users hold it shared (TUserBase::connection), so a writer that copied
// it can still write, and fail, after the connection closed.
#pragma once

#include "TFrame.h"
#include "TPushQueue.h"
#include "TUserBase.h"
#include "net/TcpConnection.h"

#include "TRateLimit.h"

#include <atomic>
#include <memory>
#include <mutex>

// The frames a connection is served per second, with a burst on top (a device beats every few
// seconds and asks a few things after its login): a flood waits, unread, behind its own budget.
inline constexpr double FramesPerSecond = 50;
inline constexpr double FrameBurst = 100;

// Screen shots a connection may ask per second, with a burst on top: each costs a screen copy
// and a JPEG of it.
inline constexpr double ScreenShotsPerSecond = 0.5;
inline constexpr double ScreenShotBurst = 2;

class TPushBatch;
class TPushPool;

// The user a connection is bound to. Written with the model lock held and read with it, except
// by the connection's own thread, which binds it and reads it before each frame without the
// lock; atomic so that a binding made elsewhere (a test's) is no race.
class TBoundUser {
public:
    TBoundUser& operator=(TUserBase* user) {
        FUser.store(user, std::memory_order_relaxed);
        return *this;
    }
    operator TUserBase*() const { return FUser.load(std::memory_order_relaxed); }
    TUserBase* operator->() const { return *this; }

private:
    std::atomic<TUserBase*> FUser{nullptr};
};

class TDeviceConnection : public TUserConnection, public std::enable_shared_from_this<TDeviceConnection> {
public:
    explicit TDeviceConnection(std::shared_ptr<omx::platform::TTcpConnection> socket);

    bool IsConnected() const override;
    QString PeerIp() const override;

    // Writes one frame with the model lock released. Frames to a bound user are written under
    // that user's write lock by the caller; false when the write failed (the socket is shut).
    bool Write(const TOutFrame& frame);
    // Shuts the socket; its thread then ends the connection.
    void Disconnect();

    // Queues a push for item.user; a worker of the batch's pool stamps the user's push counter
    // and writes it in its turn, once the batch started. False, the task settled as not
    // written, once the connection ended.
    bool QueuePush(TPushItem item, TPushBatch& batch);
    // Called by a writer of responses right after it let go of the user's write lock.
    void ResumePushes(TPushPool& pool);
    // The connection ended: waiting pushes are given up, later ones refused.
    void ClosePushes();

    omx::platform::TTcpConnection& Socket() { return *FSocket; }

    // One screen shot at a time per connection: true, and the slot taken, when none ran here;
    // EndScreenShot gives it back.
    bool BeginScreenShot() { return !FScreenShot.exchange(true); }
    void EndScreenShot() { FScreenShot = false; }

    // The user bound to the connection; null until a request binds one and after the
    // disconnect. Model lock, but for its own thread's read before each frame.
    TBoundUser user;
    // When user was bound, in the order of the engine's bindings: of an account's open
    // connections the last bound is the account's. Model lock.
    quint64 bound = 0;
    // When the connection was accepted (made): the login wait runs from here, and an account's
    // oldest connection goes first.
    const omx::platform::TTcpConnection::TClock::time_point accepted;
    // The connection's frame budget; its own thread only.
    TTokenBucket frames{FramesPerSecond, FrameBurst};
    // Whether a screen shot may be made now (its rate per connection), taking one when so.
    bool TakeScreenShotTurn();

private:
    TPushQueue::TScheduler Scheduler(TPushPool& pool);
    TPushQueue::TScheduler Scheduler(TPushBatch& batch);
    // With the user's write lock held: stamps the counter and writes the frame.
    bool WritePush(const TPushItem& item);

    const std::shared_ptr<omx::platform::TTcpConnection> FSocket;
    TPushQueue FPushes;
    std::atomic<bool> FScreenShot{false};
    // Guards FShots; taken only by TakeScreenShotTurn.
    std::mutex FShotsLock;
    TTokenBucket FShots{ScreenShotsPerSecond, ScreenShotBurst};
};

// Holds a connection's screen-shot slot for as long as it lives, when it got it. A null
// connection (a call from outside any connection) always gets it.
class TScreenShotSlot {
public:
    explicit TScreenShotSlot(TDeviceConnection* context)
        : FContext(context), FTaken(!context || context->BeginScreenShot()) {}
    ~TScreenShotSlot() {
        if (FContext && FTaken) FContext->EndScreenShot();
    }
    TScreenShotSlot(const TScreenShotSlot&) = delete;
    TScreenShotSlot& operator=(const TScreenShotSlot&) = delete;

    bool Taken() const { return FTaken; }

private:
    TDeviceConnection* const FContext;
    const bool FTaken;
};

// Queues one push for user on his connection, to be written by a worker of the batch's pool
// once the batch started; the task (when wanted) settles once the frame was written or given
// up. Model lock held by the caller. Null when the user is offline.
TPushTaskPtr QueueUserPush(TUserBase* user, qint32 command, const std::shared_ptr<const std::string>& body,
                           const std::shared_ptr<const QStringList>& files, bool wanted, TPushBatch& batch);
