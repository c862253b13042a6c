// The host's objects of one run and how they reach each other: the lesson controller, the
// device server with its hooks, the group-screen server with its supervisor, the media engines
// and the main window, which its owner makes first and hands over. The program builds its run from it, and so
// does every test fixture and bench that needs these objects, leaving out what it does not need and passing a
// fake where it needs one, so that a fault of the order or of the wiring shows in the tests too.
#pragma once

#include "MediaControl.h"
#include "MediaModule.h"
#include "TDmServer.h"
#include "TLessonServices.h"
#include "TMirrorStart.h"
#include "TeamScreenPush.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class TDmMain;
class TDmTeamServer;
class TLessonUi;
class TLessonWindows;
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
    // The main window, made before the core and destroyed after it; null: none.
    TRoomMainForm* mainForm = nullptr;
    bool deviceServer = false; // TDmServer
    bool teamServer = false;   // TDmTeamServer with its supervisor
    // What the controller asks of the windows; null: the windows' own (TLessonWindows).
    TLessonUi* lessonUi = nullptr;
    // The engines of the media module, the core's mirroring receiver among them; else `media`.
    bool realMedia = false;
    THostMedia media{};
    // What the group screens' supervisor acts on; RealTeamScreenServices() when unset. Its
    // Serving and PushStatus are the core's group-screen server's when left empty.
    std::optional<TTeamScreenServices> teamScreens{};
    // The handheld's window operation; RunWinOpt when empty. A test that watches the
    // operations passes its own, which runs RunWinOpt.
    decltype(TDmServerHooks::WinOpt) winOpt{};
    // A deadline that passed; the main window's ActTimeUp when empty (nothing without one).
    decltype(TDmServerHooks::ActTimeUp) actTimeUp{};
};

class THostCore final : private TLessonServices {
public:
    // Makes the objects the options ask for in the program's order, after the main window: the
    // lesson controller (which brings the settings in, and may end the start-up with
    // TStartupAbort before any server opens a port), the device server, the wiring between them,
    // the main window and the engines, the group-screen server and its supervisor. Each process-wide
    // reference is set once its object exists. What a constructor that throws had made is torn down before
    // the exception leaves. UI thread.
    explicit THostCore(THostCoreOptions options);
    // Tears the run down in reverse: the module's load and the receiver end, the device server
    // stops, the group-screen server goes before its supervisor, the screen's push and the
    // broadcast stop, then the controller goes. Each reference is cleared before its object is
    // destroyed. UI thread.
    ~THostCore() override;
    THostCore(const THostCore&) = delete;
    THostCore& operator=(const THostCore&) = delete;

    TDmMain* Controller() const { return FController.get(); }
    TDmServer* Server() const { return FServer.get(); }
    TDmTeamServer* TeamServer() const { return FTeamServer.get(); }

    // What a start of `receiver` hands it: the controller's two questions about a sender and
    // the screen's size in physical pixels. The one place those questions are wired; the
    // receiver ends before the controller goes.
    TMirrorHost MirrorHost(TMirrorReceiverControl* receiver, int screenWidth, int screenHeight) const;

    // The program's mirroring, once the main window is up: its threads and its media libraries
    // are no part of what the teacher waits for. The module loads and the receiver starts on a
    // thread of their own; the group-screen server then starts its supervisor on the UI thread.
    // The host runs without the receiver when it cannot start; the lesson's begin and the
    // mirroring switch try again. Needs the main window and the group-screen server.
    void StartMirroring();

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
    void MakeTeamServer();
    THostMedia RealMedia();
    void StartTeamServer(const TMirrorHost& mirror);

    THostCoreOptions FOptions;
    // First, so that it goes last: MediaControl reaches it until the run ends.
    TLazyMirrorReceiver FReceiver;
    THostMedia FMedia;
    std::unique_ptr<TLessonWindows> FLessonWindows;
    std::unique_ptr<TDmMain> FController;
    std::unique_ptr<TDmServer> FServer;
    std::unique_ptr<TDmTeamServer> FTeamServer;
    // Keeps main-screen broadcast and the mirroring modes up while the group-screen server
    // runs; the server stops it before it frees the screens. It outlives the server.
    std::unique_ptr<TTeamScreenSupervisor> FTeamSupervisor;
    // Its thread hands the main window its end: it is joined before the core goes, and the
    // window after it.
    TMediaModuleLoader FModuleLoader;
};
