// A choice question: the options, the correct flags ("0101" = B and D correct), the
// recorded choices of students and groups, all-or-nothing scoring with the prior limit,
// and the records that carry it to devices, group screens and score reports.
#pragma once

#include "TQuestionContent.h"

#include <map>
#include <memory>

// Correct flags that mark no option, one per option position: what a push or the handheld's
// end of a question stores when it is given none.
inline const QString NoCorrectFlags = QStringLiteral("000000000000");

struct TOptionItem {
    qint32 seq = 0;
    bool isCorrect = false;
    std::unique_ptr<TDataResource> dataResource; // may be null
};

class TOptionQuestionContent : public TQuestionContent {
public:
    TOptionQuestionContent(TObject* owner, qint64 id, const QString& name, qint64 resId, qint32 mimeType,
                           const QString& text, const QString& fileName, qint32 optionNum, bool isMult,
                           qint32 score, const QString& corrects);
    ~TOptionQuestionContent() override;

    bool HasCorrect() const;
    // The student's choice as option flags. A later choice updates the same answer.
    TAnswer* PutChoice(TStudent* student, const QString& choice);
    TAnswer* PutAnswerPb(TStudent* student, const omx3::DataResourcePb& data, qint64 answerId);
    // An answer named by its id, or the choice flags of its text; stores no file.
    TAnswer* StoreAnswer(TStudent* student, const omx3::SubmitAnswerPb& answer, qint32 itemNum,
                         TAnswerFiles& files) override;
    void StorePlanAnswer(TStudent* student, const omx3::DataResourcePb& data, qint32 itemNum,
                         TAnswerFiles& files) override;
    bool BeyondOldClients() const override;
    bool AsksForCorrectAtEnd() const override;
    void ScoreAnswers(qint32 limitPrior) override;
    bool HasPendingFile() const override;

    void FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) override;
    void FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) override;
    // The correct flags and the answer of the student (its group's in a group activity).
    void FillClosedMaxRes(omx3::GetMaxRes& res, QStringList* files, TStudent* student) const override;
    void FillClosedTeamMaxRes(omx3::GetMaxRes& res, QStringList* files, const TTeam* team) const override;
    void FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter) override;
    void FillScorePb(omx3::ContentScorePb& pb) override;

    // Choice flags are compared by position: a shorter text chose none of the options after it.
    static constexpr int ChoiceFlagCount = 12;

    qint32 optionNum = 0;
    bool isMult = false;
    QString corrects;
    std::unique_ptr<std::map<qint32, std::unique_ptr<TOptionItem>>> options;

protected:
    TOptionQuestionContent* ChoiceKind() override { return this; }

private:
    bool Matches(const TAnswer& answer) const;
    void ScoreAtRecording(TAnswer& answer);
    void FillQuestion(omx3::ContentPb& pb, QStringList* files, bool withItems);
};
