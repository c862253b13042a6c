// The device server: discovery on UDP 9529 from start-up to the end, and, while a lesson is
// open, the command server on TCP 1234 for the students' devices and the teacher's handheld.
// Requests are read, dispatched through the command table and answered on each connection's
// own thread. Pushes go out through the push engine (Emit, EmitAsync, EmitToAll), which queues
// them per connection and writes them on the push pool.
#pragma once

#include "ModelLock.h"
#include "TBackgroundJobs.h"
#include "TBookWriter.h"
#include "TBoundSocket.h"
#include "TCmdEntry.h"
#include "TFrame.h"
#include "TFrameEngine.h"
#include "TLoginThrottle.h"
#include "TPushPool.h"
#include "TPushQueue.h"
#include "TRemainThread.h"
#include "TUiWaits.h"

#include <QObject>
#include <QSize>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QIODevice;
class TAct;
class TAnswer;
class TContent;
class TDeviceConnection;
class TGroupChat;
class TQuestionContent;
class TStagedFiles;
class TStudent;
class TUdpRecvThread;
class TUserBase;
namespace omx3 {
class StartOptReq;
class StartOptRes;
class SubmitAnswerPb;
class TWinStat;
} // namespace omx3
namespace omx::platform {
class TTcpConnection;
class TTcpServer;
} // namespace omx::platform

