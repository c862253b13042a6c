// The host's objects of one run and how they reach each other: the window-free core
// (THeadlessCore: the lesson controller, the device server with its hooks, the group-screen
// server with its supervisor, the media engines) and the windows, the main window among them,
// which its owner makes first and hands over. The program builds its run from it, and so does
// every test fixture and bench that needs these objects with the windows, leaving out what it
// does not need and passing a fake where it needs one, so that a fault of the order or of the
// wiring shows in the tests too.
#pragma once

#include "THeadlessCore.h"

#include <QPointer>

#include <memory>

class TLessonWindows;
class TRoomMainForm;

class THostCore final {
public:
    // The window-free core (see THeadlessCore) with the windows' defaults: the windows
    // answer the controller (TLessonWindows) unless the options give a stand-in, the handheld's
    // operations run RunWinOpt and a deadline that passed goes to the main window's ActTimeUp
    // unless the options give their own. The main window then reaches the core's group-screen
    // services. UI thread.
    explicit THostCore(THostCoreOptions options);
    // The main window lets go of the core's services, the main window's mirroring starts are
    // joined before the receiver ends, then the window-free core is torn down. UI thread.
    ~THostCore();
    THostCore(const THostCore&) = delete;
    THostCore& operator=(const THostCore&) = delete;

    TDmMain* Controller() const { return FCore->Controller(); }
    TDmServer* Server() const { return FCore->Server(); }
    TDmTeamServer* TeamServer() const { return FCore->TeamServer(); }
    const TTeamScreenServices& TeamScreenServices() const { return FCore->TeamScreenServices(); }
    TMirrorHost MirrorHost(TMirrorReceiverControl* receiver, int screenWidth, int screenHeight) const {
        return FCore->MirrorHost(receiver, screenWidth, screenHeight);
    }

    // The program's mirroring, once the main window is up: its threads and its media libraries
    // are no part of what the teacher waits for. The module loads and the receiver starts on a
    // thread of their own, for the primary monitor's size; the group-screen server then starts
    // its supervisor on the UI thread. The host runs without the receiver when it cannot start;
    // the lesson's begin and the mirroring switch try again. Needs the main window and the
    // group-screen server.
    void StartMirroring();

private:
    static THostCoreOptions WithWindows(THostCoreOptions options, TLessonWindows* windows);

    // Made before the core, which asks it, and destroyed after it.
    std::unique_ptr<TLessonWindows> FLessonWindows;
    QPointer<TRoomMainForm> FMainForm;
    std::unique_ptr<THeadlessCore> FCore;
};
