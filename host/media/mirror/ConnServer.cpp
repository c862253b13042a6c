#include "ConnServer.h"

#include "NetUtil.h"
#include "RecvSupport.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int kPollMs = 1005;
constexpr int kTextPiece = 1024;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// A peer that stops reading must not hold the server thread for ever.
constexpr timeval kSendTimeout{5, 0};

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

ConnServer::ConnServer(RecvLogger* logger, const ConnServerCallbacks& callbacks, int maxConnections, int mode)
    : FLogger(logger), FCallbacks(callbacks), FMaxConnections(maxConnections > 0 ? maxConnections : 1),
      FMode(mode), FTable(static_cast<size_t>(FMaxConnections)) {}

ConnServer::~ConnServer() {
    Stop();
}

int ConnServer::Start(uint16_t* port) {
    std::lock_guard lock(FRunLock);
    if (FRunning || !FJoined) return 0;
    const int listener = NetOpenSocket(port, 0, 0);
    if (listener < 0) {
        RecvLog(FLogger, RECV_LOG_ERR, "Error initialising socket %d", errno);
        return -1;
    }
    if (::listen(listener, 5) < 0) {
        RecvLog(FLogger, RECV_LOG_ERR, "Error listening to IPv4 socket");
        ::close(listener);
        return -2;
    }
    FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0) {
        RecvLog(FLogger, RECV_LOG_ERR, "Error initialising socket %d", errno);
        ::close(listener);
        return -1;
    }
    FListener = listener;
    RecvLog(FLogger, RECV_LOG_INFO, "Initialized server socket(s)");
    FRunning = true;
    FJoined = false;
    FDropAll = false;
    FThread = std::thread(&ConnServer::Run, this);
    return 1;
}

void ConnServer::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(FRunLock);
        if (!FRunning || FJoined) return;
        FRunning = false;
        thread = std::move(FThread);
    }
    const uint64_t one = 1;
    if (::write(FWake, &one, sizeof one) < 0) {
        // The thread still sees the flag within one poll time-out.
    }
    if (thread.joinable()) thread.join();
    std::lock_guard lock(FRunLock);
    ::close(FWake);
    FWake = -1;
    FJoined = true;
}

bool ConnServer::IsRunning() {
    std::lock_guard lock(FRunLock);
    return FRunning || !FJoined;
}

void ConnServer::DropAll() {
    FDropAll = true;
    const uint64_t one = 1;
    std::lock_guard lock(FRunLock);
    if (FWake >= 0 && ::write(FWake, &one, sizeof one) < 0) {
        // Seen at the next cycle anyway.
    }
}

bool ConnServer::ReadyToStop() {
    std::lock_guard lock(FRunLock);
    return !FRunning;
}

void ConnServer::Run() {
    FPacket = std::make_unique<uint8_t[]>(kPacketBufferSize + 16);
    std::vector<pollfd> fds;
    std::vector<int> owners; // table index of each pollfd; -1 wake, -2 listener
    while (!ReadyToStop()) {
        if (FDropAll.exchange(false)) {
            for (Connection& c : FTable)
                if (c.open) Remove(c);
            continue;
        }
        fds.clear();
        owners.clear();
        fds.push_back({FWake, POLLIN, 0});
        owners.push_back(-1);
        // A full table leaves the listener out, so the next client waits in the backlog.
        if (FOpenCount < FMaxConnections) {
            fds.push_back({FListener, POLLIN, 0});
            owners.push_back(-2);
        }
        for (size_t i = 0; i < FTable.size(); ++i)
            if (FTable[i].open) {
                fds.push_back({FTable[i].socket, POLLIN, 0});
                owners.push_back(static_cast<int>(i));
            }
        const int ready = ::poll(fds.data(), fds.size(), kPollMs);
        if (ready == 0) continue;
        if (ready < 0) {
            // A signal or a passing shortage of memory is no reason to end the server.
            if (errno != EINTR) {
                RecvLog(FLogger, RECV_LOG_INFO, "Error in select");
                Pause();
            }
            continue;
        }
        if (fds[0].revents) {
            uint64_t count;
            while (::read(FWake, &count, sizeof count) > 0) {
            }
        }
        for (size_t k = 1; k < fds.size(); ++k) {
            if (!fds[k].revents) continue;
            if (owners[k] == -2) {
                if (FOpenCount < FMaxConnections) Accept();
                continue;
            }
            Connection& c = FTable[static_cast<size_t>(owners[k])];
            if (!c.open || c.socket != fds[k].fd) continue;
            if (FMode == CONN_MODE_MIRROR_STREAM)
                ServeMirror(c);
            else
                ServeText(c);
        }
    }
    for (Connection& c : FTable)
        if (c.open) {
            RecvLog(FLogger, RECV_LOG_INFO, "Removing connection for socket %d", c.socket);
            Remove(c);
        }
    ::close(FListener);
    FListener = -1;
    RecvLog(FLogger, RECV_LOG_INFO, "Exiting HTTP thread");
    FPacket.reset();
}

