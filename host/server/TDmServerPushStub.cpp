// Placeholder bodies until the push engine lands.
#include "TDmServer.h"

#include "HostMessages.h"
#include "ModelLock.h"
#include "TAct.h"

void TDmServer::PushAct(TAct* act) {
    // Held across both reads, so the activity's seq and the generation posted with it belong to
    // the same model state.
    TModelLock lock;
    PostModelMessage(WM_ACT_PUSHED, act->seq, ModelGeneration());
}
void TDmServer::PushActClose(TAct*) {}
void TDmServer::PushActCorrect(TAct*, TContent*) {}
void TDmServer::PushSecondSignin() {}
void TDmServer::PushTState() {}
