#include "TStudent.h"

#include "ModelLock.h"

TUserBase::~TUserBase() = default;

TStudent::TStudent(const QString& account_, const QString& truename_, const QString& nickname_,
                   qint64 clazzId_, const QString& clazzName_)
    : account(account_), truename(truename_), nickname(nickname_), clazzId(clazzId_), clazzName(clazzName_) {}

// Answers, chat messages and groups point at students without owning them.
TStudent::~TStudent() {
    AdvanceModelGeneration();
}
