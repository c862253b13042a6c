/*
 * Writes frames to one device and feeds its queue of pushes. QueueUserPush builds an item and
 * hands it to the user's connection; the queue gets a scheduler, which decides where draining
 * runs, and WritePush, which sends one item. New pushes are scheduled through a batch, resumed
 * ones straight on the pool.
 */
#include "TDeviceConnection.h"

#include "ModelLock.h"

#include "ServerLog.h"

#include "TPushPool.h"

TDeviceConnection::TDeviceConnection(std::shared_ptr<omx::platform::TTcpConnection> socket)
    : accepted(omx::platform::TTcpConnection::TClock::now()), FSocket(std::move(socket)) {}

bool TDeviceConnection::TakeScreenShotTurn() {
    std::lock_guard lock(FShotsLock);
    return FShots.Take();
}

bool TDeviceConnection::IsConnected() const {
    return FSocket->IsConnected();
}

QString TDeviceConnection::PeerIp() const {
    return FSocket->PeerIp();
}

bool TDeviceConnection::Write(const TOutFrame& frame) {
    // A socket write under the model lock would stall every thread of the host on one device.
    if (ModelLockHeld()) qFatal("device connection written with the model lock held");
    if (!WriteFrame(*FSocket, frame)) {
        // Part of the frame may already be out, so nothing more can follow it on this stream.
        FSocket->Close();
        return false;
    }
    return true;
}

void TDeviceConnection::Disconnect() {
    FSocket->Close();
}

TPushQueue::TScheduler TDeviceConnection::Scheduler(TPushPool& pool) {
    // The shared pointer keeps the connection alive until the drain has run, as the drain's writer
    // uses this object. The pool is held by plain pointer and must outlive the scheduler.
    return [self = shared_from_this(), pool = &pool](std::function<void()> drain) {
        pool->Start([self, drain = std::move(drain)] { drain(); });
    };
}

TPushQueue::TScheduler TDeviceConnection::Scheduler(TPushBatch& batch) {
    return [self = shared_from_this(), batch = &batch](std::function<void()> drain) {
        batch->Add([self, drain = std::move(drain)] { drain(); });
    };
}

bool TDeviceConnection::QueuePush(TPushItem item, TPushBatch& batch) {
    return FPushes.Push(std::move(item), Scheduler(batch),
                        [this](const TPushItem& i) { return WritePush(i); });
}

void TDeviceConnection::ResumePushes(TPushPool& pool) {
    FPushes.Resume(Scheduler(pool), [this](const TPushItem& i) { return WritePush(i); });
}

void TDeviceConnection::ClosePushes() {
    FPushes.Close();
}

bool TDeviceConnection::WritePush(const TPushItem& item) {
    // A frame that cannot go out leaves the counter alone, so the device sees no gap.
    if (!FSocket->IsConnected()) return false;
    TOutFrame frame;
    frame.sharedBody = item.body;
    if (item.files && !AttachFiles(frame, *item.files)) {
        qCWarning(lcDevices) << "push" << item.command << "to" << PeerIp()
                             << "not sent: its files changed since the call" << *item.files;
        return false;
    }
    frame.head = {item.command, item.user->pushCount};
    // The frame carries the value before the increment: with the counter at 7 it is sent as 7 and
    // the next push gets 8.
    ++item.user->pushCount;
    return Write(frame);
}

TPushTaskPtr QueueUserPush(TUserBase* user, qint32 command, const std::shared_ptr<const std::string>& body,
                           const std::shared_ptr<const QStringList>& files, bool wanted, TPushBatch& batch) {
    // The copied pointer keeps the connection alive during the call; a user without one gives null
    // here.
    auto context = std::dynamic_pointer_cast<TDeviceConnection>(user->connection);
    if (!context) return nullptr;
    TPushItem item;
    item.user = user;
    item.command = command;
    item.body = body;
    item.files = files;
    if (wanted) item.task = std::make_shared<TPushTask>();
    // Copied before the item is moved into the queue. It stays null when no task was wanted, so a
    // null result does not by itself mean a refused push.
    TPushTaskPtr task = item.task;
    if (!context->QueuePush(std::move(item), batch)) return nullptr;
    return task;
}
