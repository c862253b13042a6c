// What the device server reads of the course model: the names the discovery datagram carries
// and the group-screen display state a lesson's end resets. Until the course holders exist the
// server knows no course: discovery stays silent and there is no display state to reset.
#include "TDmServer.h"

std::string TDmServer::CurrentDiscoveryDatagram() const {
    return {};
}

void TDmServer::ResetLessonScreenMode() {}