// What the device server asks of its neighbours: the host's wiring connects the lesson ones to
// the main window and the lesson controller, the media ones to the engines. Each is called on
// the UI thread unless its line says otherwise; an empty one does nothing (IsBroadcasting: false).
struct TDmServerHooks {
    std::function<void(TAct*)> ActTimeUp; // TRoomMainForm::ActTimeUp: a deadline passed
    // TDmMain::RefreshStatistics; any thread. A device's request answers once the ticket's
    // write ended.
    std::function<TSaveTicket()> RefreshStatistics;
    // TDmMain::AnswerSubmitted: re-scores the activity and has both workbooks written; the
    // answer's reply waits for the ticket. Called on the connection thread that received the
    // answer, with the model lock released.
    std::function<TSaveTicket(TAct*, TStudent*)> AnswerSubmitted;
    std::function<void()> StopScreenPush; // stop every screen push to the group screens
    std::function<bool()> IsBroadcasting; // the teacher's screen is being broadcast
    // The handheld's window operation (START_OPT) for the connection's user: fills the answer
    // (code always) and adds the window-state reports it queued to reports. Raises what the
    // operation raises. Empty: code 0, nothing done.
    std::function<void(const TUserBase* user, const omx3::StartOptReq& request, omx3::StartOptRes& answer,
                       std::vector<TPushTaskPtr>& reports)>
        WinOpt;
};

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
    // Closes the command server: deadlines and delayed re-sends are cancelled, waits for
    // handlers on the UI thread are refused, every connection is shut and its thread joined,
    // and the pushes still being written are waited for (bounded; the shut sockets end them
    // at once). Then the group-screen display goes back to independent screens. UI thread.
    // The course may free its students once this returned.
    void StopServer();

    TDmServerHooks& Hooks() { return FHooks; }
    TRemainThread& Deadlines() { return FRemain; }

    // The push engine. Each takes over the message and the files; the message is filled by
    // the caller (under the model lock when it reads the model) and serialised at the call.
    // A missing file, or files of 2^31 bytes or more in all, refuse the push (logged).
    // Nothing waits for a busy device: its pushes queue behind the frame being written.
    //
    // One push to every connected student of the roster, in roster order; with randomOrder the
    // order is rotated to start at a random student. Returns at once. Any thread.
    void EmitToAll(qint32 command, std::unique_ptr<google::protobuf::Message> message,
                   std::unique_ptr<QStringList> files = nullptr, bool randomOrder = false);
    // One push to user; the task settles when the frame was written or given up. Null when
    // the user is offline. Any thread, model lock held or not.
    TPushTaskPtr EmitAsync(TUserBase* user, qint32 command,
                           std::unique_ptr<google::protobuf::Message> message,
                           std::unique_ptr<QStringList> files = nullptr);
    // The same, returning when the frame was written or given up. Never on the UI thread, never
    // with the model lock held: it waits for the network.
    void Emit(TUserBase* user, qint32 command, std::unique_ptr<google::protobuf::Message> message,
              std::unique_ptr<QStringList> files = nullptr);

    // Activity pushes. UI thread.
    void PushAct(TAct* act);
    void PushActClose(TAct* act);
    void PushActExtendReply(TAct* act);
    void PushCloseActExtendReply(TAct* act);
    // sub: null, the activity's own content or the content of one item of its collection; any
    // other content is logged and nothing is sent.
    void PushActCorrect(TAct* act, TContent* sub);
    // Every file of the student's answer to the activity has arrived. Takes the model lock.
    static bool IsAnswerComplete(TAct* act, TStudent* student);

    // Quick answer, random pick and classroom state. UI thread; none waits for the network.
    void PushQuick(qint32 cnt);
    void PushQuickClose();
    // PUSH_RANDOM {cnt = all picked} to each connected picked student.
    void PushRandom(const std::vector<TStudent*>& students);
    void PushSecondSignin();
    void PushStat();
    void PushApplyResult(TStudent* student, bool accepted);

    // Grouping and marking. Without a student to every connected student, with one to him
    // alone when he is connected. None waits for the network; pushes to one student arrive in
    // the order of the calls. Any thread.
    void PushGroup(TStudent* student = nullptr);
    void PushSelectGroup(TStudent* student = nullptr);
    void PushGroupMark(TQuestionContent* content, qint32 max, TStudent* student = nullptr);
    void PushStudentMark(const std::vector<TStudent*>& students, qint32 max, TStudent* student = nullptr);
    void PushAnswerMark(const std::vector<TStudent*>& students, TQuestionContent* content,
                        TStudent* student = nullptr);
    void PushMarkClose();
    // A second after the call, re-sends the student's group (or the groups to choose from)
    // and a running marking task to him alone. Returns at once. Any thread.
    void PushGroupOrMark(TStudent* student, bool resendGroup);

    // The window-state report for the teacher's handheld, from the locked window state the UI
    // keeps (TWinStatState) and the mirroring switch. Reads no widget and takes no model
    // lock; any thread.
    static void FillWinStat(omx3::TWinStat& report);
    // The screen size the devices are told: the work area's, at most 1920 by 1080.
    static QSize CappedScreenSize(const QSize& workArea);

    // Records one submitted answer (a sub answer of a collection calls it again with its item
    // number) into content and writes its files from the attachment into the activity's
    // folder. The stored answer for a choice by flags and a reply by file or text, else null.
    // Every failure raises TOmxException(SYSTEM). Model lock held by the caller.
    // staged: the answer's files as StageAnswerFiles left them.
    static TAnswer* SaveAnswer(TStudent* student, TAct* act, QIODevice* attachment,
                               const omx3::SubmitAnswerPb& answer, qint32 itemNum, TContent* content,
                               TStagedFiles* staged = nullptr);
    // Before SaveAnswer, without the model lock held: the answer's files copied from the
    // attachment into the folder of the activity it names and synced, so that SaveAnswer only
    // renames them. Nothing is staged when the activity is not there (SaveAnswer refuses it).
    static void StageAnswerFiles(const omx3::SubmitAnswerPb& answer, QIODevice* attachment,
                                 TStagedFiles& staged);

    // How long a write may move no byte before its device is dropped: the environment
    // variable OMX_SEND_TIMEOUT_MS, else 30 s.
    static int WriteTimeoutMs() { return FrameWriteTimeoutMs(); }

    quint16 DiscoveryPort() const { return FDiscovery->Port(); }
    // The command server's port while it listens, else 0.
    quint16 TcpPort() const;

    // Runs fn on the UI thread for a handler that must wait for a dialog (see TUiWaits).
    void RunOnUiThread(std::function<void()> fn) { FUiWaits.Run(std::move(fn)); }
    TPushPool& PushPool() { return FPushPool; }

    // The discovery datagram: FIND_LESSON_RES big-endian, then FindLesson {courseName,
    // teacherName, port}.
    static std::string DiscoveryDatagram(const QString& courseName, const QString& teacherName, qint32 port);
    // The datagram for the open course, or "" without one. Copies the names under the model
    // lock; the caller sends after it returned.
    std::string CurrentDiscoveryDatagram() const;

