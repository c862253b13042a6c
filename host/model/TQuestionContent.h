// The base of the two question kinds: the stem (the data resource), the full score, the
// analysis, and the answers by student number and by group, with the two lookups through
// which the whole host finds an answer.
#pragma once

#include "TContent.h"

#include <functional>
#include <map>
#include <memory>

namespace omx3 {
class AnswerPb;
class ContentScorePb;
class DataResourcePb;
} // namespace omx3

class TAct;
class TAnswer;

class TQuestionContent : public TDataContent {
public:
    TQuestionContent(TObject* owner, qint64 id, const QString& name, qint32 contentType, qint64 resId,
                     qint32 mimeType, const QString& text, const QString& fileName);
    ~TQuestionContent() override;

    void FillAnswerPb(omx3::GetAnswerRes& res, QStringList* files, TStudent* student) override;
    void FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter) override;
    void FillScorePb(omx3::ContentScorePb& pb) override = 0;
    bool HoldsFileOfAnother(const TStudent* student, const QString& fileName) const override;
    bool IsAnswerComplete(TStudent* student) const override;
    // Records the student's answer to this item of an evaluation plan: choice flags, or a reply
    // by text or by a file stored through files.
    virtual void StorePlanAnswer(TStudent* student, const omx3::DataResourcePb& data, qint32 itemNum,
                                 TAnswerFiles& files) = 0;

    bool TakesAnswers() const override;
    qint32 FullScore() const override;
    // The answer that counts for the student: the group's in a group activity.
    TAnswer* GetAnswer(TStudent* student) const override;
    TAnswer* GetTeamAnswer(qint32 groupId) const override;
    qint32 AnswerCount(bool byGroup) const override;

    // The owning activity, or null (an evaluation owns the question).
    TAct* OwnerAct() const;
    // Answers go by group: the activity works in groups or holds a group work.
    bool IsGroupMode() const;

    qint32 score = 0;
    QString analysis;
    // Ordered by UTF-16 code units, so "10" comes before "2". Created on first answer.
    std::unique_ptr<std::map<QString, std::unique_ptr<TAnswer>>> studentAnswers;
    // The same answers by group id in decimal; owns none of them.
    std::unique_ptr<std::map<QString, TAnswer*>> teamAnswers;

protected:
    // The student's answer entry, created or updated in place by `update`, then entered for
    // the group in group mode. Answers are never replaced: groups, tiles and saves hold them.
    TAnswer* Record(TStudent* student, const std::function<std::unique_ptr<TAnswer>()>& create,
                    const std::function<void(TAnswer&)>& update);
    // The recorded answers in compact form: in group mode one record per member of each
    // group with an answer (its files listed once), else one per student answer.
    void FillRecordedAnswers(const std::function<omx3::AnswerPb*()>& add, QStringList* files,
                             TStudent* filter) const;
    // The students' own answers of one group, in student-number order.
    void FillMemberAnswers(const std::function<omx3::AnswerPb*()>& add, QStringList* files,
                           TTeam* team) const;
    // The answer of a GET_MAX reply, when there is one.
    static void FillMaxAnswer(omx3::GetMaxRes& res, const TAnswer* answer, QStringList* files);
};
