/*
 * Keeps the process-wide student maps and the student operations that use shared model state.
 * SignIn stamps the time that HasSignedInStudentBelowVersion later takes as proof of a sign-in,
 * and FillPb turns a student into a message record. Functions that touch shared state take the
 * model lock themselves; it may already be held, as when a course taking over the holders calls
 * ClearApplicants.
 */
#include "TStudent.h"

#include "Global.h"
#include "ModelLock.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TModelException.h"
#include "Utils.h"

#include "RoomBiz.pb.h"

#include <QImage>

std::unique_ptr<TStudentMap> Students;
std::unique_ptr<TStudentMap> StudentsByDevice;
std::unique_ptr<std::map<qint64, TStudent*>> StudentsById;
std::unique_ptr<TApplicantMap> Applicants;
std::vector<std::unique_ptr<TStudent>> RefusedApplicants;

TStudent::TStudent(const QString& account_, const QString& truename_, const QString& nickname_,
                   qint64 clazzId_, const QString& clazzName_)
    : account(account_), truename(truename_), nickname(nickname_), clazzId(clazzId_), clazzName(clazzName_) {}

// Answers, chat messages and groups point at students without owning them.
TStudent::~TStudent() {
    AdvanceModelGeneration();
}

QString TStudent::ResourceDir() const {
    // Held across the null check and the use, so the lesson cannot be replaced in between.
    TModelLock lock;
    if (!CurrentLesson) throw TModelException(QStringLiteral("Create WorkDir FAILED!"));
    return CurrentLesson->GetWorkDir() + QStringLiteral("/Student");
}

void TStudent::SignIn() {
    TModelLock lock;
    signinTime = Now();
    signinState = SS_SIGNIN;
}

void TStudent::AssignHeadImage(QImage& target, bool online, qint32& pictureSet) {
    static const QImage onlineHead = [] {
        QImage image;
        LoadBitmapFromResource(image, PictureName("HEAD_DEFAULT"));
        return image;
    }();
    static const QImage offlineHead = [] {
        QImage image;
        LoadBitmapFromResource(image, PictureName("HEAD_OFFLINE"));
        return image;
    }();
    // QImage shares its pixels on assignment, so this is cheap, and drawing on target later leaves
    // the static picture unchanged.
    target = online ? onlineHead : offlineHead;
    pictureSet = 1;
}

void TStudent::FillPb(omx3::StudentPb& pb) const {
    TModelLock lock;
    pb.set_id(id);
    pb.set_account(ToUtf8(account));
    pb.set_truename(ToUtf8(truename));
    if (!nickname.isEmpty()) pb.set_nickname(ToUtf8(nickname));
    // Roster students are built with class id 0, so their records carry neither class field.
    if (clazzId != 0) {
        pb.set_clazzid(clazzId);
        pb.set_clazzname(ToUtf8(clazzName));
    }
    pb.set_electivetime(0);
    // The live binding's address, not the copy taken at login: a dropped socket sends none.
    if (connection && connection->IsConnected()) pb.set_ip(ToUtf8(connection->PeerIp()));
    if (headImg) headImg->FillPb(*pb.mutable_headimg(), nullptr, false);
}

void ClearApplicants() {
    TModelLock lock;
    // Comes before the null check, so refused students are freed even without an applicants map.
    RefusedApplicants.clear();
    if (!Applicants) return;
    Applicants->clear();
}

bool HasSignedInStudentBelowVersion(qint32 version) {
    TModelLock lock;
    if (!Students) return false;
    // With version 5, a signed-in student at 4 gives true and one at 5 does not; a signinTime of 0
    // is skipped.
    for (const auto& [account, student] : *Students)
        if (student && student->signinTime > 0 && student->versionCode < version) return true;
    return false;
}
