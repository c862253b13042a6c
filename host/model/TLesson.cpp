#include "TLesson.h"

#include "ModelLock.h"
#include "ModelPaths.h"
#include "TAct.h"
#include "TGroupChat.h"
#include "TSubject.h"
#include "TTeam.h"

#include <QDir>

TLesson* CurrentLesson = nullptr;

TLesson::TLesson(TSubject* subject_, qint32 num_) : subject(subject_), num(num_), startTime(Now()) {}

TLesson::~TLesson() {
    AdvanceModelGeneration();
    // Chats and activities point at each other's objects only through the lesson.
    groupChats.reset();
    acts.clear();
    teams.reset();
    subject = nullptr;
}

QString TLesson::GetWorkDir() const {
    TModelLock lock;
    const QString base = subject ? subject->folder : PrivateTempPath();
    const QString dir = base + QString::number(num);
    QDir().mkpath(dir);
    return dir;
}

TAct* TLesson::GetLastAct() const {
    TModelLock lock;
    if (lastActIdx < 0 || static_cast<std::size_t>(lastActIdx) >= acts.size()) return nullptr;
    return acts[static_cast<std::size_t>(lastActIdx)].get();
}
