#include "TFrameEngine.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ModelPaths.h"
#include "ProtoLog.h"
#include "TAttachmentFile.h"
#include "TDeviceConnection.h"
#include "TDmRequests.h"
#include "TOmxException.h"
#include "TPushPool.h"
#include "TStudent.h"
#include "TTeacher.h"
#include "TTeam.h"
#include "Utils.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

// Enough for the UI, the push workers and the connection threads to rarely wait on each other's
// arena (each thread keeps a small cache of its own in front of it); measured in bench/server.
constexpr int MallocArenas = 4;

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

// LOGIN outside the table: nothing settles which user such a login would be, so it is
// answered and binds nobody.
void PlainLogin(const std::string& body, std::unique_ptr<google::protobuf::Message>& response) {
    omx3::LessonLoginReq request;
    if (!omx::ParseChecked(request, body)) throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
    response = std::make_unique<omx3::LessonLoginRes>();
}

} // namespace

int FrameWriteTimeoutMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("OMX_SEND_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : 30000;
}

omx::platform::TTcpServerLimits DeviceServerLimits() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Instrumented frames are several times larger.
    constexpr std::size_t stack = 1024 * 1024;
#else
    constexpr std::size_t stack = 256 * 1024;
#endif
    return {MaxDeviceConnections, stack,        MaxConnectionsPerAddress, NewConnectionsPerSecond,
            NewConnectionBurst,   GiveWayAfter, DeviceThreadNice};
}

void PrepareForDeviceConnections() {
    ::mallopt(M_ARENA_MAX, MallocArenas);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int LoginFrameWaitMs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("OMX_LOGIN_FRAME_MS", &ok);
    return ok && ms > 0 ? ms : 60000;
}

bool PushFilesSendable(qint32 command, const QStringList* files, const QLoggingCategory& log) {
    if (!files) return true;
    qint64 total = 0;
    for (const QString& path : *files) {
        const QFileInfo info(path);
        if (!info.isFile()) {
            qCWarning(log) << "push" << command << "refused: no file" << path;
            return false;
        }
        total += info.size();
    }
    if (total > MaxFilesLength) {
        qCWarning(log) << "push" << command << "refused: its files hold" << total
                       << "bytes, more than one frame carries";
        return false;
    }
    return true;
}

TFrameEngine::TFrameEngine(const std::map<qint32, TCmdEntry>& commands, TPushPool& pool, TCategory log,
                           TSpoolFolderOf spoolFolder)
    : FCommands(commands), FPool(pool), FLog(log), FSpoolFolder(std::move(spoolFolder)),
      FLoginFrameWait(LoginFrameWaitMs()) {}

void TFrameEngine::Serve(const std::shared_ptr<omx::platform::TTcpConnection>& socket) {
    // A peer that stops reading must not keep a writer, and the write lock, for ever.
    socket->SetWriteTimeout(FrameWriteTimeoutMs());
    auto context = std::make_shared<TDeviceConnection>(socket);
    {
        std::lock_guard lock(FContextsLock);
        FContexts[context.get()] = context;
    }
    Connect(context);
    try {
        while (Execute(context)) {
        }
    } catch (const std::exception& e) {
        // Nothing of the reader or the writer raises on purpose; whatever did ends this connection only.
        DebugLog(QStringLiteral("Tcp Exception\n"));
        qCWarning(FLog) << "connection from" << context->PeerIp() << "failed:" << e.what();
    } catch (...) {
        DebugLog(QStringLiteral("Tcp Exception\n"));
        qCWarning(FLog) << "connection from" << context->PeerIp() << "failed";
    }
    context->Disconnect();
    // Whoever waits for a push to this connection learns now that it will not go out.
    context->ClosePushes();
    Disconnect(context);
    std::lock_guard lock(FContextsLock);
    FContexts.erase(context.get());
}

void TFrameEngine::Connect(const std::shared_ptr<TDeviceConnection>& context) {
    TModelLock lock;
    context->user = nullptr;
}

