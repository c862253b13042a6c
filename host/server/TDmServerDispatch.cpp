// The connection's side of the device server: framing, dispatch, user binding, the answer.
#include "TDmServer.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ProtoLog.h"
#include "ServerLog.h"
#include "TDeviceConnection.h"
#include "TDmRequests.h"
#include "TOmxException.h"
#include "Utils.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDevices, "omx.host.devices")

namespace {

// The answer's command: the request's + 1, a heart beat's own. Wraps like the device's own
// 32-bit arithmetic for a number at the top of the range.
qint32 ResponseCommand(qint32 command) {
    return command == omx3::HEART_BEAT ? command : qint32(quint32(command) + 1u);
}

TOutFrame ErrorReply(qint32 command, qint32 sequence, const std::exception_ptr& error) {
    TOutFrame frame;
    frame.head = {ResponseCommand(command), sequence, omx3::EXCEPTION};
    frame.body = omx::SerializePartial(ExceptionReplyFor(command, error));
    return frame;
}

std::exception_ptr SystemError() {
    return std::make_exception_ptr(TOmxException(omx3::SYSTEM, QStringLiteral("系统错误")));
}

// Names the connection whose request this thread handles for as long as the handler runs.
class TRequestScope {
public:
    explicit TRequestScope(TDeviceConnection* context) { SetRequestConnection(context); }
    ~TRequestScope() { SetRequestConnection(nullptr); }
    TRequestScope(const TRequestScope&) = delete;
    TRequestScope& operator=(const TRequestScope&) = delete;
};

} // namespace

void TDmServer::ServeConnection(const std::shared_ptr<omx::platform::TTcpConnection>& socket) {
    // A device that stops reading must not keep a writer, and the write lock, for ever.
    socket->SetWriteTimeout(WriteTimeoutMs());
    auto context = std::make_shared<TDeviceConnection>(socket);
    {
        std::lock_guard lock(FContextsLock);
        FContexts[context.get()] = context;
    }
    TcpServerConnect(context);
    try {
        while (TcpServerExecute(context)) {
        }
    } catch (const std::exception& e) {
        // Nothing of the reader or the writer raises on purpose; whatever did ends this connection only.
        DebugLog(QStringLiteral("Tcp Exception\n"));
        qCWarning(lcDevices) << "connection from" << context->PeerIp() << "failed:" << e.what();
    } catch (...) {
        DebugLog(QStringLiteral("Tcp Exception\n"));
        qCWarning(lcDevices) << "connection from" << context->PeerIp() << "failed";
    }
    context->Disconnect();
    // Whoever waits for a push to this connection learns now that it will not go out.
    context->ClosePushes();
    TcpServerDisconnect(context);
    std::lock_guard lock(FContextsLock);
    FContexts.erase(context.get());
}

void TDmServer::TcpServerConnect(const std::shared_ptr<TDeviceConnection>& context) {
    TModelLock lock;
    context->user = nullptr;
}

bool TDmServer::TcpServerExecute(const std::shared_ptr<TDeviceConnection>& context) {
    TRequest request;
    switch (ReadRequest(context->Socket(), request)) {
    case TReadResult::Closed:
        return false;
    case TReadResult::Refused: {
        // What follows the header was never read, so it must not be taken for the next one.
        qCWarning(lcDevices) << "refused a frame from" << context->PeerIp() << "of body length"
                             << request.header.bodyLength << "and attachment length"
                             << request.header.attachmentLength;
        WriteTo(context, ErrorReply(request.header.command, request.header.sequence, SystemError()));
        return false;
    }
    case TReadResult::Frame:
        break;
    }
    const TOutFrame answer = Answer(context, request);
    return WriteTo(context, answer);
}

