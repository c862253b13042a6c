/*
 * Holds one student's reply to a question and writes it out as a message. The resource in
 * answerData is made once, by a constructor; SetReply and AssignPb refill that same object and
 * renew the id, time and student with it. FillPb is FillPbForMember called with the answer's own
 * student. The model lock is taken again while already held on that path, so it must be
 * re-entrant.
 */
#include "TAnswer.h"

#include "Communal.pb.h"
#include "ModelLock.h"
#include "TDataResource.h"
#include "TQuestionContent.h"
#include "TStudent.h"

TAnswer::TAnswer(TQuestionContent* content_, TStudent* student_, qint32 mimeType, const QString& text,
                 const QString& fileName)
    : content(content_), student(student_), answerTime(Now()) {
    TModelLock lock;
    // Made in the body because the initialiser list runs before the lock is taken.
    answerData = std::make_unique<TDataResource>(this, 0, mimeType, text, fileName);
}

TAnswer::TAnswer(TQuestionContent* content_, TStudent* student_, qint64 answerId_,
                 const omx3::DataResourcePb& pb)
    : answerId(answerId_), content(content_), student(student_), answerTime(Now()) {
    TModelLock lock;
    answerData = TDataResource::CreateFromPb(this, pb, QString());
}

TAnswer::~TAnswer() = default;

void TAnswer::SetReply(TStudent* student_, qint32 mimeType, const QString& text, const QString& fileName) {
    TModelLock lock;
    answerData->SetData(mimeType, text, fileName);
    // Back to 0, as the reply-form constructor leaves it, so the new reply does not carry the
    // replaced one's id.
    answerId = 0;
    answerTime = Now();
    student = student_;
}

void TAnswer::AssignPb(TStudent* student_, const omx3::DataResourcePb& pb, qint64 answerId_) {
    TModelLock lock;
    answerId = answerId_;
    answerTime = Now();
    student = student_;
    answerData->AssignPb(pb);
}

bool TAnswer::HasChoice() const {
    TModelLock lock;
    // One '1' anywhere is enough: "0100" gives true, "0000" and an empty text give false.
    return answerData && answerData->data.contains(u'1');
}

void TAnswer::FillPb(omx3::AnswerPb& pb, QStringList* files, bool compact) const {
    TModelLock lock;
    FillPbForMember(pb, student, files, compact);
}

void TAnswer::FillPbForMember(omx3::AnswerPb& pb, TStudent* member, QStringList* files, bool compact) const {
    TModelLock lock;
    pb.set_answerid(answerId);
    // Without a member the three identity fields stay unset; the rest is still written.
    if (member) {
        pb.set_studentid(member->id);
        pb.set_studentno(ToUtf8(member->account));
        pb.set_groupseq(member->groupId);
    }
    pb.set_answertime(DateTimeToUnix(answerTime));
    pb.set_score(score);
    // A markTime of 0 means not marked yet, and the field is left out.
    if (markTime > 0) pb.set_marktime(DateTimeToUnix(markTime));
    answerData->FillPb(*pb.mutable_answerdata(), files, compact);
}

int CompareAnswersByTime(const TAnswer* a, const TAnswer* b) {
    if (a->answerTime == b->answerTime) return 0;
    return a->answerTime > b->answerTime ? 1 : -1;
}

QString TAnswer::ResourceDir() const {
    TModelLock lock;
    const TContentHolder* holder = content ? content->Holder() : nullptr;
    return holder ? holder->AnswerDir() : QString();
}