TReadResult TFrameEngine::Read(const std::shared_ptr<TDeviceConnection>& context, TRequest& request) {
    // Whether a user is bound, without the model lock: this thread is the one that binds it.
    const bool signedIn = context->user != nullptr;
    omx::platform::TTcpConnection& socket = context->Socket();
    if (!signedIn) {
        // Whatever it sends, or not, a connection logs in within the wait or goes: nobody
        // holds a slot, or half a frame, without a login.
        socket.SetReadDeadline(context->accepted + FLoginFrameWait);
        return ReadRequest(socket, request, TAttachments::Refused);
    }
    // A signed-in device may stay quiet between frames; a frame it began must keep moving, at
    // whatever rate its network gives it.
    socket.SetReadDeadline(std::nullopt);
    if (!socket.WaitForData()) return TReadResult::Closed;
    socket.SetReadIdleTimeout(FLoginFrameWait);
    // The folder is asked once, at the header: the disk it lies on is the one checked.
    QString folder;
    const THeaderRead claim = [this, &context, &folder, &request](const TRequestHeader& header) {
        if (SpooledAttachmentBytes(header) > 0 && FSpoolFolder) {
            TModelLock lock;
            folder = FSpoolFolder(header.command, context->user);
        }
        return ClaimSpool(context, header, folder, request);
    };
    const TSpoolFolder spoolFolder = [&folder](const TRequestHeader&) { return folder; };
    const TReadResult result = ReadRequest(socket, request, TAttachments::Taken, spoolFolder, claim);
    socket.SetReadIdleTimeout(std::nullopt);
    return result;
}

bool TFrameEngine::ClaimSpool(const std::shared_ptr<TDeviceConnection>& context, const TRequestHeader& header,
                              const QString& folder, TRequest& request) {
    const qint64 body = SpooledBodyBytes(header);
    const qint64 attachment = SpooledAttachmentBytes(header);
    if (body == 0 && attachment == 0) return true;
    QString account;
    {
        TModelLock lock;
        TUserBase* user = context->user;
        if (TStudent* student = user ? user->AsStudent() : nullptr)
            account = QStringLiteral("s:") + student->account;
        else if (TTeacher* teacher = user ? user->AsTeacher() : nullptr)
            account = QStringLiteral("t:") + teacher->number;
        else if (TTeamScreen* screen = user ? user->AsTeamScreen() : nullptr)
            account = QStringLiteral("g:") + QString::number(screen->Num);
    }
    TSpoolBudget::TRefusal why = TSpoolBudget::TRefusal::None;
    try {
        const QString temp = PrivateTempPath();
        // A folder that takes no spool leaves it to the private one (TFrame's Spool).
        request.spoolClaim = HostSpoolBudget().Claim(
            account, {{temp, body}, {folder.isEmpty() ? temp : folder, attachment}}, why);
    } catch (const std::exception&) {
        why = TSpoolBudget::TRefusal::Disk;
    }
    if (request.spoolClaim) return true;
    const auto now = std::chrono::steady_clock::now();
    int refused = 0;
    {
        std::lock_guard lock(FRefusedLock);
        ++FRefused;
        if (now - FRefusedLogged < std::chrono::seconds(1)) return false;
        FRefusedLogged = now;
        refused = std::exchange(FRefused, 0);
    }
    const char* bound = why == TSpoolBudget::TRefusal::Account ? "its account's bound"
                        : why == TSpoolBudget::TRefusal::Host  ? "the host's bound"
                                                               : "the disk's reserve";
    qCWarning(FLog).nospace() << "refused " << refused << " spool(s) since the last such line; the latest, "
                              << (body + attachment) << " bytes from " << context->PeerIp() << " (" << account
                              << "), met " << bound;
    return false;
}

bool TFrameEngine::SkipFrame(const std::shared_ptr<TDeviceConnection>& context,
                             const TRequestHeader& header) {
    omx::platform::TTcpConnection& socket = context->Socket();
    socket.SetReadIdleTimeout(FLoginFrameWait);
    qint64 left = qint64(header.bodyLength) + std::max<qint64>(header.attachmentLength, 0);
    std::vector<char> chunk(std::size_t(std::min<qint64>(left, 64 * 1024)));
    bool whole = true;
    while (left > 0 && whole) {
        const std::size_t n = std::size_t(std::min<qint64>(left, qint64(chunk.size())));
        whole = socket.ReadExact(chunk.data(), n);
        left -= qint64(n);
    }
    socket.SetReadIdleTimeout(std::nullopt);
    return whole;
}

