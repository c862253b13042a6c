// A group of a lesson: its number, its members, the group screen that shows it and the
// group's score total. The lesson builds its groups once (TLesson::BuildTeams) and owns them.
#pragma once

#include "TStudent.h" // TTeamScreen: every user of TeamScreens needs the complete type
#include "Typedef.h"

#include <list>
#include <map>
#include <memory>
#include <set>

class TTeam : public TObject {
public:
    explicit TTeam(qint32 id);
    // Frees the member list only: students and screen are not the group's.
    ~TTeam() override;

    // The group's screen is set and its connection reports itself connected.
    bool IsScreenConnected() const;

    qint32 id = 0;
    TTeamScreen* screen = nullptr;
    double score = 0;
    std::list<TStudent*> members;
};

// The group-screen registries. They outlive every course and lesson and are read and written
// with the model lock held; a reader that works on one after releasing the lock copies the
// whole container first.

// Every group screen that logged in since the group-screen server started, by its group
// number compared as unsigned (a negative number from the wire sorts after all positive
// ones). The map owns its clients; ClearTeamScreens destroys them.
extern std::map<quint32, std::unique_ptr<TTeamScreen>> TeamScreens;

// Display mode of the group screens; its number is what the group screens and the handheld
// are told.
enum class TTeamScreenMode : qint32 {
    Independent = 1,    // each screen shows its own group
    MainBroadcast = 2,  // every screen shows the teacher's screen
    GroupBroadcast = 3, // every screen shows BroadcastScreenId's group
    Compare = 4,        // the groups of CompareScreenIds side by side
};
// Independent at start.
extern TTeamScreenMode TeamScreenMode;
// The group shown on every screen in group broadcast; 0 for none.
extern qint32 BroadcastScreenId;
// The groups chosen for the comparison, in ascending order.
extern std::set<qint32> CompareScreenIds;

// Back to independent screens with no comparison; the broadcast group is kept (it means
// nothing to independent screens). The end of a lesson and the group-screen server's end both use it.
void ResetTeamScreenMode();

// The group-screen server's end: unbinds every client from the groups of the course's
// lessons, destroys the clients, empties the map and resets the mode. The server has closed
// the clients' connections before.
void ClearTeamScreens();
