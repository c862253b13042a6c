// The receiver's small TCP server for HTTP and RTSP requests and mirrored-stream packets: one
// IPv4 listener, a fixed table of connections and one thread that serves all of them on
// poll(). Complete requests go to the owner service, binary payloads straight to the
// receiver's callbacks.
#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "ReceiverCallbacks.h"
#include "RecvLogger.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Mode 1 carries the mirroring data stream's 128-byte-header packets; every other mode text
// (requests and "$" interleaved frames).
enum { CONN_MODE_MIRROR_STREAM = 1 };

struct ConnServerCallbacks {
    void* owner = nullptr;                       // the service
    const ReceiverCallbacks* receiver = nullptr; // the table at the head of the service
    // Address bytes are valid during the call only. Null refuses the client.
    ConnRecordHeader* (*onConnOpen)(void* owner, const uint8_t* local, int localLength, const uint8_t* remote,
                                    int remoteLength) = nullptr;
    // One complete request; the service leaves *response null when it has nothing to send.
    void (*onRequest)(ConnRecordHeader* conn, HttpRequest* request,
                      std::unique_ptr<HttpResponse>* response) = nullptr;
    // The service frees the record.
    void (*onConnClose)(ConnRecordHeader* conn) = nullptr;
};

class ConnServer {
public:
    // Time-outs of about one second that a binary payload may wait through in a row before
    // the connection is given up.
    static constexpr int kMaxPayloadTimeouts = 5;
    static constexpr size_t kPacketBufferSize = 4194304;

    ConnServer(RecvLogger* logger, const ConnServerCallbacks& callbacks, int maxConnections, int mode);
    ~ConnServer();
    ConnServer(const ConnServer&) = delete;
    ConnServer& operator=(const ConnServer&) = delete;

    int Start(uint16_t* port);
    void Stop();
    bool IsRunning();
    void DropAll();

private:
    struct Connection {
        bool open = false;
        int socket = -1;
        ConnRecordHeader* record = nullptr; // owned by the service, freed by onConnClose
        std::unique_ptr<HttpRequest> request;
        std::string pending; // read but not yet consumed: the start of the next request or frame
    };

    void Run();
    bool ReadyToStop();
    void Accept();
    void Remove(Connection& c);
    void ServeText(Connection& c);
    bool ServeInterleaved(Connection& c);
    void ServeMirror(Connection& c);
    bool ReadPayload(Connection& c, uint8_t* into, size_t length);
    void Respond(Connection& c);

    RecvLogger* const FLogger; // the service's; outlives the server
    const ConnServerCallbacks FCallbacks;
    const int FMaxConnections;
    const int FMode;
    std::vector<Connection> FTable; // touched by the server thread only while it runs
    int FOpenCount = 0;
    std::unique_ptr<uint8_t[]> FPacket; // the thread's payload buffer, delivered in place

    // FRunLock guards FRunning, FJoined and FThread between the server thread and callers of
    // Start, Stop and IsRunning. It is never held while joining the thread or in a callback.
    std::mutex FRunLock;
    bool FRunning = false;
    bool FJoined = true;
    std::thread FThread;

    std::atomic<bool> FDropAll{false};
    int FListener = -1;
    int FWake = -1; // eventfd: Stop and DropAll cut the thread's wait short
};

std::unique_ptr<ConnServer> ConnServerCreate(RecvLogger* logger, const ConnServerCallbacks& callbacks,
                                             int maxConnections, int mode);
// 1 started; 0 already running (or not yet joined); -1 the listener could not be opened; -2
// listen failed. *port 0 asks for any free port; the bound port is written back.
int ConnServerStart(ConnServer* server, uint16_t* port);
// Ends the thread and waits for it. Never call it from one of the server's own callbacks.
void ConnServerStop(ConnServer* server);
int ConnServerIsRunning(ConnServer* server);
// Every connection is closed at the start of the thread's next cycle; returns at once.
void ConnServerDropAll(ConnServer* server);