private:
    friend class TUdpRecvThread;
    friend struct TDmServerTestHooks;

    template <class Req, class Handler>
    void RegisterCmd(qint32 command, TCaller who, Handler handler, bool login = false) {
        ::RegisterCmd<Req>(FCommands, command, who, std::move(handler), login);
    }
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

    // Queues an item on the user's connection, its drain started with the batch; model lock
    // held. Null when offline.
    TPushTaskPtr QueuePush(TUserBase* user, qint32 command, const std::shared_ptr<const std::string>& body,
                           const std::shared_ptr<const QStringList>& files, bool wanted, TPushBatch& batch);
    // The re-send of PushGroupOrMark, a second later, on its own thread.
    void ResendGroupOrMark(const QString& account, bool resendGroup);
    // The group form of PUSH_MARK, the student form, the answer form; model lock held.
    static std::unique_ptr<google::protobuf::Message> GroupMarkMessage(TQuestionContent* content, qint32 max);
    static std::unique_ptr<google::protobuf::Message>
    StudentMarkMessage(const std::vector<TStudent*>& students, qint32 max, bool answerForm);
    static std::unique_ptr<google::protobuf::Message> SelectGroupMessage();
    // One push to the student when given (and connected), else to all.
    void SendMark(std::unique_ptr<google::protobuf::Message> message, TStudent* student);
    // The group screens get the activity; after leaving group broadcast, a second later when
    // the lesson and the activity are still there.
    void PushTeamAct(qint32 actSeq);
    // A stored answer to a running group activity goes to the group's screen once its files
    // are complete; given up after about a minute or when the lesson ends. Background job.
    void ForwardTeamAnswer(qint32 groupId, TModelRef<TAct> act, TModelRef<TStudent> student,
                           TModelRef<TAnswer> answer);
    // A new group chat message to the group's connected members and, for texts, pictures
    // and H5 pages, to its screen. A message whose file is still expected waits for it, about
    // a minute at most. Background job.
    void PushNewChat(TModelRef<TGroupChat> chat);
    // The group-screen display back to independent screens, no comparison (the lesson ended).
    static void ResetLessonScreenMode();

    std::unique_ptr<TBoundSocket> FDiscovery;
    // Filled in the constructor, only read afterwards: readers need no lock.
    TCmdTable FCommands;
    // The push pool of exactly 10 workers.
    TPushPool FPushPool{10};
    // Serves the connections through FCommands and FPushPool.
    TFrameEngine FEngine;
    TUiWaits FUiWaits;
    // What FTcp listens with; tests may lower it before the server starts.
    omx::platform::TTcpServerLimits FLimits = DeviceServerLimits();
    // Only the UI thread creates, stops and frees it.
    std::unique_ptr<omx::platform::TTcpServer> FTcp;
    // The port the discovery answer names: the listening port, or the configured one.
    std::atomic<quint16> FAnnouncedPort{0};
    std::unique_ptr<TUdpRecvThread> FUdpThread;

    TDmServerHooks FHooks;
    TRemainThread FRemain;
    // The lesson being served, so a deadline or a delayed push from an earlier lesson is
    // recognised. UI thread.
    quint64 FLessonKey = 1;
    TBackgroundJobs FJobs;
    std::atomic<int> FResendDelayMs{1000};
    // The teacher's password attempts by peer address: five failures block it for a minute.
    TLoginThrottle FTeacherLogins{5, std::chrono::seconds(60)};
    // The start order of the last broadcast, by account (test hooks). Guarded by FOrderLock,
    // which nothing else is done under.
    std::mutex FOrderLock;
    std::vector<QString> FLastBroadcastOrder;
};

// The one device server of the run, set while it exists.
inline TDmServer* DmServer = nullptr;
