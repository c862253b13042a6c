#include "TDmServer.h"

#include "Communal.pb.h"
#include "Ports.h"
#include "ProtoLog.h"
#include "ServerLog.h"
#include "ShellMessages.h"
#include "TDeviceConnection.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TStartupAbort.h"
#include "TUdpRecvThread.h"
#include "Typedef.h"
#include "net/TcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcDevices, "omx.host.devices")

namespace {

// A device's large upload is spooled in the open lesson's folder: the files of questions,
// answers and chats are kept there or in its activities' folders, so the spool is renamed into
// place, never copied. An evaluation plan keeps its files in the private temporary folder.
QString SpoolFolderOf(qint32 command, TUserBase* user) {
    if (!user || command == omx3::SUBMIT_EVAL_PLAN_ANSWER) return {};
    const TLesson* lesson = OpenLesson();
    return lesson ? lesson->GetWorkDir() : QString();
}

} // namespace

TDmServer::TDmServer(QObject* owner)
    : QObject(owner), FEngine(FCommands, FPushPool, lcDevices, SpoolFolderOf) {
    setObjectName(QStringLiteral("DmServer"));
    omx::RegisterAllSchemas();
    FRemain.SetTimeUp([this](TAct* act) {
        if (FHooks.ActTimeUp) FHooks.ActTimeUp(act);
    });
    OnLogin();
    OnSignin();
    OnGetMax();
    OnGetAct();
    OnGetDelaying();
    OnSubmitAnswer();
    OnGetAnswer();
    OnGetGroup();
    OnSelectGroup();
    OnGroupChatCreate();
    OnGroupChatQuash();
    OnGroupChatList();
    OnGroupChatGet();
    OnQuick();
    OnAsk();
    OnMark();
    OnEvaluate();
    OnGetStat();
    OnScreenResolution();
    OnGetScreenshot();
    OnGetEval();
    OnSubmitEvalAnswer();
    OnTLogin();
    OnTScreenResolution();
    OnTGetStat();
    OnTWinOpt();
    OnGetDataResource();

    QString error;
    FDiscovery = TBoundSocket::Bind(TBoundSocket::Udp, ServerPort(9529), &error);
    if (!FDiscovery) throw TStartupAbort(QStringLiteral("UDP绑定本地端口失败\n") + error);
    const int on = 1;
    ::setsockopt(FDiscovery->Handle(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    FAnnouncedPort = ServerPort(1234);
    FUdpThread = std::make_unique<TUdpRecvThread>(this);
}

TDmServer::~TDmServer() {
    StopServer();
    FUdpThread.reset();
    FPushPool.WaitForDone(10000);
}

quint16 TDmServer::TcpPort() const {
    return FTcp ? FTcp->Port() : 0;
}

bool TDmServer::StartServer(QString* error) {
    if (FTcp) return true;
    FRemain.SetLessonKey(++FLessonKey);
    FJobs.Reopen();
    QString reason;
    // Open before the first connection can arrive, so its handlers may wait for the UI.
    FUiWaits.Open();
    FTcp = omx::platform::TTcpServer::Listen(
        ServerPort(1234), [this](const auto& socket) { FEngine.Serve(socket); }, &reason, FLimits);
    if (!FTcp) {
        FUiWaits.CancelAll();
        if (error) *error = reason;
        return false;
    }
    FAnnouncedPort = FTcp->Port();

    const std::string datagram = CurrentDiscoveryDatagram();
    if (!datagram.empty()) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(BroadcastAddress());
        target.sin_port = htons(ServerPort(9530));
        // A lost announcement costs nothing: devices still find the lesson by asking.
        ::sendto(FDiscovery->Handle(), datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }
    // The shell clears its signals for new questions and new requests.
    SendToShell(int(WM_SHELL_NOTIFY), 3, 0);
    SendToShell(int(WM_SHELL_NOTIFY), 5, 0);
    return true;
}

void TDmServer::StopServer() {
    // Nothing of this lesson fires once it ended: no deadline, no delayed push.
    FRemain.CancelAll();
    FRemain.SetLessonKey(++FLessonKey);
    FJobs.Cancel();
    if (FTcp) {
        // No connection thread may be left waiting for this thread when it is joined.
        FUiWaits.CancelAll();
        FTcp->Stop();
        FTcp.reset();
        FAnnouncedPort = ServerPort(1234);
    }
    // The sockets are shut, so writes still under way end at once; the students they name
    // may be freed only after them.
    constexpr int StopWaitMs = 10000;
    if (!FJobs.WaitIdle(StopWaitMs))
        qCWarning(lcDevices) << FJobs.Running() << "background pushes still run after the lesson ended";
    if (!FPushPool.WaitForDone(StopWaitMs))
        qCWarning(lcDevices) << "push writes still run after the lesson ended";
    ResetLessonScreenMode();
}

std::string TDmServer::DiscoveryDatagram(const QString& courseName, const QString& teacherName, qint32 port) {
    omx3::FindLesson lesson;
    lesson.set_port(port);
    lesson.set_coursename(ToUtf8(courseName));
    lesson.set_teachername(ToUtf8(teacherName));
    const quint32 command = htonl(quint32(omx3::FIND_LESSON_RES));
    std::string datagram(reinterpret_cast<const char*>(&command), sizeof command);
    datagram += omx::SerializePartial(lesson);
    return datagram;
}
