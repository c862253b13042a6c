#include "TTeam.h"

std::map<quint32, TTeamScreen*> TeamScreens;

TTeam::TTeam(qint32 id_) : id(id_) {}