TOutFrame TDmServer::Answer(const std::shared_ptr<TDeviceConnection>& context, TRequest& request) {
    const qint32 command = request.header.command;
    const qint32 sequence = request.header.sequence;
    try {
        std::unique_ptr<google::protobuf::Message> response;
        QStringList files;
        DispatchRequest(context, command, files, response, request.attachment.get(), request.body);
        // The spool file goes as soon as the handler is done with it.
        request.attachment.reset();
        TOutFrame frame;
        frame.head = {ResponseCommand(command), sequence, 0};
        if (response) frame.body = omx::SerializePartial(*response);
        if (!files.isEmpty() && !AttachFiles(frame, files)) {
            qCWarning(lcDevices) << "the files of the answer to" << command << "cannot be sent:" << files;
            return ErrorReply(command, sequence, SystemError());
        }
        return frame;
    } catch (...) {
        return ErrorReply(command, sequence, std::current_exception());
    }
}

void TDmServer::DispatchRequest(const std::shared_ptr<TDeviceConnection>& context, qint32 command,
                                QStringList& files, std::unique_ptr<google::protobuf::Message>& response,
                                QIODevice* attachment, const std::string& body) {
    if (command == omx3::HEART_BEAT) return;
    if (command == omx3::LOGIN) {
        OnPlainLogin(body, response);
        return;
    }
    const auto entry = FCommands.find(command);
    if (entry == FCommands.end()) {
        DebugLogFmt("未知的指令 %d\n", command);
        qCWarning(lcDevices) << "unknown command" << command << "from" << context->PeerIp();
        throw TOmxException(omx3::UNKNOW, QStringLiteral("未知的指令"));
    }
    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(entry->second.descriptor);
    std::unique_ptr<google::protobuf::Message> request(prototype->New());
    // A proto2 device cannot send a request without its required fields: such a body is broken.
    if (!omx::ParseChecked(*request, body)) {
        qCWarning(lcDevices) << "malformed request" << command << "from" << context->PeerIp();
        throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
    }
    DebugLogFmt("指令: %d\n", command);

    TUserBase* before = nullptr;
    {
        TModelLock lock;
        before = context->user;
    }
    TUserBase* user = before;
    {
        const TRequestScope scope(context.get());
        entry->second.handler(user, request.get(), attachment, response, files);
    }
    // A request on an older connection must not take a student back from his newer one: only
    // a login, or a handler that changed the user, binds.
    if (!user || (user == before && !entry->second.login)) return;
    TModelLock lock;
    if (context->user && context->user != user && context->user->connection.get() == context.get())
        context->user->connection.reset();
    user->connection = context;
    user->peerIp = context->PeerIp();
    context->user = user;
}

void TDmServer::OnPlainLogin(const std::string& body, std::unique_ptr<google::protobuf::Message>& response) {
    // Nothing settles which user such a login would be: it is answered and binds nobody.
    omx3::LessonLoginReq request;
    if (!omx::ParseChecked(request, body)) throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
    response = std::make_unique<omx3::LessonLoginRes>();
}

bool TDmServer::WriteTo(const std::shared_ptr<TDeviceConnection>& context, const TOutFrame& frame) {
    TUserBase* user = nullptr;
    // The user's live connection when it is not this one: pushes may wait there too.
    std::shared_ptr<TDeviceConnection> current;
    {
        TModelLock lock;
        user = context->user;
        if (user) current = std::dynamic_pointer_cast<TDeviceConnection>(user->connection);
    }
    // A bound user outlives the connection's thread: the course frees its users only after the
    // command server has stopped and joined every connection.
    if (!user) return context->Write(frame);
    bool written = false;
    {
        std::lock_guard lock(user->writeLock);
        written = context->Write(frame);
    }
    // Pushes that arrived while the answer went out waited for it; they go on now. They may
    // wait on the user's newer connection when this one is an older one of his.
    context->ResumePushes(FPushPool);
    if (current && current != context) current->ResumePushes(FPushPool);
    return written;
}

void TDmServer::TcpServerDisconnect(const std::shared_ptr<TDeviceConnection>& context) {
    bool changed = false;
    {
        TModelLock lock;
        TUserBase* user = context->user;
        if (!user) return;
        context->user = nullptr;
        // A user who logged in again elsewhere stays online through his newer connection.
        if (user->connection.get() == context.get()) {
            user->connection.reset();
            changed = true;
        }
    }
    if (changed) PostToMainWindow(WM_STUDENTS_CHANGED);
}
