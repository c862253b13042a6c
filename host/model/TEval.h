// An evaluation plan that students fetch and answer: its identity, its content and the
// persons who finished it. Evaluations live in EvaluationRegistry.
#pragma once

#include "TResourceOwner.h"
#include "Typedef.h"

#include <QStringList>

#include <map>
#include <memory>
#include <set>

namespace omx3 {
class EvalPlanPb;
}

class TContent;

class TEval : public TObject, public TContentHolder {
public:
    TEval();
    ~TEval() override;

    void FillPb(omx3::EvalPlanPb& pb, QStringList* files);
    // The private temporary folder, the plan id and a separator; created.
    QString GetWorkDir() const;
    // The content and its answers share the evaluation's folder.
    QString ContentDir() const override;
    QString AnswerDir() const override;

    qint64 planId = 0;
    QString planName;
    qint64 orgId = 0;
    QString orgName;
    qint64 courseId = 0;
    QString courseName;
    qint64 personId = 0;
    QString personName;
    qint64 endTime = 0;
    std::unique_ptr<TContent> content; // owner is this evaluation
    bool listed = false;
    std::set<qint64> finishedSubIds;
};

// Evaluations by id; owns them. Model lock.
extern std::map<qint64, std::unique_ptr<TEval>> EvaluationRegistry;