void ConnServer::Accept() {
    sockaddr_storage remote{};
    socklen_t remoteLength = sizeof remote;
    const int fd = ::accept4(FListener, reinterpret_cast<sockaddr*>(&remote), &remoteLength, SOCK_CLOEXEC);
    if (fd < 0) {
        // Transient: the client gave up, a signal, or descriptors ran out for a moment. The
        // pending client stays in the backlog and is tried again.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            RecvLog(FLogger, RECV_LOG_ERR, "Error in accept: %s", std::strerror(errno));
            Pause();
        } else if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED && errno != EPROTO) {
            RecvLog(FLogger, RECV_LOG_ERR, "Error in accept: %s", std::strerror(errno));
            Pause();
        }
        return;
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) < 0) {
        ::close(fd);
        return;
    }
    RecvLog(FLogger, RECV_LOG_INFO, "Accepted %s client on socket %d", "IPv4", fd);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
    int localBytes = 0, remoteBytes = 0;
    const uint8_t* localAddress = NetAddressBytes(reinterpret_cast<sockaddr*>(&local), &localBytes);
    const uint8_t* remoteAddress = NetAddressBytes(reinterpret_cast<sockaddr*>(&remote), &remoteBytes);
    Connection* slot = nullptr;
    for (Connection& c : FTable)
        if (!c.open) {
            slot = &c;
            break;
        }
    if (!slot) {
        RecvLog(FLogger, RECV_LOG_INFO, "Max connections reached");
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    ConnRecordHeader* record =
        FCallbacks.onConnOpen
            ? FCallbacks.onConnOpen(FCallbacks.owner, localAddress, localBytes, remoteAddress, remoteBytes)
            : nullptr;
    if (!record) {
        RecvLog(FLogger, RECV_LOG_INFO, "Connection REJECT");
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    slot->socket = fd;
    slot->open = true;
    slot->record = record;
    slot->pending.clear();
    ++FOpenCount;
}

void ConnServer::Remove(Connection& c) {
    if (FCallbacks.receiver && FCallbacks.receiver->onConnLost) FCallbacks.receiver->onConnLost(c.record);
    c.request.reset();
    c.pending.clear();
    if (FCallbacks.onConnClose) FCallbacks.onConnClose(c.record);
    c.record = nullptr;
    ::shutdown(c.socket, SHUT_WR);
    ::close(c.socket);
    c.socket = -1;
    c.open = false;
    --FOpenCount;
}

bool ConnServer::ReadPayload(Connection& c, uint8_t* into, size_t length) {
    size_t have = 0;
    int timeouts = 0;
    while (have < length) {
        const int n = SockReadTimed(c.socket, reinterpret_cast<char*>(into + have),
                                    static_cast<int>(std::min<size_t>(length - have, 1u << 30)));
        if (n > 0) {
            have += static_cast<size_t>(n);
            timeouts = 0;
            continue;
        }
        // A sender that stops in the middle of a payload is given up after a few seconds.
        if (n == 0 && ++timeouts < kMaxPayloadTimeouts && !ReadyToStop()) continue;
        RecvLog(FLogger, RECV_LOG_DEBUG, "=================reader packet(close)================");
        RecvLog(FLogger, RECV_LOG_INFO, "Connection closed for socket %d", c.socket);
        Remove(c);
        return false;
    }
    return true;
}

void ConnServer::ServeText(Connection& c) {
    char piece[kTextPiece];
    const ssize_t n = ::recv(c.socket, piece, sizeof piece, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        RecvLog(FLogger, RECV_LOG_INFO, "Connection closed for socket %d", c.socket);
        Remove(c);
        return;
    }
    c.pending.append(piece, static_cast<size_t>(n));
    while (c.open && !c.pending.empty()) {
        // "$" opens an interleaved frame only between requests: inside one it is text or body.
        if ((!c.request || c.request->IsFresh()) && c.pending[0] == '$') {
            if (!ServeInterleaved(c)) return;
            continue;
        }
        if (!c.request) c.request = HttpRequestCreate();
        const size_t used = c.request->Feed(c.pending.data(), c.pending.size());
        c.pending.erase(0, used);
        if (c.request->HasError()) {
            RecvLog(FLogger, RECV_LOG_INFO, "Error in parsing: %d, %s", c.record->kind,
                    c.request->ErrorName());
            // An oversized request leaves the stream where no request starts: always closed.
            if (c.record->sessionMode == 2 && !c.request->IsOverflow()) {
                c.request.reset();
                c.pending.clear();
            } else {
                Remove(c);
            }
            return;
        }
        if (!c.request->IsComplete()) {
            RecvLog(FLogger, RECV_LOG_DEBUG, "Request not complete, waiting for more data...");
            return;
        }
        Respond(c);
    }
}

void ConnServer::Respond(Connection& c) {
    std::unique_ptr<HttpResponse> response;
    if (FCallbacks.onRequest) FCallbacks.onRequest(c.record, c.request.get(), &response);
    c.request.reset();
    if (!response) {
        RecvLog(FLogger, RECV_LOG_INFO, "Didn't get response");
        return;
    }
    int length = 0;
    const char* data = HttpResponseData(response.get(), &length);
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(c.socket, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            RecvLog(FLogger, RECV_LOG_INFO, "Error in sending data");
            break;
        }
        sent += static_cast<int>(n);
    }
    if (HttpResponseWantsDisconnect(response.get())) {
        RecvLog(FLogger, RECV_LOG_INFO, "Disconnecting on software request");
        Remove(c);
    }
}

