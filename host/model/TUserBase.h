// A party that connects to the host over the device protocol: a student device, the
// teacher's handheld or a group screen. It carries what the device server needs to talk to
// that party: the live connection, the peer address, the lock that serialises writes to the
// connection, the push counter and the client's version code.
#pragma once

#include "Typedef.h"

#include <QString>

#include <memory>
#include <mutex>

class TStudent;
class TTeacher;
class TTeamScreen;

// What the model asks of a device connection. The device server's connection context
// implements it; the model never sees the socket itself.
class TUserConnection {
public:
    virtual ~TUserConnection() = default;
    // The socket still reports itself connected.
    virtual bool IsConnected() const = 0;
    // The peer address of the live binding.
    virtual QString PeerIp() const = 0;
};

class TUserBase : public TObject {
public:
    TUserBase() = default;
    ~TUserBase() override;

    // True while the party is logged in over a connection.
    bool IsOnline() const;

    // The party as the kind it is, or null: who a request comes from decides what it may do.
    virtual TStudent* AsStudent() { return nullptr; }
    virtual TTeacher* AsTeacher() { return nullptr; }
    virtual TTeamScreen* AsTeamScreen() { return nullptr; }

    // Set by the device server when it binds a login to a connection. When that connection
    // goes, the newest other open connection the party is logged in on takes its place, else
    // it is cleared; model lock. Shared so that a writer that copied it under the lock can
    // still write after releasing the lock while the connection is being torn down.
    std::shared_ptr<TUserConnection> connection;
    // Peer address copied at binding time; model lock.
    QString peerIp;
    // Stamped on every push frame, then incremented; only while writeLock is held.
    qint32 pushCount = 0;
    // Serialises writes to the connection. A response waits for it; a push writer only tries
    // it, and when it is busy the push stays queued on the connection and goes out after the
    // frame being written, so no push is dropped. Whoever holds it takes no model lock: fill
    // the frame under the model lock, release it, then take this one and write.
    std::mutex writeLock;
    // LessonLoginReq.versionCode; 0 when the client sends none (an old client).
    qint32 versionCode = 0;
};