bool TFrameEngine::Execute(const std::shared_ptr<TDeviceConnection>& context) {
    // A connection past its budget waits, unread, until it has one again: its flood queues in
    // its own socket while the other connections are served.
    const std::chrono::nanoseconds wait = context->frames.Wait();
    if (wait.count() > 0 && !context->Socket().Pause(std::chrono::ceil<std::chrono::milliseconds>(wait)))
        return false;
    context->frames.Take();
    TRequest request;
    switch (Read(context, request)) {
    case TReadResult::Closed:
        return false;
    case TReadResult::Refused: {
        // What follows the header was never read, so it must not be taken for the next one.
        qCWarning(FLog) << "refused a frame from" << context->PeerIp() << "of body length"
                        << request.header.bodyLength << "and attachment length"
                        << request.header.attachmentLength;
        WriteTo(context, ErrorReply(request.header.command, request.header.sequence, SystemError()));
        return false;
    }
    case TReadResult::Declined:
        // The device hears at once why its frame goes unstored; the connection, and whatever
        // else it has to say, stays once the frame is read off.
        if (!WriteTo(context, ErrorReply(request.header.command, request.header.sequence, SystemError())))
            return false;
        return SkipFrame(context, request.header);
    case TReadResult::Frame:
        break;
    }
    const TOutFrame answer = Answer(context, request);
    return WriteTo(context, answer);
}

TOutFrame TFrameEngine::Answer(const std::shared_ptr<TDeviceConnection>& context, TRequest& request) {
    const qint32 command = request.header.command;
    const qint32 sequence = request.header.sequence;
    // Files meant for this answer alone go once the frame has them open.
    const TSentFileSweep sweep;
    try {
        std::unique_ptr<google::protobuf::Message> response;
        QStringList files;
        Dispatch(context, command, files, response, request.attachment.get(), request.body);
        // The spool file goes as soon as the handler is done with it, and its claim with it.
        request.attachment.reset();
        request.spoolClaim.reset();
        TOutFrame frame;
        frame.head = {ResponseCommand(command), sequence, 0};
        if (response) frame.body = omx::SerializePartial(*response);
        if (!files.isEmpty() && !AttachFiles(frame, files)) {
            qCWarning(FLog) << "the files of the answer to" << command << "cannot be sent:" << files;
            return ErrorReply(command, sequence, SystemError());
        }
        return frame;
    } catch (...) {
        // Nor does a refused request keep its spool while the refusal goes out.
        request.attachment.reset();
        request.spoolClaim.reset();
        return ErrorReply(command, sequence, std::current_exception());
    }
}

void TFrameEngine::Dispatch(const std::shared_ptr<TDeviceConnection>& context, qint32 command,
                            QStringList& files, std::unique_ptr<google::protobuf::Message>& response,
                            QIODevice* attachment, const std::string& body) {
    if (command == omx3::HEART_BEAT) return;
    if (command == omx3::LOGIN) {
        PlainLogin(body, response);
        return;
    }
    const auto entry = FCommands.find(command);
    if (entry == FCommands.end()) {
        DebugLogFmt("未知的指令 %d\n", command);
        qCWarning(FLog) << "unknown command" << command << "from" << context->PeerIp();
        throw TOmxException(omx3::UNKNOW, QStringLiteral("未知的指令"));
    }
    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(entry->second.descriptor);
    std::unique_ptr<google::protobuf::Message> request(prototype->New());
    // A proto2 device cannot send a request without its required fields: such a body is broken.
    if (!omx::ParseChecked(*request, body)) {
        qCWarning(FLog) << "malformed request" << command << "from" << context->PeerIp();
        throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
    }
    DebugLogFmt("指令: %d\n", command);

    TUserBase* before = nullptr;
    {
        TModelLock lock;
        before = context->user;
        RequireCaller(entry->second.who, before);
    }
    TUserBase* user = before;
    {
        const TRequestScope scope(context.get());
        entry->second.handler(user, request.get(), attachment, response, files);
    }
    // A request on an older connection must not take a user back from his newer one: only
    // a login, or a handler that changed the user, binds.
    if (!user || (user == before && !entry->second.login)) return;
    {
        TModelLock lock;
        if (context->user && context->user != user) {
            TUserBase* former = context->user;
            context->user = nullptr;
            Unbind(former, context.get());
        }
        user->connection = context;
        user->peerIp = context->PeerIp();
        context->user = user;
        context->bound = ++FBindings;
        BoundAccount(user, context);
    }
    context->Socket().MarkSignedIn();
}

