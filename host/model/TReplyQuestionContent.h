// An open question: one text or file reply per student (or group), kept without automatic
// scoring, an optional reference answer, and the records of replies and marks.
#pragma once

#include "TQuestionContent.h"

class TReplyQuestionContent : public TQuestionContent {
public:
    TReplyQuestionContent(TObject* owner, qint64 id, const QString& name, qint64 resId, qint32 mimeType,
                          const QString& text, const QString& fileName, qint32 replyType, qint32 score);
    ~TReplyQuestionContent() override;

    TAnswer* PutAnswerPb(TStudent* student, const omx3::DataResourcePb& data, qint64 answerId);
    // A text (fileName empty) or a file already stored in the activity's folder.
    TAnswer* PutReply(TStudent* student, qint32 mimeType, const QString& text, const QString& fileName);
    // An answer named by its id, a file stored through files, or a text other than "" and "0".
    TAnswer* StoreAnswer(TStudent* student, const omx3::SubmitAnswerPb& answer, qint32 itemNum,
                         TAnswerFiles& files) override;

    void StorePlanAnswer(TStudent* student, const omx3::DataResourcePb& data, qint32 itemNum,
                         TAnswerFiles& files) override;
    bool HasPendingFile() const override;
    const TDataResource* ReferenceAnswer() const override;

    void FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) override;
    void FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) override;
    // The group's reply, only in an activity of whole-group answers; no correct flags.
    void FillClosedMaxRes(omx3::GetMaxRes& res, QStringList* files, TStudent* student) const override;
    void FillClosedTeamMaxRes(omx3::GetMaxRes& res, QStringList* files, const TTeam* team) const override;
    void FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter) override;
    void FillScorePb(omx3::ContentScorePb& pb) override;

    qint32 ReplyType() const override;

    qint32 replyType = 0;
    std::unique_ptr<TDataResource> correct; // reference answer, may be null

protected:
    TReplyQuestionContent* ReplyKind() override { return this; }

private:
    void FillQuestion(omx3::ContentPb& pb, QStringList* files);
};

// The extension a reply's file is stored under: the device's own (a safe extension with its
// dot, or "") when it names a kind of file that replyType asks for, else ".bin", so that no
// link to an answer opens a program a device chose. Pictures for MT_IMAGE, documents for
// MT_DOC, audio for MT_AUDIO, video for MT_VIDEO, text for MT_TEXT, pages with pictures and
// text for MT_H5, any of these for MT_FILE; nothing for any other type.
QString ReplyFileExtension(qint32 replyType, const QString& extension);
