// The receiver's small TCP server for HTTP and RTSP requests and mirrored-stream packets: one
// IPv4 listener, a fixed table of connections and one thread that serves all of them on
// poll(). Complete requests go to the owner service, binary payloads straight to the
// receiver's callbacks. Sockets never block the thread: what arrives is gathered until a
// request or frame is whole, answers wait in a bounded queue per connection.
#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ReceiverEvents.h"
#include "RecvLogger.h"
#include "thread/Worker.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a server's connections carry: the mirroring data stream's 128-byte-header packets, or
// text (requests and "$" interleaved frames).
enum class ConnMode { Text, MirrorStream };

// What a start of a server (or of a service over one) came to.
enum class ServerStart {
    Started,
    AlreadyRunning, // or stopped but not yet joined
    NoListener,     // the socket, its wake-up or its thread could not be made
    ListenFailed,
    BadSettings, // a service's hardware address or password too long; a server never answers it
};

struct ConnServerCallbacks {
    ReceiverEvents* receiver = nullptr; // the owner service's; outlives the server
    // A new client's record, or null to refuse it. Address bytes are valid during the call only.
    // Its complete requests go to the record (ConnRecord::Serve).
    std::function<std::unique_ptr<ConnRecord>(std::span<const uint8_t> local,
                                              std::span<const uint8_t> remote)>
        onConnOpen;
};

class ConnServer {
public:
    using Clock = std::chrono::steady_clock;

    // The limits of every port the receiver serves, chosen so that no sender can hold another.
    // Connections one service takes at once.
    static constexpr int kMaxConnections = 10;
    // A request or frame begun, and a new connection's first one, must arrive whole within
    // this; bytes trickling in do not extend it.
    static constexpr std::chrono::seconds kRequestTimeout{10};
    // Connections without a session set-up (ConnRecord::FSessionSetUp) one address may
    // hold: its next one replaces its oldest. A sender needs one or two per port, and one
    // address can never crowd the others out.
    static constexpr int kMaxUnsetPerAddress = 4;
    // With every slot taken, a new client takes the slot of the oldest connection without a
    // session set-up once that is this old (counted from its accept: keep-alive traffic does
    // not make it younger). Set-up connections never give way. Otherwise the client waits in
    // the backlog until a slot frees.
    static constexpr std::chrono::seconds kEvictableAfter{2};
    // Answers queued for one connection beyond what its socket takes; a peer that lets more
    // pile up unread is closed with the requests it still had pending.
    static constexpr size_t kMaxQueuedAnswerBytes = 256 * 1024;
    // Queued answers of which no byte leaves for this long close the connection.
    static constexpr std::chrono::seconds kWriteTimeout{10};
    // The largest mirroring-stream payload.
    static constexpr size_t kPacketBufferSize = 4194304;

    // The three time bounds of one server: the ones above unless a test needs shorter ones.
    struct TimeBounds {
        std::chrono::milliseconds request;
        std::chrono::milliseconds evictableAfter;
        std::chrono::milliseconds write;
    };
    static constexpr TimeBounds kTimeBounds{kRequestTimeout, kEvictableAfter, kWriteTimeout};

    ConnServer(RecvLogger* logger, const ConnServerCallbacks& callbacks, int maxConnections, ConnMode mode,
               TimeBounds bounds = kTimeBounds);
    ~ConnServer();
    ConnServer(const ConnServer&) = delete;
    ConnServer& operator=(const ConnServer&) = delete;

    // *port 0 asks for any free port; the bound port is written back once started.
    ServerStart Start(uint16_t* port);
    // Ends the thread and waits for it. Never call it from one of the server's own callbacks.
    void Stop();
    bool IsRunning();
    // Every connection is closed at the start of the thread's next cycle; returns at once.
    void DropAll();

private:
    struct Connection {
        bool open = false;
        int socket = -1; // non-blocking
        std::unique_ptr<ConnRecord> record;
        std::unique_ptr<HttpRequest> request;
        std::string pending;  // read but not yet consumed: the start of the next request or frame
        std::string answers;  // written by the services, not yet taken by the socket
        bool closing = false; // closed once its answers are written; nothing more is read
        // Requests already read wait for the next turn: a pipelining peer is served a few at a
        // time, between the other connections, and nothing more is read from it until then.
        bool backlog = false;
        // When the request or frame under way began (for a new connection its accept); empty
        // between requests.
        std::optional<Clock::time_point> begun;
        Clock::time_point accepted;
        std::vector<uint8_t> remote;   // the peer's address bytes
        Clock::time_point lastWritten; // the last byte written, or when answers began to queue
    };

    void Run();
    // The end of every run, on the server thread, also when a callback threw: every
    // connection and the listener close.
    void CloseAll();
    bool ReadyToStop();
    void Accept();
    void Remove(Connection& c);
    void Expire(Clock::time_point now);
    bool SetUp(const Connection& c) const { return c.record && c.record->FSessionSetUp; }
    Connection* Evictable(Clock::time_point now);
    int PollWait(Clock::time_point now);
    bool Receive(Connection& c, size_t most);
    void Settle(Connection& c, bool underWay, bool finishedOne);
    void ServeText(Connection& c, bool readable);
    size_t TakeInterleaved(Connection& c, size_t at);
    void ServeMirror(Connection& c);
    void Respond(Connection& c);
    bool Flush(Connection& c);

    RecvLogger* const FLogger; // the service's; outlives the server
    const ConnServerCallbacks FCallbacks;
    const int FMaxConnections;
    const ConnMode FMode;
    const TimeBounds FBounds;
    std::vector<Connection> FTable; // touched by the server thread only while it runs
    int FOpenCount = 0;
    std::vector<char> FPiece;     // the thread's receive buffer
    std::vector<uint8_t> FPacket; // an interleaved frame rebuilt for the callbacks

    // FRunLock guards FRunning, FJoined and FThread between the server thread and callers of
    // Start, Stop and IsRunning. It is never held while joining the thread or in a callback.
    std::mutex FRunLock;
    bool FRunning = false;
    bool FJoined = true;

    std::atomic<bool> FDropAll{false};
    int FListener = -1;
    int FWake = -1; // eventfd: Stop and DropAll cut the thread's wait short
    // Last: ended before any member it uses goes (the destructor stops it first).
    std::unique_ptr<omx::platform::TWorker> FThread; // a new one for every start
};
