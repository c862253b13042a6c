// What the device server reads of the course model: the names the discovery datagram carries
// and the group-screen display state a lesson's end resets.
#include "TDmServer.h"

#include "ModelLock.h"
#include "TDmTeamServer.h"
#include "TSubject.h"
#include "TTeacher.h"
#include "TTeam.h"

std::string TDmServer::CurrentDiscoveryDatagram() const {
    QString course;
    QString teacher;
    {
        // Copies only: the lesson's end may free the course as soon as the lock is released.
        TModelLock lock;
        if (!CurrentSubject || !CurrentTeacher) return {};
        course = CurrentSubject->SubjectName;
        teacher = CurrentTeacher->name;
    }
    return DiscoveryDatagram(course, teacher, FAnnouncedPort.load());
}

void TDmServer::ResetLessonScreenMode() {
    bool changed = false;
    {
        TModelLock lock;
        changed = TeamScreenMode != TTeamScreenMode::Independent;
        ResetTeamScreenMode();
    }
    // A screen left in a broadcast or a comparison would wait for a stream that ended with the
    // lesson: it is told that each screen shows its own group again.
    if (changed && DmTeamServer) DmTeamServer->PushTeamScreenStatus();
}
