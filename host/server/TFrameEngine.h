// The connection side of a server of the device protocol, shared by the device server (1234)
// and the group-screen server (1235): each connection's thread reads one request after another
// (TFrame: header, limits, spool), dispatches it through its server's command table, binds the
// user a login returns, and writes the answer under the bound user's write lock; pushes that
// queued meanwhile go on after it. A server owns one engine beside its table and push pool.
#pragma once

#include "TCmdEntry.h"
#include "TFrame.h"
#include "net/TcpServer.h"

#include <QLoggingCategory>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TDeviceConnection;
class TPushPool;

// How long a write may move no byte before its peer is dropped: the environment variable
// OMX_SEND_TIMEOUT_MS, else 30 s.
int FrameWriteTimeoutMs();

// The limits of a server of the device protocol: connections beyond the cap are closed as they
// are accepted (a classroom of a thousand devices, each possibly with a second connection while
// it reconnects, stays well below it), and so are those from one address beyond its bound,
// checked first: a classroom behind one NAT address (the sign-in takes at most 300 students,
// each possibly reconnecting, and a handheld) stays below it, and one address can take less
// than a third of the cap. Each connection's thread gets a stack sized by what the handlers
// were measured to touch, with room to spare.
inline constexpr std::size_t MaxDeviceConnections = 2048;
inline constexpr std::size_t MaxConnectionsPerAddress = 640;
// New connections one address may open per second once its burst (a whole classroom behind one
// NAT address connecting at the lesson's start) is spent: a client reconnecting in a loop costs
// an accept, not a thread.
inline constexpr double NewConnectionsPerSecond = 10;
inline constexpr double NewConnectionBurst = 640;
// At the cap, a connection that has not logged in this long after its accept gives way to a
// newcomer (a device logs in within a moment of connecting), so that connections without a
// login keep a new device out no longer than this unless they are all replaced within it (which
// each address's rate above allows only to a crowd of addresses); a signed-in one never gives way.
inline constexpr std::chrono::seconds GiveWayAfter{3};
// Connection threads run this much nicer than the host's UI thread: sixty devices uploading
// at once on two cores would otherwise keep the teacher's windows waiting for a core for tens of
// milliseconds at a time. Their share of the cores still dwarfs the UI's, which mostly sleeps.
inline constexpr int DeviceThreadNice = 5;
omx::platform::TTcpServerLimits DeviceServerLimits();

// Connections signed in as one account: its newest and one it may leave behind as it
// reconnects, and a spare; a login beyond that closes the account's oldest connection.
inline constexpr std::size_t MaxConnectionsPerAccount = 3;

// What devices' frames may spool at once (TSpoolBudget; which frames spool is TFrame's). An
// account (or a group number) may hold its largest frame twice, the one it sends again on a new
// connection beside the one its old connection still holds, with room to spare; the host a class
// of 60 sending a short video each at once; the course's disk (and each spool's) keeps a reserve
// that no spool takes, so its workbooks, with the copy each save writes beside the old file, and
// the small files that are not spooled still have room. A frame beyond them is answered SYSTEM.
inline constexpr qint64 MaxSpoolBytesPerAccount = qint64(256) << 20;
inline constexpr qint64 MaxSpoolBytesInAll = qint64(2) << 30;
inline constexpr qint64 SpoolDiskReserve = qint64(256) << 20;

// Process-wide settings for a thousand connection threads, made once at start-up before any
// thread runs: glibc's malloc arenas are bounded (each thread may otherwise make one of its own,
// up to eight per core, and each keeps what its thread once held), and the descriptor limit is
// raised as far as the system allows, so that the cap above, not the limit, refuses a device.
void PrepareForDeviceConnections();

// How long a connection may go without a login from its accept, whatever it sends or not, and
// how long a signed-in frame begun may bring no byte: the environment variable
// OMX_LOGIN_FRAME_MS, else a minute.
int LoginFrameWaitMs();

// The files' check of every push: all exist and stay below 2^31 bytes in all. A refusal is
// logged in log, naming the command.
bool PushFilesSendable(qint32 command, const QStringList* files, const QLoggingCategory& log);

class TFrameEngine {
public:
    using TCategory = const QLoggingCategory& (*)();

