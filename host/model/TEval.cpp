/*
 * Fills the record that students receive for an evaluation plan and provides the one folder, named
 * by the plan id, where its content and answers keep their files.
 */
#include "TEval.h"

#include "Communal.pb.h"
#include "ModelLock.h"
#include "ModelPaths.h"
#include "TContent.h"

#include <QDir>

std::map<qint64, std::unique_ptr<TEval>> EvaluationRegistry;

// Constructor and destructor are defined here because the unique_ptr to TContent needs the
// complete type.
TEval::TEval() = default;

TEval::~TEval() = default;

void TEval::FillPb(omx3::EvalPlanPb& pb, QStringList* files) {
    TModelLock lock;
    pb.set_planid(planId);
    pb.set_planname(ToUtf8(planName));
    pb.set_orgid(orgId);
    pb.set_orgname(ToUtf8(orgName));
    pb.set_courseid(courseId);
    pb.set_coursename(ToUtf8(courseName));
    pb.set_personid(personId);
    pb.set_personname(ToUtf8(personName));
    pb.set_endtime(endTime);
    // Taking the mutable field marks it as set, so the record carries a content even when the plan
    // has none.
    omx3::ContentPb& out = *pb.mutable_content();
    if (content) content->FillPbForStudent(out, files, nullptr);
    pb.set_isfinishsend(true);
    for (qint64 sub : finishedSubIds)
        pb.add_finishsubid(sub);
}

QString TEval::GetWorkDir() const {
    TModelLock lock;
    const QString dir = PrivateTempPath() + QString::number(planId) + u'/';
    QDir().mkpath(dir);
    return dir;
}

QString TEval::ContentDir() const {
    return GetWorkDir();
}

QString TEval::AnswerDir() const {
    return GetWorkDir();
}
