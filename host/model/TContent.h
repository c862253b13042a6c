// What an activity hands to the students: the base of every content kind with its four
// record fills, and the material content that carries one text or file.
#pragma once

#include "Typedef.h"

#include <QStringList>

#include <memory>

namespace omx3 {
class ContentPb;
class GetAnswerRes;
} // namespace omx3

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

    TObject* owner = nullptr; // the activity or the evaluation; not owned
    qint64 id = 0;
    QString name;
    qint32 contentType = 0;

protected:
    void FillIdentity(omx3::ContentPb& pb) const;
};

// A material: a content with one data resource.
class TDataContent : public TContent {
public:
    TDataContent(TObject* owner, qint64 id, const QString& name, qint64 resId, qint32 contentType,
                 qint32 mimeType, const QString& text, const QString& fileName);
    ~TDataContent() override;

    void FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) override;
    void FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) override;

    std::unique_ptr<TDataResource> dataResource;

protected:
    void FillResource(omx3::ContentPb& pb, QStringList* files) const;
};
