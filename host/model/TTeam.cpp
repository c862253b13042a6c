/*
 * Holds the group-screen registries and takes them down so that no group is left pointing at a
 * destroyed screen. ClearTeamScreens takes the model lock again through ResetTeamScreenMode, so
 * that lock must stay re-entrant.
 */
#include "TTeam.h"

#include "ModelLock.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"

std::map<quint32, std::unique_ptr<TTeamScreen>> TeamScreens;
TTeamScreenMode TeamScreenMode = TTeamScreenMode::Independent;
qint32 BroadcastScreenId = 0;
std::set<qint32> CompareScreenIds;

TTeam::TTeam(qint32 id_) : id(id_) {}

TTeam::~TTeam() = default;

bool TTeam::IsScreenConnected() const {
    TModelLock lock;
    return screen && screen->connection && screen->connection->IsConnected();
}

void ResetTeamScreenMode() {
    TModelLock lock;
    TeamScreenMode = TTeamScreenMode::Independent;
    CompareScreenIds.clear();
}

namespace {

void UnbindScreens(TLesson* lesson) {
    if (!lesson || !lesson->teams) return;
    for (auto& [id, team] : *lesson->teams)
        if (team) team->screen = nullptr;
}

} // namespace

void ClearTeamScreens() {
    TModelLock lock;
    // Groups of a lesson outside LessonMap (a lesson without a course) count as well.
    UnbindScreens(CurrentLesson);
    // The current lesson may be met a second time here; setting null again changes nothing.
    if (LessonMap)
        for (auto& [num, lesson] : *LessonMap)
            UnbindScreens(lesson.get());
    AdvanceModelGeneration();
    // Destroys the clients, so it must follow the unbinding: team->screen is a raw pointer.
    TeamScreens.clear();
    ResetTeamScreenMode();
}
