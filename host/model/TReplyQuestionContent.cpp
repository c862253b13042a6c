/*
 * Records replies given as text or files, decides which file extensions a reply type allows, and
 * puts the question and its answers into messages. StoreAnswer and StorePlanAnswer sort an
 * incoming resource by its storage type and end in PutReply or PutAnswerPb, which create the
 * student's answer or update it in place through Record. Those two take the model lock themselves,
 * after a file has been stored. The fill methods write the question's own fields before they add
 * answers.
 */
#include "TReplyQuestionContent.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TTeam.h"

#include <QStringList>

namespace {

// The kinds of file a reply may be, by their lower-case extensions.
const QStringList PictureExtensions = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                       QStringLiteral(".png"), QStringLiteral(".bmp")};
const QStringList DocumentExtensions = {
    QStringLiteral(".doc"), QStringLiteral(".docx"), QStringLiteral(".xls"), QStringLiteral(".xlsx"),
    QStringLiteral(".ppt"), QStringLiteral(".pptx"), QStringLiteral(".pdf")};
const QStringList AudioExtensions = {QStringLiteral(".mp3"), QStringLiteral(".wav"), QStringLiteral(".aac"),
                                     QStringLiteral(".m4a"), QStringLiteral(".amr"), QStringLiteral(".ogg")};
const QStringList VideoExtensions = {QStringLiteral(".mp4"), QStringLiteral(".mov"), QStringLiteral(".3gp"),
                                     QStringLiteral(".avi"), QStringLiteral(".mkv"), QStringLiteral(".webm")};
const QStringList TextExtensions = {QStringLiteral(".txt")};
const QStringList PageExtensions = {QStringLiteral(".html"), QStringLiteral(".htm"), QStringLiteral(".h5")};

// The extension must be in lower case with its dot, because the lists are compared
// case-sensitively: ".jpg" passes for MT_IMAGE, ".JPG" and "jpg" do not.
bool Accepts(qint32 replyType, const QString& extension) {
    switch (replyType) {
    case omx3::MT_TEXT:
        return TextExtensions.contains(extension);
    case omx3::MT_IMAGE:
        return PictureExtensions.contains(extension);
    case omx3::MT_DOC:
        return DocumentExtensions.contains(extension);
    case omx3::MT_AUDIO:
        return AudioExtensions.contains(extension);
    case omx3::MT_VIDEO:
        return VideoExtensions.contains(extension);
    case omx3::MT_H5:
        return PageExtensions.contains(extension) || PictureExtensions.contains(extension) ||
               TextExtensions.contains(extension);
    // The union of all six lists: the MT_H5 call brings pages, pictures and text. That case does
    // not call Accepts again, so the recursion is one level deep.
    case omx3::MT_FILE:
        return Accepts(omx3::MT_H5, extension) || DocumentExtensions.contains(extension) ||
               AudioExtensions.contains(extension) || VideoExtensions.contains(extension);
    default:
        return false;
    }
}

} // namespace

// Replaces an extension instead of refusing it: ".exe" under MT_IMAGE becomes ".bin", and so does
// any extension under a reply type that has no case in Accepts.
QString ReplyFileExtension(qint32 replyType, const QString& extension) {
    return Accepts(replyType, extension) ? extension : QStringLiteral(".bin");
}

TReplyQuestionContent::TReplyQuestionContent(TObject* owner_, qint64 id_, const QString& name_, qint64 resId,
                                             qint32 mimeType, const QString& text, const QString& fileName,
                                             qint32 replyType_, qint32 score_)
    : TQuestionContent(owner_, id_, name_, omx3::REPLY_QUESTION, resId, mimeType, text, fileName),
      replyType(replyType_) {
    score = score_;
}

TReplyQuestionContent::~TReplyQuestionContent() = default;

TAnswer* TReplyQuestionContent::PutAnswerPb(TStudent* student, const omx3::DataResourcePb& data,
                                            qint64 answerId) {
    TModelLock lock;
    // Record runs one of the two lambdas, and does so before it returns, so they can capture the
    // arguments by reference.
    return Record(
        student, [&] { return std::make_unique<TAnswer>(this, student, answerId, data); },
        [&](TAnswer& existing) { existing.AssignPb(student, data, answerId); });
}

TAnswer* TReplyQuestionContent::PutReply(TStudent* student, qint32 mimeType, const QString& text,
                                         const QString& fileName) {
    TModelLock lock;
    return Record(
        student, [&] { return std::make_unique<TAnswer>(this, student, mimeType, text, fileName); },
        [&](TAnswer& existing) { existing.SetReply(student, mimeType, text, fileName); });
}

TAnswer* TReplyQuestionContent::StoreAnswer(TStudent* student, const omx3::SubmitAnswerPb& answer,
                                            qint32 itemNum, TAnswerFiles& files) {
    const omx3::DataResourcePb& r = answer.answer();
    // An id takes precedence over the storage type, and no file is stored. The null returned here
    // does not mean a refusal: PutAnswerPb has recorded the answer.
    if (r.id() > 0) {
        PutAnswerPb(student, r, answer.answerid());
        return nullptr;
    }
    switch (r.storagetype()) {
    case omx3::LOCAL_FILE: {
        const QString name = files.Store(r, itemNum, replyType);
        // An empty name records nothing, so an earlier reply stays as it was.
        if (name.isEmpty()) return nullptr;
        return PutReply(student, r.mimetype(), QString(), name);
    }
    case omx3::SHORT_TEXT: {
        const QString text = QString::fromUtf8(r.data().data(), qsizetype(r.data().size()));
        // A lone "0" is dropped like an empty text, while "00" is recorded.
        if (text.isEmpty() || text == u"0") return nullptr;
        return PutReply(student, r.mimetype(), text, QString());
    }
    default:
        return nullptr;
    }
}