bool TFrameEngine::Unbind(TUserBase* user, const TDeviceConnection* context) {
    if (user->connection.get() != context) return false;
    std::shared_ptr<TDeviceConnection> newest;
    {
        std::lock_guard lock(FContextsLock);
        for (const auto& [raw, weak] : FContexts)
            if (auto live = weak.lock(); live && live.get() != context && live->user == user &&
                                         live->IsConnected() && (!newest || live->bound > newest->bound))
                newest = std::move(live);
    }
    // A connection that closes meanwhile hands him on again as it ends.
    user->connection = newest;
    if (newest) user->peerIp = newest->PeerIp();
    return true;
}

void TFrameEngine::BoundAccount(TUserBase* user, const std::shared_ptr<TDeviceConnection>& context) {
    std::vector<std::shared_ptr<TDeviceConnection>> others;
    {
        std::lock_guard lock(FContextsLock);
        for (const auto& [raw, weak] : FContexts)
            if (auto live = weak.lock(); live && live != context && live->user == user && live->IsConnected())
                others.push_back(std::move(live));
    }
    if (others.size() < MaxConnectionsPerAccount) return;
    std::sort(others.begin(), others.end(),
              [](const auto& a, const auto& b) { return a->accepted < b->accepted; });
    const std::size_t extra = others.size() + 1 - MaxConnectionsPerAccount;
    qCWarning(FLog) << "closing" << extra << "older connections of one account, the newest from"
                    << context->PeerIp();
    // Their threads see the shut socket and end them; this account stays bound here.
    for (std::size_t i = 0; i < extra; ++i)
        others[i]->Disconnect();
}

bool TFrameEngine::WriteTo(const std::shared_ptr<TDeviceConnection>& context, const TOutFrame& frame) {
    TUserBase* user = nullptr;
    // The user's live connection when it is not this one: pushes may wait there too.
    std::shared_ptr<TDeviceConnection> current;
    {
        TModelLock lock;
        user = context->user;
        if (user) current = std::dynamic_pointer_cast<TDeviceConnection>(user->connection);
    }
    // A bound user outlives the connection's thread: its owner frees it only after the server
    // has stopped and joined every connection.
    if (!user) return context->Write(frame);
    bool written = false;
    {
        std::lock_guard lock(user->writeLock);
        written = context->Write(frame);
    }
    // Pushes that arrived while the answer went out waited for it; they go on now. They may
    // wait on the user's newer connection when this one is an older one of his.
    context->ResumePushes(FPool);
    if (current && current != context) current->ResumePushes(FPool);
    return written;
}

void TFrameEngine::Disconnect(const std::shared_ptr<TDeviceConnection>& context) {
    bool changed = false;
    {
        TModelLock lock;
        TUserBase* user = context->user;
        if (!user) return;
        context->user = nullptr;
        // A user still signed in on another open connection stays online through it.
        changed = Unbind(user, context.get());
    }
    if (changed) PostToMainWindow(WM_STUDENTS_CHANGED);
}

std::size_t TFrameEngine::OpenConnections() const {
    std::lock_guard lock(FContextsLock);
    return FContexts.size();
}

std::shared_ptr<TDeviceConnection> TFrameEngine::FindByPeerPort(quint16 peerPort) const {
    std::lock_guard lock(FContextsLock);
    for (const auto& [raw, weak] : FContexts)
        if (auto live = weak.lock(); live && live->Socket().PeerPort() == peerPort) return live;
    return nullptr;
}
