/*
 * Serves a bounded table of TCP connections from one worker thread, either as text requests with
 * interleaved frames or as a stream of mirror packets. Run polls the wake descriptor, the listener
 * and the open sockets, takes new clients in Accept and hands readable connections to ServeText or
 * ServeMirror, which collect bytes in pending until a unit is whole. Respond puts answers into a
 * queue per connection that Flush empties as the socket allows. Run and what it calls use the
 * table without a lock; Start, Stop and DropAll reach the thread through FRunLock, FDropAll and
 * FWake.
 */
#include "ConnServer.h"

#include "NetUtil.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr int kPollMs = 1005;
constexpr int kListenBacklog = 128;
// One receive of a connection per cycle, so a fast sender cannot starve the others.
constexpr size_t kReadPiece = 64 * 1024;
// Requests and frames one connection has served in a turn before the others get theirs.
constexpr int kRequestsPerTurn = 4;
// Of these 128 bytes the code reads five: the payload size in bytes 0 to 3, little-endian, and the
// packet type in byte 4.
constexpr size_t kMirrorHeaderBytes = 128;
constexpr size_t kInterleavedHeaderBytes = 4;
constexpr size_t kMaxInterleavedPayload = 65535;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The bytes 10 02 00 00 (hex) give 0x210, which is 528. Going through uint8_t first keeps a char
// of 0x80 or above from being sign-extended into the higher bytes.
uint32_t LittleEndian32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

} // namespace

// A limit below 1 becomes 1. FTable takes its size from FMaxConnections, so that member must be
// declared before it. The table is not resized later, which keeps Connection pointers and
// references valid while slots are freed and reused.
ConnServer::ConnServer(RecvLogger* logger, const ConnServerCallbacks& callbacks, int maxConnections,
                       ConnMode mode, TimeBounds bounds)
    : FLogger(logger), FCallbacks(callbacks), FMaxConnections(maxConnections > 0 ? maxConnections : 1),
      FMode(mode), FBounds(bounds), FTable(static_cast<size_t>(FMaxConnections)) {}

ConnServer::~ConnServer() {
    Stop();
}

ServerStart ConnServer::Start(uint16_t* port) {
    std::lock_guard lock(FRunLock);
    // FRunning falls when a stop is asked for and FJoined rises when the thread is gone. Between
    // the two the old thread may still use the descriptors, so a new start is refused.
    if (FRunning || !FJoined) return ServerStart::AlreadyRunning;
    const int listener = NetOpenSocket(port, 0, 0);
    if (listener < 0) {
        RecvLog(FLogger, RecvLogLevel::Error, "Error initialising socket %d", errno);
        return ServerStart::NoListener;
    }
    // Room for every client that connects while the thread serves others: a crowd that reconnects
    // at once must not fill the queue and make a new sender's connect wait for a retry.
    if (::listen(listener, kListenBacklog) < 0) {
        RecvLog(FLogger, RecvLogLevel::Error, "Error listening to IPv4 socket");
        ::close(listener);
        return ServerStart::ListenFailed;
    }
    FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0) {
        RecvLog(FLogger, RecvLogLevel::Error, "Error initialising socket %d", errno);
        ::close(listener);
        return ServerStart::NoListener;
    }
    FListener = listener;
    RecvLog(FLogger, RecvLogLevel::Info, "Initialized server socket(s)");
    FDropAll = false;
    FThread = std::make_unique<omx::platform::TWorker>(QStringLiteral("mirror :%1").arg(port ? *port : 0));
    omx::platform::TWorkerStart start;
    start.failed = [this](const QString&) { CloseAll(); };
    if (!FThread->Start([this] { Run(); }, std::move(start))) {
        RecvLog(FLogger, RecvLogLevel::Error, "Error starting the server thread %d", errno);
        FThread.reset();
        ::close(FWake);
        FWake = -1;
        ::close(FListener);
        FListener = -1;
        return ServerStart::NoListener;
    }
    // The new thread asks ReadyToStop first, which needs FRunLock, so it waits until this function
    // returns and then finds FRunning true. Without the lock held across the start it could see
    // false and exit at once.
    FRunning = true;
    FJoined = false;
    return ServerStart::Started;
}