// Unlike StoreAnswer, this looks at no id and hands even an empty text to PutReply, so the
// student's answer is created or updated anyway. Other storage types record nothing.
void TReplyQuestionContent::StorePlanAnswer(TStudent* student, const omx3::DataResourcePb& data,
                                            qint32 itemNum, TAnswerFiles& files) {
    if (data.storagetype() == omx3::LOCAL_FILE) {
        PutReply(student, data.mimetype(), QString(), files.Store(data, itemNum, replyType));
    } else if (data.storagetype() == omx3::SHORT_TEXT) {
        const QString text = QString::fromUtf8(data.data().data(), qsizetype(data.data().size()));
        PutReply(student, data.mimetype(), text, QString());
    }
}

qint32 TReplyQuestionContent::ReplyType() const {
    TModelLock lock;
    return replyType;
}

const TDataResource* TReplyQuestionContent::ReferenceAnswer() const {
    return correct.get();
}

bool TReplyQuestionContent::HasPendingFile() const {
    TModelLock lock;
    return TDataContent::HasPendingFile() || (correct && correct->IsPending());
}

void TReplyQuestionContent::FillQuestion(omx3::ContentPb& pb, QStringList* files) {
    omx3::ReplyContentPb& reply = *pb.mutable_replycontent();
    // replyType is a plain number that need not name a MimeType2 value; one that does not goes out
    // as MT_0.
    reply.set_replytype(omx3::MimeType2_IsValid(replyType) ? static_cast<omx3::MimeType2>(replyType)
                                                           : omx3::MT_0);
    reply.set_score(score);
    if (!analysis.isEmpty()) reply.set_analysis(ToUtf8(analysis));
    if (correct) correct->FillPb(*reply.mutable_correct(), files, false);
}

void TReplyQuestionContent::FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) {
    TModelLock lock;
    TDataContent::FillPbForStudent(pb, files, student);
    FillQuestion(pb, files);
    if (const TAnswer* answer = GetAnswer(student))
        answer->FillPb(*pb.mutable_replycontent()->add_answers(), files, false);
}

void TReplyQuestionContent::FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) {
    TModelLock lock;
    TDataContent::FillPbForTeam(pb, files, team);
    FillQuestion(pb, files);
    // Adds the members' own answers, not the single one that counts for the group: three members
    // who have answered give three entries.
    FillMemberAnswers([&] { return pb.mutable_replycontent()->add_answers(); }, files, team);
}

void TReplyQuestionContent::FillClosedMaxRes(omx3::GetMaxRes& res, QStringList* files,
                                             TStudent* student) const {
    TModelLock lock;
    const TAct* act = OwnerAct();
    // Narrower than IsGroupMode: a group work with groupMode 0, or a groupMode of 2, leaves the
    // reply without an answer, as does a groupId below 1.
    if (act && act->groupMode == 1 && student && student->groupId >= 1)
        FillMaxAnswer(res, GetTeamAnswer(student->groupId), files);
}

void TReplyQuestionContent::FillClosedTeamMaxRes(omx3::GetMaxRes& res, QStringList* files,
                                                 const TTeam* team) const {
    TModelLock lock;
    // team is read unchecked, so it must not be null. A group without an answer leaves res as it
    // is.
    FillMaxAnswer(res, GetTeamAnswer(team->id), files);
}

void TReplyQuestionContent::FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter) {
    TModelLock lock;
    // Calls TContent's version by name, which passes over the TDataContent level. The analysis and
    // the reference answer are not added here either.
    TContent::FillPbWithAnswers(pb, files, filter);
    omx3::ReplyContentPb& reply = *pb.mutable_replycontent();
    reply.set_replytype(omx3::MimeType2_IsValid(replyType) ? static_cast<omx3::MimeType2>(replyType)
                                                           : omx3::MT_0);
    reply.set_score(score);
    FillRecordedAnswers([&] { return pb.mutable_replycontent()->add_answers(); }, files, filter);
}

void TReplyQuestionContent::FillScorePb(omx3::ContentScorePb& pb) {
    TModelLock lock;
    const TAct* act = OwnerAct();
    if (!act) return;
    pb.set_contentid(id);
    bool groupList = false;
    if (act->groupMode == 1) {
        groupList = true;
    } else if (studentAnswers) {
        for (const auto& [key, answer] : *studentAnswers) {
            // A student's score is listed only once his answer is marked: a score of 0 with a
            // markTime is sent, one without is left out. The group list below has no such test.
            if (answer->markTime <= 0) continue;
            omx3::ScorePb& s = *pb.add_scores();
            s.set_num(ToUtf8(key));
            s.set_gotscore(answer->score);
        }
        return;
    } else {
        groupList = act->groupMode > 1 || (act->content && act->content->contentType == omx3::GROUP_WORK);
    }
    if (!groupList || !act->lesson || !act->lesson->teams) return;
    // Here num carries the group id where the student list puts the account, so group 7 goes out
    // as "7". Groups without an answer get no record.
    for (const auto& [groupId, team] : *act->lesson->teams) {
        if (const TAnswer* answer = GetTeamAnswer(groupId)) {
            omx3::ScorePb& s = *pb.add_scores();
            s.set_num(ToUtf8(QString::number(groupId)));
            s.set_gotscore(answer->score);
        }
    }
}
