// The host's objects of one run that need no window: the lesson controller, the device server
// with its hooks, the group-screen server with its supervisor, the group screens' services
// and the media engines. THostCore builds the program's run on it and adds the windows; a test
// of the controller alone builds it directly and links no widget library.
#pragma once

#include "MediaModule.h"
#include "TDmServer.h"
#include "TLessonServices.h"
#include "TMediaControl.h"
#include "TMirrorStart.h"
#include "TeamScreenPush.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class TDmMain;
class TDmTeamServer;
class TLessonUi;
class TRoomMainForm;
class TTeamScreenSupervisor;

// The media engines: the broadcast of the teacher's screen and the mirroring receiver as the
// lesson's begin and the more-tools dialog drive them, and the screen's push to the group
// screens. A member left empty does nothing (answers false).
struct THostMedia {
    TMediaControl control;
    std::function<void()> stopScreenPush; // every screen push to the group screens
};

struct THostCoreOptions {
    QString appDir{}; // the program folder, ending with '/'
    // The main window, made before the core and destroyed after it; null: none. THostCore's:
    // the headless core does not look at it.
    TRoomMainForm* mainForm = nullptr;
    bool deviceServer = false; // TDmServer
    bool teamServer = false;   // TDmTeamServer with its supervisor
    // What the controller asks of the windows; null: THostCore's windows (TLessonWindows), and
    // nothing for the headless core.
    TLessonUi* lessonUi = nullptr;
    // The engines of the media module, the core's mirroring receiver among them; else `media`.
    bool realMedia = false;
    THostMedia media{};
    // The group screens' services: what their supervisor and the mode dialog act on;
    // RealTeamScreenServices() when unset. Serving and PushStatus are the core's group-screen
    // server's when left empty.
    std::optional<TTeamScreenServices> teamScreens{};
    // The handheld's window operation; RunWinOpt with THostCore when empty, none for the
    // headless core. A test that watches the operations passes its own, which runs RunWinOpt.
    decltype(TDmServerHooks::WinOpt) winOpt{};
    // A deadline that passed; with THostCore the main window's ActTimeUp when empty (nothing
    // without one).
    decltype(TDmServerHooks::ActTimeUp) actTimeUp{};
};

class THeadlessCore final : private TLessonServices {
public:
    // Makes the objects the options ask for in the program's order: the lesson controller
    // (which brings the settings in, and may end the start-up with TStartupAbort before any
    // server opens a port), the device server, the wiring between them and the engines, the
    // group screens' services, the group-screen server and its supervisor. Each process-wide
    // reference is set once its object exists. What a constructor that throws had made is torn
    // down before the exception leaves. UI thread.
    explicit THeadlessCore(THostCoreOptions options);
    // Tears the run down in reverse: the module's load and the receiver end, the device server
    // stops, the group-screen server goes before its supervisor, the screen's push and the
    // broadcast stop, then the controller goes. Each reference is cleared before its object is
    // destroyed. UI thread.
    ~THeadlessCore() override;
    THeadlessCore(const THeadlessCore&) = delete;
    THeadlessCore& operator=(const THeadlessCore&) = delete;

    TDmMain* Controller() const { return FController.get(); }
    TDmServer* Server() const { return FServer.get(); }
    TDmTeamServer* TeamServer() const { return FTeamServer.get(); }
    // The run's one set of group-screen services; the supervisor acts on the same.
    const TTeamScreenServices& TeamScreenServices() const { return FTeamScreenServices; }

    // What a start of `receiver` hands it: the controller's two questions about a sender and
    // the screen's size in physical pixels. The one place those questions are wired; the
    // receiver ends before the controller goes.
    TMirrorHost MirrorHost(TMirrorReceiverControl* receiver, int screenWidth, int screenHeight) const;

    // The program's mirroring, on a screen of that size in physical pixels: the module loads
    // and the receiver starts on a thread of their own; the group-screen server then starts its
    // supervisor on `context`'s thread, which must outlive the load (JoinModuleLoad). The host
    // runs without the receiver when it cannot start (or without a screen); the lesson's begin
    // and the mirroring switch try again. Needs the group-screen server.
    void StartMirroring(QObject* context, QSize screen);
    // Waits for the load StartMirroring began; nothing when none runs. UI thread.
    void JoinModuleLoad();

private:
    // What the lesson controller asks of the run (TLessonServices): the device server when
    // there is one, the media engines.
    bool StartDeviceServer(QString* error) override;
    void StopDeviceServer() override;
    void PushAct(TAct* act) override;
    void PushActClose(TAct* act) override;
    void PushActCorrect(TAct* act, TContent* sub) override;
    void StopScreenPush() override;
    void StopBroadcast() override;

    void Make();
    void TearDown();
    void WireServer();
    void MakeTeamScreenServices();
    THostMedia RealMedia();
    void StartTeamServer(const TMirrorHost& mirror);

    THostCoreOptions FOptions;
    // First, so that it goes last: MediaControl reaches it until the run ends.
    TLazyMirrorReceiver FReceiver;
    THostMedia FMedia;
    TTeamScreenServices FTeamScreenServices;
    std::unique_ptr<TDmMain> FController;
    std::unique_ptr<TDmServer> FServer;
    std::unique_ptr<TDmTeamServer> FTeamServer;
    // Keeps main-screen broadcast and the mirroring modes up while the group-screen server
    // runs; the server stops it before it frees the screens. It outlives the server.
    std::unique_ptr<TTeamScreenSupervisor> FTeamSupervisor;
    // Its thread hands `context` its end: it is joined before the core goes, and the context
    // after it.
    TMediaModuleLoader FModuleLoader;
};