    // Where a large attachment of command from user (bound to the connection, or null) is
    // spooled: a folder on the file system where its handler keeps the file, or "" for the
    // private temporary folder. Called with the model lock held.
    using TSpoolFolderOf = std::function<QString(qint32 command, TUserBase* user)>;

    // commands is filled before the first connection and only read afterwards; it and pool
    // outlive the engine. The login frame wait is read once, here.
    TFrameEngine(const std::map<qint32, TCmdEntry>& commands, TPushPool& pool, TCategory log,
                 TSpoolFolderOf spoolFolder = {});
    TFrameEngine(const TFrameEngine&) = delete;
    TFrameEngine& operator=(const TFrameEngine&) = delete;

    // The connection's thread: connect, one request after another, disconnect. On return the
    // connection is shut, its waiting pushes given up and its user offline (when it was still
    // bound here; WM_STUDENTS_CHANGED is posted then).
    void Serve(const std::shared_ptr<omx::platform::TTcpConnection>& socket);

    // The answer to one request read on context, an error reply when dispatching or preparing
    // it failed.
    TOutFrame Answer(const std::shared_ptr<TDeviceConnection>& context, TRequest& request);

    // Connections whose thread has not ended yet.
    std::size_t OpenConnections() const;
    // The live connection whose peer (device side) port is peerPort, or null.
    std::shared_ptr<TDeviceConnection> FindByPeerPort(quint16 peerPort) const;

private:
    void Connect(const std::shared_ptr<TDeviceConnection>& context);
    // Reads, handles and answers one request; false when the connection is to close.
    bool Execute(const std::shared_ptr<TDeviceConnection>& context);
    // Reads the next request. Before a login it may carry no attachment, and it must be whole
    // before the login frame wait since the accept ran out; a signed-in frame begun may go no
    // longer than the wait without a byte, and what it spools is claimed at its header.
    TReadResult Read(const std::shared_ptr<TDeviceConnection>& context, TRequest& request);
    // What the signed-in frame of header will spool, claimed for user: false, the refusal
    // logged, when a bound refuses it.
    bool ClaimSpool(const std::shared_ptr<TDeviceConnection>& context, const TRequestHeader& header,
                    const QString& folder, TRequest& request);
    // Reads off and drops what follows a declined frame's header, as bounded as a frame; false
    // when the connection ended first.
    bool SkipFrame(const std::shared_ptr<TDeviceConnection>& context, const TRequestHeader& header);
    // user was just bound to context: its connections beyond the account's bound, oldest first,
    // are closed. Model lock held.
    void BoundAccount(TUserBase* user, const std::shared_ptr<TDeviceConnection>& context);
    // context no longer carries user. When it was his connection, the newest other open one he
    // is signed in on takes its place, else he goes offline; true when his connection changed.
    // Model lock held.
    bool Unbind(TUserBase* user, const TDeviceConnection* context);
    void Disconnect(const std::shared_ptr<TDeviceConnection>& context);
    void Dispatch(const std::shared_ptr<TDeviceConnection>& context, qint32 command, QStringList& files,
                  std::unique_ptr<google::protobuf::Message>& response, QIODevice* attachment,
                  const std::string& body);
    // Writes a frame to the connection, under the bound user's write lock when there is one.
    bool WriteTo(const std::shared_ptr<TDeviceConnection>& context, const TOutFrame& frame);

    const std::map<qint32, TCmdEntry>& FCommands;
    TPushPool& FPool;
    const TCategory FLog;
    const TSpoolFolderOf FSpoolFolder;
    const std::chrono::milliseconds FLoginFrameWait;
    // Spools refused since the last log line, and when that was: refusals are logged at most
    // once a second. Connection threads; nothing else is done while the lock is held.
    std::mutex FRefusedLock;
    int FRefused = 0;
    std::chrono::steady_clock::time_point FRefusedLogged{};
    // Guards FContexts. Taken by connection threads as they start and end, by a login (with the
    // model lock held) and by the test hooks; nothing else is done while it is held.
    mutable std::mutex FContextsLock;
    std::map<TDeviceConnection*, std::weak_ptr<TDeviceConnection>> FContexts;
    // Bindings made so far; model lock.
    quint64 FBindings = 0;
};
