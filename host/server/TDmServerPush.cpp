// The push engine: a message serialised once, a frame per recipient queued on the recipient's
// connection, written on the push pool with the recipient's counter stamped under his write
// lock. The engine reads nothing of the model but the roster and the users' connections.
#include "TDmServer.h"

#include "ModelLock.h"
#include "ProtoLog.h"
#include "ServerLog.h"
#include "TDeviceConnection.h"
#include "TRandom.h"
#include "TStudent.h"

#include <google/protobuf/message.h>

namespace {

std::shared_ptr<const std::string> Serialise(const google::protobuf::Message* message) {
    // A message that lacks required fields goes out as far as it serialises.
    return std::make_shared<const std::string>(message ? omx::SerializePartial(*message) : std::string());
}

} // namespace

TPushTaskPtr TDmServer::QueuePush(TUserBase* user, qint32 command,
                                  const std::shared_ptr<const std::string>& body,
                                  const std::shared_ptr<const QStringList>& files, bool wanted,
                                  TPushBatch& batch) {
    return QueueUserPush(user, command, body, files, wanted, batch);
}

void TDmServer::EmitToAll(qint32 command, std::unique_ptr<google::protobuf::Message> message,
                          std::unique_ptr<QStringList> files, bool randomOrder) {
    if (!PushFilesSendable(command, files.get(), lcDevices())) return;
    const auto body = Serialise(message.get());
    const std::shared_ptr<const QStringList> shared(std::move(files));
    std::vector<TUserBase*> recipients;
    std::vector<QString> order;
    // Declared before the lock, so the drains start once it was let go, all with one wake-up.
    TPushBatch batch(FPushPool);
    TModelLock lock;
    if (Students)
        for (const auto& [account, student] : *Students)
            if (student->connection) recipients.push_back(student);
    std::size_t start = 0;
    // A rotation, never a shuffle: the walk's order from a random student on.
    if (randomOrder && !recipients.empty())
        start = std::size_t(ProcessRandom().Between(0, qint32(recipients.size()) - 1));
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        TUserBase* user = recipients[(start + i) % recipients.size()];
        order.push_back(static_cast<TStudent*>(user)->account);
        QueuePush(user, command, body, shared, false, batch);
    }
    std::lock_guard orderLock(FOrderLock);
    FLastBroadcastOrder = std::move(order);
}

TPushTaskPtr TDmServer::EmitAsync(TUserBase* user, qint32 command,
                                  std::unique_ptr<google::protobuf::Message> message,
                                  std::unique_ptr<QStringList> files) {
    if (!user || !PushFilesSendable(command, files.get(), lcDevices())) return nullptr;
    const auto body = Serialise(message.get());
    TPushBatch batch(FPushPool);
    TModelLock lock;
    return QueuePush(user, command, body, std::shared_ptr<const QStringList>(std::move(files)), true, batch);
}

void TDmServer::Emit(TUserBase* user, qint32 command, std::unique_ptr<google::protobuf::Message> message,
                     std::unique_ptr<QStringList> files) {
    if (ModelLockHeld()) qFatal("Emit waits for the network: never with the model lock held");
    if (const TPushTaskPtr task = EmitAsync(user, command, std::move(message), std::move(files)))
        task->Wait();
}
