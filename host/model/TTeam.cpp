#include "TTeam.h"

#include "ModelLock.h"
#include "TStudent.h"

std::map<quint32, TTeamScreen*> TeamScreens;

TTeam::TTeam(qint32 id_) : id(id_) {}

TTeam::~TTeam() = default;

bool TTeam::IsScreenConnected() const {
    TModelLock lock;
    return screen && screen->connection && screen->connection->IsConnected();
}
