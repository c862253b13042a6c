// The device server: discovery on UDP 9529 from start-up to the end, and, while a lesson is
// open, the command server on TCP 1234 for the students' devices and the teacher's handheld.
// Requests are read, dispatched through the command table and answered on each connection's
// own thread.
#pragma once

#include "TBoundSocket.h"
#include "TCmdEntry.h"
#include "TFrame.h"
#include "TUiWaits.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class TDeviceConnection;
class TUdpRecvThread;
namespace omx::platform {
class TTcpConnection;
class TTcpServer;
} // namespace omx::platform

class TDmServer : public QObject {
    Q_OBJECT
public:
    // Registers the command set and binds the discovery port; a port that cannot be bound ends
    // start-up with "UDP绑定本地端口失败" and the reason (TStartupAbort).
    explicit TDmServer(QObject* owner = nullptr);
    // Stops the command server and the discovery thread and joins both.
    ~TDmServer() override;

    // Opens the command server, announces the lesson once and tells the shell. UI thread. When
    // the port cannot be opened: false with the reason, nothing announced, the shell not told.
    [[nodiscard]] bool StartServer(QString* error = nullptr);
    // Closes the command server: waits for handlers on the UI thread are refused, every
    // connection is shut and its thread joined. Then the group-screen display goes back to
    // independent screens. UI thread.
    void StopServer();

    quint16 DiscoveryPort() const { return FDiscovery->Port(); }
    // The command server's port while it listens, else 0.
    quint16 TcpPort() const;

    // Runs fn on the UI thread for a handler that must wait for a dialog (see TUiWaits).
    void RunOnUiThread(std::function<void()> fn) { FUiWaits.Run(std::move(fn)); }
    QThreadPool& PushPool() { return FPushPool; }

    // The discovery datagram: FIND_LESSON_RES big-endian, then FindLesson {courseName,
    // teacherName, port}.
    static std::string DiscoveryDatagram(const QString& courseName, const QString& teacherName, qint32 port);
    // The datagram for the open course, or "" without one. Copies the names under the model
    // lock; the caller sends after it returned.
    std::string CurrentDiscoveryDatagram() const;

private:
    friend class TUdpRecvThread;
    friend struct TDmServerTestHooks;

    void RegisterCmd(qint32 command, const google::protobuf::Descriptor* descriptor,
                     TRecvCallbackNotify handler, bool login = false);
    // The device command set, one registering method per command.
    void OnLogin();
    void OnSignin();
    void OnGetMax();
    void OnGetAct();
    void OnGetDelaying();
    void OnSubmitAnswer();
    void OnGetAnswer();
    void OnGetGroup();
    void OnSelectGroup();
    void OnGroupChatCreate();
    void OnGroupChatQuash();
    void OnGroupChatList();
    void OnGroupChatGet();
    void OnQuick();
    void OnAsk();
    void OnMark();
    void OnEvaluate();
    void OnGetStat();
    void OnScreenResolution();
    void OnGetScreenshot();
    void OnGetEval();
    void OnSubmitEvalAnswer();
    void OnTLogin();
    void OnTScreenResolution();
    void OnTGetStat();
    void OnTWinOpt();
    void OnGetDataResource();

    // The connection's thread: connect, one request after another, disconnect.
    void ServeConnection(const std::shared_ptr<omx::platform::TTcpConnection>& socket);
    void TcpServerConnect(const std::shared_ptr<TDeviceConnection>& context);
    // Reads, handles and answers one request; false when the connection is to close.
    bool TcpServerExecute(const std::shared_ptr<TDeviceConnection>& context);
    void TcpServerDisconnect(const std::shared_ptr<TDeviceConnection>& context);
    // The answer to one request, an error reply when dispatching or preparing it failed.
    TOutFrame Answer(const std::shared_ptr<TDeviceConnection>& context, TRequest& request);
    void DispatchRequest(const std::shared_ptr<TDeviceConnection>& context, qint32 command,
                         QStringList& files, std::unique_ptr<google::protobuf::Message>& response,
                         QIODevice* attachment, const std::string& body);
    void OnPlainLogin(const std::string& body, std::unique_ptr<google::protobuf::Message>& response);
    // Writes a frame to the connection, under the bound user's write lock when there is one.
    bool WriteTo(const std::shared_ptr<TDeviceConnection>& context, const TOutFrame& frame);
    // The group-screen display back to independent screens, no comparison (the lesson ended).
    static void ResetLessonScreenMode();

    std::unique_ptr<TBoundSocket> FDiscovery;
    // Filled in the constructor, only read afterwards: readers need no lock.
    std::map<qint32, TCmdEntry> FCommands;
    QThreadPool FPushPool;
    TUiWaits FUiWaits;
    // Only the UI thread creates, stops and frees it.
    std::unique_ptr<omx::platform::TTcpServer> FTcp;
    // The port the discovery answer names: the listening port, or the configured one.
    std::atomic<quint16> FAnnouncedPort{0};
    // Guards FContexts. Taken by connection threads as they start and end and by the test
    // hooks; nothing else is done while it is held.
    mutable std::mutex FContextsLock;
    std::map<TDeviceConnection*, std::weak_ptr<TDeviceConnection>> FContexts;
    std::unique_ptr<TUdpRecvThread> FUdpThread;
};

// The one device server of the run, set while it exists.
inline TDmServer* DmServer = nullptr;