// FRunning is cleared before the wake so that the woken thread sees it. The join happens outside
// FRunLock because the thread takes that lock in each cycle and could not finish otherwise. FWake
// closes only after the join, since the thread polls it until then.
void ConnServer::Stop() {
    std::unique_ptr<omx::platform::TWorker> thread;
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
    if (thread) thread->Join();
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
    // The flag goes up before the write: if the thread has just passed its check, the readable
    // FWake ends its next poll at once and the following cycle finds the flag. The lock below
    // keeps Stop from closing FWake between the check and the write.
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
    FPiece.resize(kReadPiece);
    // A rebuilt codec packet takes length + 8 bytes, at most 65543, which fits here.
    FPacket.resize(kInterleavedHeaderBytes + kMaxInterleavedPayload + 8);
    std::vector<pollfd> fds;
    std::vector<int> owners; // table index of each pollfd; -1 wake, -2 listener
    while (!ReadyToStop()) {
        if (FDropAll.exchange(false)) {
            for (Connection& c : FTable)
                if (c.open) Remove(c);
            continue;
        }
        const Clock::time_point now = Clock::now();
        Expire(now);
        fds.clear();
        owners.clear();
        fds.push_back({FWake, POLLIN, 0});
        owners.push_back(-1);
        // A full table with nobody to give way leaves the listener out, so the next client
        // waits in the backlog until a connection is old enough to give way.
        const bool listening = FOpenCount < FMaxConnections || Evictable(now);
        if (listening) {
            fds.push_back({FListener, POLLIN, 0});
            owners.push_back(-2);
        }
        bool backlog = false;
        for (size_t i = 0; i < FTable.size(); ++i) {
            const Connection& c = FTable[i];
            if (!c.open) continue;
            backlog |= c.backlog && !c.closing;
            // A connection with unserved requests is not read further, so its pending bytes do not
            // grow while it waits its turn. A closing one is polled only to send what is left.
            const short events =
                static_cast<short>((c.closing || c.backlog ? 0 : POLLIN) | (c.answers.empty() ? 0 : POLLOUT));
            fds.push_back({c.socket, events, 0});
            owners.push_back(static_cast<int>(i));
        }
        const int ready = ::poll(fds.data(), fds.size(), backlog ? 0 : listening ? kPollMs : PollWait(now));
        if (ready == 0 && !backlog) continue;
        if (ready < 0) {
            // A signal or a passing shortage of memory is no reason to end the server.
            if (errno != EINTR) {
                RecvLog(FLogger, RecvLogLevel::Info, "Error in select");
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
            const short revents = fds[k].revents;
            if (!revents) continue;
            if (owners[k] == -2) {
                Accept();
                continue;
            }
            Connection& c = FTable[static_cast<size_t>(owners[k])];
            // The listener comes earlier in the list, so Accept may just have given this slot to a
            // new client. The new socket was accepted while the old one was still open, so their
            // numbers differ and the stale event is skipped.
            if (!c.open || c.socket != fds[k].fd) continue;
            if (!c.answers.empty() && (revents & (POLLOUT | POLLERR | POLLHUP)) && !Flush(c)) continue;
            if (c.closing || !(revents & (POLLIN | POLLERR | POLLHUP))) continue;
            if (FMode == ConnMode::MirrorStream)
                ServeMirror(c);
            else
                ServeText(c, true);
        }
        // Connections with requests read but not yet served take their next turn.
        if (backlog)
            for (Connection& c : FTable)
                if (c.open && c.backlog && !c.closing) ServeText(c, false);
    }
    CloseAll();
}

// Runs at the end of Run and when the worker reports a failure. FWake stays open for Stop, which
// may still write to it. Assigning new vectors gives the memory back, which clear() would not.
void ConnServer::CloseAll() {
    for (Connection& c : FTable)
        if (c.open) {
            RecvLog(FLogger, RecvLogLevel::Info, "Removing connection for socket %d", c.socket);
            Remove(c);
        }
    ::close(FListener);
    FListener = -1;
    RecvLog(FLogger, RecvLogLevel::Info, "Exiting HTTP thread");
    FPacket = std::vector<uint8_t>();
    FPiece = std::vector<char>();
}

// Two bounds apply: one from begun until the request is complete, one from the last progress in
// sending while answers wait. A connection that is idle between requests falls under neither and
// stays open.
void ConnServer::Expire(Clock::time_point now) {
    for (Connection& c : FTable) {
        if (!c.open) continue;
        if (c.begun && now - *c.begun > FBounds.request) {
            // A payload was the one place a stalled sender used to hold the thread; its log
            // line stays the same.
            if (FMode == ConnMode::MirrorStream || (!c.pending.empty() && c.pending[0] == '$'))
                RecvLog(FLogger, RecvLogLevel::Debug,
                        "=================reader packet(close)================");
            RecvLog(FLogger, RecvLogLevel::Info, "Request not complete in time on socket %d", c.socket);
            RecvLog(FLogger, RecvLogLevel::Info, "Connection closed for socket %d", c.socket);
            Remove(c);
        } else if (!c.answers.empty() && now - c.lastWritten > FBounds.write) {
            RecvLog(FLogger, RecvLogLevel::Info, "Answers not taken in time on socket %d", c.socket);
            Remove(c);
        }
    }
}

// The oldest connection without a set-up that has been open for at least evictableAfter, or null.
// One that is set up is not chosen, whatever its age.
ConnServer::Connection* ConnServer::Evictable(Clock::time_point now) {
    Connection* victim = nullptr;
    for (Connection& c : FTable) {
        if (!c.open || SetUp(c) || now - c.accepted < FBounds.evictableAfter) continue;
        if (!victim || c.accepted < victim->accepted) victim = &c;
    }
    return victim;
}

int ConnServer::PollWait(Clock::time_point now) {
    // The next moment a connection becomes old enough to give way, so a waiting client is
    // taken then and not a whole poll cycle later.
    auto wait = std::chrono::milliseconds(kPollMs);
    // With a bound of 2000 ms and a connection open for 1990.5 ms the wait is 10 ms: 9.5 is
    // rounded up so that the poll does not end just before the moment. The floor of 1 keeps a
    // moment already passed from giving poll a negative time-out, which would wait without end.
    for (const Connection& c : FTable)
        if (c.open && !SetUp(c))
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(c.accepted +
                                                                               FBounds.evictableAfter - now));
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 1));
}

