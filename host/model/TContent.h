// What an activity hands to the students: the base of every content kind with its four
// record fills, and the material content that carries one text or file.
#pragma once

#include "TResourceOwner.h"
#include "Typedef.h"

#include <QStringList>

#include <map>
#include <memory>

namespace omx3 {
class ActPb;
class ContentPb;
class ContentScorePb;
class DataResourcePb;
class GetAnswerRes;
class GetMaxRes;
class SubmitAnswerPb;
} // namespace omx3

class TAnswer;
class TCollectionContent;
class TDataContent;
class TDataResource;
class TGroupworkContent;
class TOptionQuestionContent;
class TPaperContent;
class TReplyQuestionContent;
class TStudent;
class TSubItem;
class TTeam;

// The numbered items of a content made of items, by number.
using TSubItems = std::map<qint32, std::unique_ptr<TSubItem>>;

// Where the files of a submitted answer go. The device server writes them from the request's
// attachment into the activity's folder; the model decides which files are kept.
class TAnswerFiles {
public:
    virtual ~TAnswerFiles() = default;
    // Stores the next file of the attachment, the file that resource describes, as the reply
    // to item itemNum (0: the activity's own question) of a question of reply type replyType.
    // The name it is stored under in the activity's folder, or "" when the request carries no
    // attachment. Raises when the file cannot be stored.
    virtual QString Store(const omx3::DataResourcePb& resource, qint32 itemNum, qint32 replyType) = 0;
    // Moves past the files of an answer that is not recorded, so the ones after it are read
    // from their own bytes.
    virtual void Skip(const omx3::SubmitAnswerPb& answer) = 0;
};

class TContent : public TObject {
public:
    TContent(TObject* owner, qint64 id, const QString& name, qint32 contentType);
    ~TContent() override;

    // The content as one student receives it (student may be null).
    virtual void FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student);
    // The content as a group screen receives it.
    virtual void FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team);
    // The student's answer into the response; untouched when there is none.
    virtual void FillAnswerPb(omx3::GetAnswerRes& res, QStringList* files, TStudent* student);
    // Identity and question data with the recorded answers (all, or the filter student's).
    virtual void FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter);
    // What the activity record carries of this kind beyond the content (a group work's items).
    virtual void FillGroupWorks(omx3::ActPb& pb) const;
    // A closed activity's part of the reply to GET_MAX from a student or a group screen: a
    // question's correct flags and the answer that counts. Nothing for other kinds.
    virtual void FillClosedMaxRes(omx3::GetMaxRes& res, QStringList* files, TStudent* student) const;
    virtual void FillClosedTeamMaxRes(omx3::GetMaxRes& res, QStringList* files, const TTeam* team) const;

    // Questions and collections of questions take answers; an activity of any other kind is
    // over as soon as it starts.
    virtual bool TakesAnswers() const;
    // The answer that counts for the student (the group's in a group activity), or null.
    virtual TAnswer* GetAnswer(TStudent* student) const;
    // Scores the recorded answers, the first limitPrior correct ones when above 0; only
    // choice questions score themselves.
    virtual void ScoreAnswers(qint32 limitPrior);
    // The full score of a question; 0 for every other kind.
    virtual qint32 FullScore() const;
    // A file of the content that has not been received completely.
    virtual bool HasPendingFile() const;

    // The scores of the recorded answers: a question's own, a collection's one per item.
    // Filled only for kinds that take answers; other kinds leave pb as it is.
    virtual void FillScorePb(omx3::ContentScorePb& pb);
    // Records a student's submitted answer (itemNum: its item in a collection, else 0). The
    // stored answer for a choice by flags and a reply by file or text, else null.
    virtual TAnswer* StoreAnswer(TStudent* student, const omx3::SubmitAnswerPb& answer, qint32 itemNum,
                                 TAnswerFiles& files);
    // Another student's answer to this content already holds a file named fileName (compared
    // without case, as the file systems of the devices' users do).
    virtual bool HoldsFileOfAnother(const TStudent* student, const QString& fileName) const;
    // Every file of the student's answer has arrived, or there is none to wait for.
    virtual bool IsAnswerComplete(TStudent* student) const;
    // The position of item among the items of a collection, -1 for none of them.
    virtual qint32 ItemPosition(const TContent* item) const;
    // A device of version 0 or below cannot show it (more than 6 options, a group work).
    virtual bool BeyondOldClients() const;
    // The items of a content made of items (a paper, a group work), else null.
    virtual const TSubItems* Items() const;
    // The reference answer of an open question, else null.
    virtual const TDataResource* ReferenceAnswer() const;
    // Its end waits for the teacher to mark the correct options (a choice question without them).
    virtual bool AsksForCorrectAtEnd() const;
    // The group's answer to a question, or null; other kinds keep none.
    virtual TAnswer* GetTeamAnswer(qint32 groupId) const;
    // How many answers a question recorded, by group or by student; 0 for other kinds.
    virtual qint32 AnswerCount(bool byGroup) const;
    // The reply type an open question asks for; 0 for every other kind.
    virtual qint32 ReplyType() const;

    // Kind queries, for the places that hold or edit a kind's own fields (the dialogs showing
    // them, the workbook's sheet layout, a resource named by its place): the content as that
    // kind, or null. What every kind does in its own way is a virtual above instead.
    TDataContent* AsData() { return DataKind(); }
    const TDataContent* AsData() const { return Mutable()->DataKind(); }
    TOptionQuestionContent* AsChoice() { return ChoiceKind(); }
    const TOptionQuestionContent* AsChoice() const { return Mutable()->ChoiceKind(); }
    TReplyQuestionContent* AsReply() { return ReplyKind(); }
    const TReplyQuestionContent* AsReply() const { return Mutable()->ReplyKind(); }
    TCollectionContent* AsCollection() { return CollectionKind(); }
    TPaperContent* AsPaper() { return PaperKind(); }
    TGroupworkContent* AsGroupwork() { return GroupworkKind(); }

    // The activity or the evaluation that owner is, or null.
    const TContentHolder* Holder() const;

    TObject* owner = nullptr; // the activity or the evaluation; not owned
    qint64 id = 0;
    QString name;
    qint32 contentType = 0;

protected:
    void FillIdentity(omx3::ContentPb& pb) const;

    // The kind queries' answers: each kind returns itself from its own.
    virtual TDataContent* DataKind() { return nullptr; }
    virtual TOptionQuestionContent* ChoiceKind() { return nullptr; }
    virtual TReplyQuestionContent* ReplyKind() { return nullptr; }
    virtual TCollectionContent* CollectionKind() { return nullptr; }
    virtual TPaperContent* PaperKind() { return nullptr; }
    virtual TGroupworkContent* GroupworkKind() { return nullptr; }

private:
    TContent* Mutable() const { return const_cast<TContent*>(this); }
};

// A material: a content with one data resource.
class TDataContent : public TContent, public TResourceOwner {
public:
    TDataContent(TObject* owner, qint64 id, const QString& name, qint64 resId, qint32 contentType,
                 qint32 mimeType, const QString& text, const QString& fileName);
    ~TDataContent() override;

    void FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) override;
    void FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) override;
    bool HasPendingFile() const override;
    QString ResourceDir() const override;

    std::unique_ptr<TDataResource> dataResource;

protected:
    void FillResource(omx3::ContentPb& pb, QStringList* files) const;
    TDataContent* DataKind() override { return this; }
};
