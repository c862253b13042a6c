// A group of a lesson: its number, its members, the group screen that shows it and the
// group's score total. The lesson builds its groups once (TLesson::BuildTeams) and owns them.
#pragma once

#include "Typedef.h"

#include <list>
#include <map>

class TStudent;
class TTeamScreen;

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

// Group screens by their group number, filled by the group-screen login; model lock.
extern std::map<quint32, TTeamScreen*> TeamScreens;