bool ConnServer::ServeInterleaved(Connection& c) {
    int timeouts = 0;
    while (c.pending.size() < 4) {
        char more[4];
        const int n = SockReadTimed(c.socket, more, static_cast<int>(4 - c.pending.size()));
        if (n > 0) {
            c.pending.append(more, static_cast<size_t>(n));
            continue;
        }
        if (n == 0 && ++timeouts < kMaxPayloadTimeouts && !ReadyToStop()) continue;
        RecvLog(FLogger, RECV_LOG_DEBUG, "=================reader packet(close)================");
        RecvLog(FLogger, RECV_LOG_INFO, "Connection closed for socket %d", c.socket);
        Remove(c);
        return false;
    }
    const uint8_t channel = static_cast<uint8_t>(c.pending[1]);
    const size_t length = (static_cast<uint8_t>(c.pending[2]) << 8) | static_cast<uint8_t>(c.pending[3]);
    uint8_t* const payload = FPacket.get() + 4;
    const size_t buffered = std::min(length, c.pending.size() - 4);
    std::memcpy(payload, c.pending.data() + 4, buffered);
    c.pending.erase(0, 4 + buffered);
    if (!ReadPayload(c, payload + buffered, length - buffered)) return false;

    const ReceiverCallbacks* table = FCallbacks.receiver;
    if (channel == 1) {
        // Too short to hold the trailing unit: nothing to rebuild.
        if (length < 4) return true;
        uint8_t tail[4];
        std::memcpy(tail, payload + length - 4, 4);
        std::memcpy(FPacket.get(), kStartCode, 4);
        std::memcpy(FPacket.get() + length, kStartCode, 4);
        std::memcpy(FPacket.get() + length + 4, tail, 4);
        if (table && table->onMirrorCodec)
            table->onMirrorCodec(c.record, 0, 0, FPacket.get(), static_cast<int>(length + 8),
                                 MIRROR_KIND_CONFIG, 0.0);
    } else if (table && table->onMirrorFrame) {
        table->onMirrorFrame(c.record, payload, static_cast<int>(length), MIRROR_KIND_RTP, 0.0);
    }
    return true;
}

void ConnServer::ServeMirror(Connection& c) {
    uint8_t header[128];
    size_t have = 0;
    while (have < sizeof header) {
        const int n = SockReadTimed(c.socket, reinterpret_cast<char*>(header + have),
                                    static_cast<int>(sizeof header - have));
        if (n <= 0) {
            RecvLog(FLogger, RECV_LOG_INFO, "Connection closed for socket %d", c.socket);
            Remove(c);
            return;
        }
        have += static_cast<size_t>(n);
    }
    const uint32_t size = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                          static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
    const uint8_t type = header[4];
    if (size == 0) return;
    if (size > kPacketBufferSize) {
        // The payload cannot be held and skipping it blind would leave the stream misaligned.
        RecvLog(FLogger, RECV_LOG_ERR, "Mirror packet of %u bytes is too large", size);
        RecvLog(FLogger, RECV_LOG_INFO, "Connection closed for socket %d", c.socket);
        Remove(c);
        return;
    }
    if (!ReadPayload(c, FPacket.get(), size)) return;
    const ReceiverCallbacks* table = FCallbacks.receiver;
    if (!table) return;
    if (type == 1 && table->onMirrorCodec)
        table->onMirrorCodec(c.record, 0, 0, FPacket.get(), static_cast<int>(size), MIRROR_KIND_CONFIG, 0.0);
    else if (type == 0 && table->onMirrorFrame)
        table->onMirrorFrame(c.record, FPacket.get(), static_cast<int>(size), MIRROR_KIND_AVCC, 0.0);
}

std::unique_ptr<ConnServer> ConnServerCreate(RecvLogger* logger, const ConnServerCallbacks& callbacks,
                                             int maxConnections, int mode) {
    return std::make_unique<ConnServer>(logger, callbacks, maxConnections, mode);
}

int ConnServerStart(ConnServer* server, uint16_t* port) {
    return server->Start(port);
}
void ConnServerStop(ConnServer* server) {
    if (server) server->Stop();
}
int ConnServerIsRunning(ConnServer* server) {
    return server && server->IsRunning() ? 1 : 0;
}
void ConnServerDropAll(ConnServer* server) {
    if (server) server->DropAll();
}
