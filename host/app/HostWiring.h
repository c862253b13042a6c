// How the objects of a run reach each other: the device server's hooks, the lesson controller,
// the main window and the media engines. The program wires its run here, and so does every
// test fixture that builds these objects, passing a fake where a test needs one, so a wiring
// fault shows in the tests too.
#pragma once

#include "MediaControl.h"
#include "TDmServer.h"

#include <functional>

class TMirrorReceiverControl;
class TDmMain;
class TRoomMainForm;

// The media engines: the broadcast of the teacher's screen and the mirroring receiver as the
// lesson's begin and the more-tools dialog drive them, and the screen's push to the group
// screens. A member left empty does nothing (answers false).
struct THostMedia {
    TMediaControl control;
    std::function<void()> stopScreenPush; // every screen push to the group screens
};

// The engines of the run. The receiver outlives the wiring (UnwireMedia before it goes).
THostMedia RealHostMedia(TMirrorReceiverControl& receiver);

struct THostWiring {
    TDmServer* server = nullptr;       // required
    TDmMain* controller = nullptr;     // null: the server's statistics and answers reach nobody
    TRoomMainForm* mainForm = nullptr; // null: a passed deadline reaches no window
    THostMedia media;                  // empty: no engine at all
    // The handheld's window operation; RunWinOpt when empty. A test that watches the
    // operations passes its own, which runs RunWinOpt.
    decltype(TDmServerHooks::WinOpt) winOpt;
    // A deadline that passed; the main window's ActTimeUp when empty.
    decltype(TDmServerHooks::ActTimeUp) actTimeUp;
};

// Connects the server's hooks to the controller and the main window, then the media engines
// (WireMedia). Every hook is set, emptied where its object is missing. Before the server
// starts; UI thread.
void WireHost(THostWiring wiring);

// The media part alone: MediaControl, the server's screen-push and broadcast hooks and the
// controller's broadcast stop. A test that changes an engine's answer wires again.
void WireMedia(TDmServer& server, TDmMain* controller, THostMedia media);

// Empties MediaControl, once no thread calls through it any more.
void UnwireMedia();