void ConnServer::Accept() {
    sockaddr_storage remote{};
    socklen_t remoteLength = sizeof remote;
    const int fd = ::accept4(FListener, reinterpret_cast<sockaddr*>(&remote), &remoteLength,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // Transient: the client gave up, a signal, or descriptors ran out for a moment. The
        // pending client stays in the backlog and is tried again.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED && errno != EPROTO) {
            RecvLog(FLogger, RecvLogLevel::Error, "Error in accept: %s", std::strerror(errno));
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
    RecvLog(FLogger, RecvLogLevel::Info, "Accepted %s client on socket %d", "IPv4", fd);
    int localBytes = 0, remoteBytes = 0;
    const uint8_t* localAddress = NetAddressBytes(reinterpret_cast<sockaddr*>(&local), &localBytes);
    const uint8_t* remoteAddress = NetAddressBytes(reinterpret_cast<sockaddr*>(&remote), &remoteBytes);
    const Clock::time_point now = Clock::now();
    const std::span<const uint8_t> peer(remoteAddress, size_t(std::max(remoteBytes, 0)));
    // An address at its bound replaces its own oldest connection without a set-up; else a free
    // slot; else the oldest connection old enough to give way.
    Connection* victim = nullptr;
    int unsetFromPeer = 0;
    for (Connection& c : FTable)
        if (c.open && !SetUp(c) && std::ranges::equal(c.remote, peer)) {
            ++unsetFromPeer;
            if (!victim || c.accepted < victim->accepted) victim = &c;
        }
    const bool atBound = unsetFromPeer >= kMaxUnsetPerAddress;
    // Below its bound an address gets a free slot if there is one. At the bound its own oldest
    // goes even when slots are free, and without regard to evictableAfter.
    if (!atBound) victim = nullptr;
    Connection* slot = nullptr;
    if (!victim)
        for (Connection& c : FTable)
            if (!c.open) {
                slot = &c;
                break;
            }
    if (!slot && !victim) victim = Evictable(now);
    if (!slot && !victim) {
        RecvLog(FLogger, RecvLogLevel::Info, "Max connections reached");
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    // Asked before the victim is removed, so a client that is refused costs nobody a connection.
    std::unique_ptr<ConnRecord> record =
        FCallbacks.onConnOpen
            ? FCallbacks.onConnOpen(std::span(localAddress, size_t(std::max(localBytes, 0))), peer)
            : nullptr;
    if (!record) {
        RecvLog(FLogger, RecvLogLevel::Info, "Connection REJECT");
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    if (victim) {
        RecvLog(FLogger, RecvLogLevel::Info, "%s: closing the oldest without a set-up, socket %d",
                atBound ? "Address at its bound" : "Max connections reached", victim->socket);
        Remove(*victim);
        slot = victim;
    }
    slot->socket = fd;
    slot->open = true;
    slot->record = std::move(record);
    slot->pending.clear();
    slot->answers.clear();
    slot->closing = false;
    slot->backlog = false;
    // The clock starts at the accept, so a client that connects and sends nothing is closed by
    // Expire too.
    slot->begun = now;
    slot->accepted = now;
    slot->remote.assign(peer.begin(), peer.end());
    slot->lastWritten = now;
    ++FOpenCount;
}

// The connection must be open, as FOpenCount is decremented. The receiver hears of the loss while
// the record still exists. Callers must not go on with c afterwards: its buffers are empty and
// Accept may reuse the slot.
void ConnServer::Remove(Connection& c) {
    if (FCallbacks.receiver) FCallbacks.receiver->OnConnLost(c.record.get());
    c.request.reset();
    c.pending.clear();
    c.answers.clear();
    c.begun.reset();
    c.record.reset();
    ::shutdown(c.socket, SHUT_WR);
    ::close(c.socket);
    c.socket = -1;
    c.open = false;
    c.closing = false;
    c.backlog = false;
    --FOpenCount;
}

bool ConnServer::Receive(Connection& c, size_t most) {
    const ssize_t n = ::recv(c.socket, FPiece.data(), std::min(most, FPiece.size()), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (n == 0 && !c.answers.empty()) {
        // A peer that has said all it will still gets the answers it asked for.
        c.closing = true;
        return false;
    }
    if (n <= 0) {
        RecvLog(FLogger, RecvLogLevel::Info, "Connection closed for socket %d", c.socket);
        Remove(c);
        return false;
    }
    c.pending.append(FPiece.data(), static_cast<size_t>(n));
    if (!c.begun) c.begun = Clock::now();
    return true;
}

// begun marks the start of the unit under way. More bytes of the same unit leave it alone, so a
// sender that trickles single bytes cannot push the deadline back; a finished unit starts it
// afresh for the bytes that follow.
void ConnServer::Settle(Connection& c, bool underWay, bool finishedOne) {
    if (!underWay)
        c.begun.reset();
    else if (finishedOne || !c.begun)
        c.begun = Clock::now();
}

// With readable false only bytes already in pending are served. The position at marks how far they
// are used up, and they are erased once at the end. Ten requests received together take three
// turns of 4, 4 and 2.
void ConnServer::ServeText(Connection& c, bool readable) {
    if (readable && !Receive(c, kReadPiece)) return;
    c.backlog = false;
    size_t at = 0;
    bool finishedOne = false;
    int served = 0;
    while (c.open && !c.closing && at < c.pending.size()) {
        if (served == kRequestsPerTurn) {
            c.backlog = true;
            break;
        }
        // "$" opens an interleaved frame only between requests: inside one it is text or body.
        if ((!c.request || c.request->IsFresh()) && c.pending[at] == '$') {
            const size_t used = TakeInterleaved(c, at);
            if (used == 0) break; // the rest of the frame is still to come
            at += used;
            finishedOne = true;
            ++served;
            continue;
        }
        if (!c.request) c.request = HttpRequestCreate();
        at += c.request->Feed(c.pending.data() + at, c.pending.size() - at);
        if (c.request->HasError()) {
            RecvLog(FLogger, RecvLogLevel::Info, "Error in parsing: %d, %s",
                    static_cast<int>(c.record->Kind()), c.request->ErrorName());
            // An oversized request leaves the stream where no request starts: always closed.
            if (c.record->KeepsOpenAfterParseError() && !c.request->IsOverflow()) {
                // Dropping pending with the request discards whatever followed the error, and the
                // next bytes received start a new request.
                c.request.reset();
                c.pending.clear();
                c.begun.reset();
            } else {
                Remove(c);
            }
            return;
        }
        if (!c.request->IsComplete()) {
            RecvLog(FLogger, RecvLogLevel::Debug, "Request not complete, waiting for more data...");
            break;
        }
        finishedOne = true;
        ++served;
        Respond(c);
    }
    if (!c.open) return;
    c.pending.erase(0, at);
    // The parser may have taken all bytes of a half-received request, so an empty pending alone
    // does not mean idle.
    Settle(c, !c.pending.empty() || (c.request && !c.request->IsFresh()), finishedOne);
}

// Returns the bytes used, or 0 while the frame is incomplete. A whole frame uses at least its 4
// header bytes, so 0 is unambiguous. The length is big-endian: 01 02 means 258.
size_t ConnServer::TakeInterleaved(Connection& c, size_t at) {
    const size_t have = c.pending.size() - at;
    if (have < kInterleavedHeaderBytes) return 0;
    const auto* frame = reinterpret_cast<const uint8_t*>(c.pending.data() + at);
    const uint8_t channel = frame[1];
    const size_t length = static_cast<size_t>(frame[2] << 8 | frame[3]);
    if (have - kInterleavedHeaderBytes < length) return 0;
    uint8_t* const payload = FPacket.data() + kInterleavedHeaderBytes;
    std::memcpy(payload, frame + kInterleavedHeaderBytes, length);

    ReceiverEvents* const receiver = FCallbacks.receiver;
    if (channel == 1) {
        // Too short to hold the trailing unit: nothing to rebuild.
        if (length >= 4) {
            // The last four payload bytes become a unit of their own. With length 20 the result is
            // a start code at 0, 16 bytes at 4, a start code at 20 and the saved tail at 24, 28
            // bytes in all. The second start code overwrites the tail's old place, hence the copy.
            uint8_t tail[4];
            std::memcpy(tail, payload + length - 4, 4);
            std::memcpy(FPacket.data(), kStartCode, 4);
            std::memcpy(FPacket.data() + length, kStartCode, 4);
            std::memcpy(FPacket.data() + length + 4, tail, 4);
            if (receiver)
                receiver->OnMirrorCodec(c.record.get(), std::span(FPacket.data(), length + 8),
                                        PayloadKind::Config);
        }
    } else if (receiver) {
        receiver->OnMirrorFrame(c.record.get(), std::span(payload, length), PayloadKind::Rtp);
    }
    return kInterleavedHeaderBytes + length;
}

void ConnServer::ServeMirror(Connection& c) {
    // Only what the packet under way still lacks is read, so the buffer holds one packet.
    size_t wanted = kMirrorHeaderBytes - std::min(c.pending.size(), kMirrorHeaderBytes);
    // The header is complete: for a size of 1000 with 628 bytes held, 128 + 1000 - 628 leaves 500.
    // The subtraction cannot wrap because a whole packet is cleared in the call that completes it.
    if (wanted == 0) wanted = kMirrorHeaderBytes + LittleEndian32(c.pending.data()) - c.pending.size();
    if (!Receive(c, wanted)) return;
    if (c.pending.size() < kMirrorHeaderBytes) return;
    const uint32_t size = LittleEndian32(c.pending.data());
    const uint8_t type = static_cast<uint8_t>(c.pending[4]);
    if (size > kPacketBufferSize) {
        // The payload cannot be held and skipping it blind would leave the stream misaligned.
        RecvLog(FLogger, RecvLogLevel::Error, "Mirror packet of %u bytes is too large", size);
        RecvLog(FLogger, RecvLogLevel::Info, "Connection closed for socket %d", c.socket);
        Remove(c);
        return;
    }
    if (c.pending.size() < kMirrorHeaderBytes + size) return;
    ReceiverEvents* const receiver = FCallbacks.receiver;
    // Delivered in place: the callbacks may decrypt the payload where it lies.
    auto* payload = reinterpret_cast<uint8_t*>(c.pending.data() + kMirrorHeaderBytes);
    // Empty packets and types other than 0 and 1 are passed over, yet still cleared below.
    if (size > 0 && receiver) {
        if (type == 1)
            receiver->OnMirrorCodec(c.record.get(), std::span(payload, size), PayloadKind::Config);
        else if (type == 0)
            receiver->OnMirrorFrame(c.record.get(), std::span(payload, size), PayloadKind::Avcc);
    }
    c.pending.clear();
    c.begun.reset();
}

void ConnServer::Respond(Connection& c) {
    std::unique_ptr<HttpResponse> response;
    c.record->Serve(*c.request, response);
    c.request.reset();
    if (!response) {
        RecvLog(FLogger, RecvLogLevel::Info, "Didn't get response");
        return;
    }
    int length = 0;
    const char* data = HttpResponseData(response.get(), &length);
    if (c.answers.size() + static_cast<size_t>(length) > kMaxQueuedAnswerBytes) {
        RecvLog(FLogger, RecvLogLevel::Info, "Answers pile up unread on socket %d: closing", c.socket);
        Remove(c);
        return;
    }
    // The write bound measures a stall, so it starts when the queue stops being empty and not at
    // some earlier send.
    if (c.answers.empty()) c.lastWritten = Clock::now();
    c.answers.append(data, static_cast<size_t>(length));
    if (HttpResponseWantsDisconnect(response.get())) {
        RecvLog(FLogger, RecvLogLevel::Info, "Disconnecting on software request");
        c.closing = true;
    }
    Flush(c);
}

// Sends until the queue is empty or the socket is full; the rest waits for POLLOUT. False means
// that c has been removed, on an error or because a closing connection has sent its last byte.
bool ConnServer::Flush(Connection& c) {
    size_t sent = 0;
    while (sent < c.answers.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE would by
        // default end the process.
        const ssize_t n =
            ::send(c.socket, c.answers.data() + sent, c.answers.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        RecvLog(FLogger, RecvLogLevel::Info, "Error in sending data");
        Remove(c);
        return false;
    }
    if (sent > 0) {
        c.answers.erase(0, sent);
        c.lastWritten = Clock::now();
    }
    if (c.closing && c.answers.empty()) {
        Remove(c);
        return false;
    }
    return true;
}
