/*
 * Fills the server's callback slots from one bundle of run objects, then spreads copies of the
 * media callbacks to server, controller and the global MediaControl.
 */
#include "HostWiring.h"

#include "FormRegistry.h"
#include "TDmMain.h"
#include "TRoomMainForm.h"

#include <utility>

void WireHost(THostWiring wiring) {
    TDmServerHooks& hooks = wiring.server->Hooks();
    hooks.WinOpt = wiring.winOpt ? std::move(wiring.winOpt) : decltype(hooks.WinOpt)(RunWinOpt);
    if (wiring.actTimeUp)
        hooks.ActTimeUp = std::move(wiring.actTimeUp);
    else if (TRoomMainForm* form = wiring.mainForm)
        hooks.ActTimeUp = [form](TAct* act) { form->ActTimeUp(act); };
    else
        hooks.ActTimeUp = nullptr;
    // The lambdas keep the bare pointer, so the controller must outlive every call through these
    // hooks.
    if (TDmMain* controller = wiring.controller) {
        hooks.RefreshStatistics = [controller] { return controller->RefreshStatistics(nullptr, 0); };
        hooks.AnswerSubmitted = [controller](TAct* act, TStudent* student) {
            return controller->AnswerSubmitted(act, student);
        };
    } else {
        hooks.RefreshStatistics = nullptr;
        hooks.AnswerSubmitted = nullptr;
    }
    WireMedia(*wiring.server, wiring.controller, std::move(wiring.media));
}

void WireMedia(TDmServer& server, TDmMain* controller, THostMedia media) {
    server.Hooks().StopScreenPush = media.stopScreenPush;
    server.Hooks().IsBroadcasting = media.control.IsBroadcasting;
    if (controller) controller->StopBroadcast = media.control.BroadcastStop;
    // Moved last: the lines above still copy IsBroadcasting and BroadcastStop out of this struct.
    MediaControl = std::move(media.control);
}

void UnwireMedia() {
    // The copies held by the server's hooks and the controller's StopBroadcast stay set.
    MediaControl = {};
}
