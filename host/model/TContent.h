// What an activity hands to the students: the base of every content kind with its four
// record fills, and the material content that carries one text or file.
#pragma once

#include "TResourceOwner.h"
#include "Typedef.h"

#include <QStringList>

#include <memory>

namespace omx3 {
class ActPb;
class ContentPb;
class GetAnswerRes;
class GetMaxRes;
} // namespace omx3

class TAnswer;
class TDataResource;
class TStudent;
class TTeam;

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

    // The activity or the evaluation that owner is, or null.
    const TContentHolder* Holder() const;

    TObject* owner = nullptr; // the activity or the evaluation; not owned
    qint64 id = 0;
    QString name;
    qint32 contentType = 0;

protected:
    void FillIdentity(omx3::ContentPb& pb) const;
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
};
