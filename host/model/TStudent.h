// The students of the course roster, the process-wide student maps and the two map
// operations the dialogs and the course use. TStudent::FillPb gives the member records
// sent to the group screens.
#pragma once

#include "TResourceOwner.h"
#include "TUserBase.h"

#include <map>
#include <memory>
#include <vector>

class QImage;

namespace omx3 {
class StudentPb;
}
class TDataResource;

class TStudent : public TUserBase, public TResourceOwner {
public:
    TStudent(const QString& account, const QString& truename, const QString& nickname, qint64 clazzId,
             const QString& clazzName);
    // Leaves the maps alone: whoever deletes a student removes it from the maps.
    ~TStudent() override;

    TStudent* AsStudent() override { return this; }

    // First sign-in of this lesson: the time and SS_SIGNIN.
    void SignIn();
    // "Student" in the current lesson's folder; raises without a current lesson.
    QString ResourceDir() const override;

    // The member record for a group screen; carries no file.
    void FillPb(omx3::StudentPb& pb) const;

    // Copies the online ("HEAD_DEFAULT") or offline ("HEAD_OFFLINE") head picture into
    // target and sets pictureSet to 1. Both pictures are loaded once, on the first call.
    // UI thread only, like the tiles that call it.
    static void AssignHeadImage(QImage& target, bool online, qint32& pictureSet);

    qint64 id = 0;
    QString account;
    QString password;
    QString truename;
    QString nickname;
    qint64 clazzId = 0;
    QString clazzName;
    qint32 preGroup = 0;
    qint32 groupId = 0;
    std::unique_ptr<TDataResource> headImg; // the student's own picture; nothing sets it yet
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

// A group screen that logged in to the group-screen server. TeamScreens owns it; its fields
// are read and written with the model lock held.
class TTeamScreen : public TUserBase {
public:
    TTeamScreen() = default;
    TTeamScreen(qint32 num, qint32 width, qint32 height) : Num(num), Width(width), Height(height) {}

    TTeamScreen* AsTeamScreen() override { return this; }

    // The group number it logged in with: its key in TeamScreens.
    qint32 Num = 0;
    // The size it reported at the first login of its number; later logins keep it.
    qint32 Width = 0;
    qint32 Height = 0;
    // When the last start of a stream to it failed (milliseconds of a 32-bit wrapping clock,
    // compared by unsigned difference); 0 when none failed since the last success.
    quint32 LastPushTry = 0;
};

// Process-wide student maps, each null until the course creates it. Read and written with
// the model lock held; readers treat a null map as empty. The roster's maps only point at
// students the course owns; the applicants' map owns its students.
using TStudentMap = std::map<QString, TStudent*>;
using TApplicantMap = std::map<QString, std::unique_ptr<TStudent>>;
extern std::unique_ptr<TStudentMap> Students;         // roster by account
extern std::unique_ptr<TStudentMap> StudentsByDevice; // by the device id that signed in
extern std::unique_ptr<std::map<qint64, TStudent*>> StudentsById;
extern std::unique_ptr<TApplicantMap> Applicants;
// Applicants the teacher refused. A refused device may stay connected, and its connection and
// the pushes queued for it still name the student: they are freed with the applicants, once
// no connection is served any more (the lesson's end stops the server first).
extern std::vector<std::unique_ptr<TStudent>> RefusedApplicants;

// Deletes every applicant, refused ones included, and empties the map; the server must not be
// serving connections then.
void ClearApplicants();

// True when a signed-in student of the roster reported a version code below version.
bool HasSignedInStudentBelowVersion(qint32 version);
