// A group of a lesson, as far as the activity and answer model reads it: its number and
// members. The lesson side builds groups and binds their screens.
#pragma once

#include "Typedef.h"

#include <list>
#include <map>
#include <memory>

class TStudent;
class TTeamScreen;

class TTeam : public TObject {
public:
    explicit TTeam(qint32 id);

    qint32 id = 0;
    TTeamScreen* screen = nullptr;
    double score = 0;
    std::list<TStudent*> members;
};

// Group screens by their group number, filled by the group-screen login; model lock.
extern std::map<quint32, TTeamScreen*> TeamScreens;
