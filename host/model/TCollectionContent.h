// Contents made of numbered questions: a test paper and a group work. Each item holds one
// question, which records its own answers; a group work also lists the items per group.
#pragma once

#include "TContent.h"

#include <map>
#include <memory>
#include <vector>

namespace omx3 {
class ContentScorePb;
}

class TQuestionContent;

class TSubItem : public TObject {
public:
    TSubItem(qint32 seqNum, std::unique_ptr<TQuestionContent> content);
    ~TSubItem() override;

    qint32 seqNum = 0;
    std::unique_ptr<TQuestionContent> content;
};

class TCollectionContent : public TContent {
public:
    TCollectionContent(TObject* owner, qint64 id, const QString& name, qint32 contentType);
    ~TCollectionContent() override;

    // Enters a question under its number; the question's owner is the collection's holder.
    TSubItem* AddItem(qint32 seqNum, std::unique_ptr<TQuestionContent> content);

    void FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) override;
    void FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) override;
    void FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter) override;
    bool TakesAnswers() const override;
    // Each choice item scores its own answers, without a prior limit.
    void ScoreAnswers(qint32 limitPrior) override;
    bool HasPendingFile() const override;
    // One score record per item, in number order.
    void FillScorePb(omx3::ContentScorePb& score) override;
    // Each answered item into its question; the files of an answer to an item that does not
    // exist are skipped.
    TAnswer* StoreAnswer(TStudent* student, const omx3::SubmitAnswerPb& answer, qint32 itemNum,
                         TAnswerFiles& files) override;
    bool HoldsFileOfAnother(const TStudent* student, const QString& fileName) const override;
    bool IsAnswerComplete(TStudent* student) const override;
    qint32 ItemPosition(const TContent* item) const override;
    bool BeyondOldClients() const override;
    const TSubItems* Items() const override;

    qint32 CountStudentAnswers(TStudent* student) const;
    qint32 CountTeamAnswers(qint32 groupId) const;

    std::unique_ptr<TSubItems> subItems;

protected:
    TCollectionContent* CollectionKind() override { return this; }
};

class TPaperContent : public TCollectionContent {
public:
    TPaperContent(TObject* owner, qint64 id, const QString& name);

protected:
    TPaperContent* PaperKind() override { return this; }
};

class TGroupworkContent : public TCollectionContent {
public:
    TGroupworkContent(TObject* owner, qint64 id, const QString& name);
    ~TGroupworkContent() override;

    void FillGroupWorks(omx3::ActPb& pb) const override;
    bool BeyondOldClients() const override;

    std::map<qint64, std::vector<qint32>> groupMap;
    std::map<qint64, std::vector<qint32>> groupWorks; // group number -> item numbers

protected:
    TGroupworkContent* GroupworkKind() override { return this; }
};
