// Parties that connect to the host, and the roster students. This unit holds what the
// activity and answer model reads of them; the lesson side adds sign-in, head pictures,
// record fills and the process-wide student maps.
#pragma once

#include "Typedef.h"

#include <QString>

class TUserBase : public TObject {
public:
    TUserBase() = default;
    ~TUserBase() override;
    qint32 versionCode = 0;
};

class TStudent : public TUserBase {
public:
    TStudent(const QString& account, const QString& truename, const QString& nickname, qint64 clazzId,
             const QString& clazzName);
    ~TStudent() override;

    qint64 id = 0;
    QString account;
    QString password;
    QString truename;
    QString nickname;
    qint64 clazzId = 0;
    QString clazzName;
    qint32 preGroup = 0;
    qint32 groupId = 0;
    qint32 lastActSeq = -1;
    TDateTime signinTime = 0;
    TDateTime secondSigninTime = 0;
    qint32 signinState = 0;
    QString udid;
    qint32 evaluateCount = 0;
    qint32 lessonScore = 0;
    qint32 lessonCount = 0;
    qint32 interactScore = 0;
    qint32 performScore = 0;
};

// A group screen that logged in to the group-screen server.
class TTeamScreen : public TUserBase {
public:
    TTeamScreen() = default;
};
