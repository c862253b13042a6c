/*
 * Carries an activity from its creation through start and finish, and writes its state into the
 * protobuf records. Content, answers and scoring are delegated to the content object, which is
 * built here to match the content type. The methods take the recursive model lock, so they can
 * call one another and be called by a holder. The start and end times drive the status, so
 * changing a time is what moves the activity on.
 */
#include "TAct.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TContent.h"
#include "TLesson.h"
#include "TModelException.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The start time is set here already, so a new activity is never idle: a question is active and
// data counts as closed. The content is built last because it receives this object, whose fields
// are set by then. When the type is unknown, the throw releases the targets already taken over.
TAct::TAct(TLesson* lesson_, qint64 id_, qint32 seq_, TActSpec spec)
    : lesson(lesson_), id(id_), actType(omx3::AT_IN_CLASS), seq(seq_), startTime(Now()),
      limitPrior(spec.limitPrior), limitTime(spec.limitTime), students(std::move(spec.targets)),
      groupMode(spec.groupMode) {
    TModelLock lock;
    switch (spec.contentType) {
    case omx3::DATA:
        content = std::make_unique<TDataContent>(this, spec.contentId, spec.name, spec.resourceId, omx3::DATA,
                                                 spec.mimeType, spec.text, spec.file);
        break;
    case omx3::OPTION_QUESTION:
        content = std::make_unique<TOptionQuestionContent>(
            this, spec.contentId, spec.name, spec.resourceId, spec.mimeType, spec.text, spec.file,
            spec.optionCount, spec.multiple, spec.score, spec.correctFlags);
        break;
    case omx3::REPLY_QUESTION:
        content = std::make_unique<TReplyQuestionContent>(this, spec.contentId, spec.name, spec.resourceId,
                                                          spec.mimeType, spec.text, spec.file, spec.replyType,
                                                          spec.score);
        break;
    default:
        throw TModelException(QStringLiteral("Unknow ContentType"));
    }
}

TAct::~TAct() {
    // The content goes first, while the activity it was given still has its students and lesson.
    content.reset();
    students.reset();
    lesson = nullptr;
}

qint32 TAct::GetStatus() const {
    TModelLock lock;
    if (IsTimeSet(endTime)) return omx3::AS_CLOSED;
    // Data expects no answers, so it counts as closed from the moment it starts, even without an
    // end time.
    if (IsTimeSet(startTime))
        return (content && content->contentType == omx3::DATA) ? omx3::AS_CLOSED : omx3::AS_ACTIVE;
    return omx3::AS_IDLE;
}

int CompareActs(const TAct* a, const TAct* b) {
    TModelLock lock;
    const auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    const qint32 sa = a->GetStatus();
    const qint32 sb = b->GetStatus();
    // The larger status sorts first: closed is 3, active 1 and idle 0.
    if (sa != sb) return sa > sb ? -1 : 1;
    if (sa == omx3::AS_CLOSED) return sign(a->seq, b->seq);
    // Only the low 32 bits of an id count, read as signed: 4294967297 counts as 1 and sorts before
    // 2.
    return sign(static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(a->id))),
                static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(b->id))));
}

void TAct::Start(qint32 seq_, std::unique_ptr<TStudentSet> students_, qint32 limitPrior_, qint32 limitTime_,
                 qint32 groupMode_) {
    TModelLock lock;
    const bool takesAnswers = content && content->TakesAnswers();
    seq = seq_;
    startTime = Now();
    // Content without answers ends the moment it starts. The passed limits, group mode and
    // students are dropped, and the fields keep their earlier values.
    if (!takesAnswers) {
        endTime = startTime;
        return;
    }
    limitPrior = limitPrior_;
    limitTime = limitTime_;
    students = std::move(students_);
    groupMode = groupMode_;
}

TAnswer* TAct::GetAnswer(TStudent* student) const {
    TModelLock lock;
    return content ? content->GetAnswer(student) : nullptr;
}

qint32 TAct::GetRemainSeconds() const {
    TModelLock lock;
    if (limitTime <= 0) return -1;
    // Times are in days, hence the factor: 0.0005 of a day is 43.2 seconds, cut to 43, which
    // leaves 17 of a limit of 60.
    const double seconds = std::trunc((Now() - startTime) * 24 * 3600);
    // A clock set back or a start far in the past must not overflow the count.
    const double bounded = std::clamp(seconds, static_cast<double>(std::numeric_limits<qint32>::min()),
                                      static_cast<double>(std::numeric_limits<qint32>::max()));
    // Subtracted in 64 bits because a start in the future makes the elapsed time negative and the
    // difference may pass 32 bits. An expired limit gives 0, so -1 always means that there is no
    // limit.
    const qint64 left = static_cast<qint64>(limitTime) - static_cast<qint64>(bounded);
    return static_cast<qint32>(std::clamp<qint64>(left, 0, std::numeric_limits<qint32>::max()));
}

void TAct::ScoreAnswers() {
    TModelLock lock;
    if (content) content->ScoreAnswers(limitPrior);
}

void TAct::Finish() {
    TModelLock lock;
    endTime = Now();
}

// Takes no lock around its reads; both callers hold it already.
void TAct::FillCommon(omx3::ActPb& pb) const {
    pb.set_actid(id);
    if (omx3::ActType_IsValid(actType)) pb.set_acttype(static_cast<omx3::ActType>(actType));
    pb.set_seq(seq);
    pb.set_groupmode(groupMode);
    pb.set_status(static_cast<omx3::ActStatus>(GetStatus()));
    pb.set_starttime(DateTimeToUnix(startTime));
    if (endTime > 36500.0) pb.set_endtime(DateTimeToUnix(endTime));
    pb.set_limitprior(limitPrior);
    pb.set_limittime(limitTime);
    // Null, meaning all students, adds no account, so the receiver sees an empty list.
    if (students)
        for (const TStudent* s : *students)
            pb.add_students(ToUtf8(s->account));
}

void TAct::FillPb(omx3::ActPb& pb, QStringList* files, TStudent* student) {
    TModelLock lock;
    FillCommon(pb);
    pb.set_islackscore(isLackScore);
    pb.set_isorderoption(isOrderOption);
    pb.set_isorderpaper(isOrderPaper);
    content->FillPbForStudent(*pb.mutable_content(), files, student);
    content->FillGroupWorks(pb);
}

// Unlike the student's record, this one carries neither the three flags after the common part nor
// the group works.
void TAct::FillTeamPb(omx3::ActPb& pb, QStringList* files, TTeam* team) {
    TModelLock lock;
    FillCommon(pb);
    content->FillPbForTeam(*pb.mutable_content(), files, team);
}

void TAct::FillAnswerPb(omx3::GetAnswerRes& res, QStringList* files, TStudent* student) {
    TModelLock lock;
    content->FillAnswerPb(res, files, student);
}

QString TAct::GetWorkDir() const {
    TModelLock lock;
    if (!lesson) return {};
    // Built from the current number, so a Start with another seq also changes the folder: number 3
    // gives "/3" after the lesson's folder.
    return lesson->GetWorkDir() + u'/' + QString::number(seq);
}

QString TAct::ContentDir() const {
    TModelLock lock;
    return lesson ? lesson->GetWorkDir() : QString();
}

QString TAct::AnswerDir() const {
    return GetWorkDir();
}

bool ContentHasPendingFile(const TContent* content) {
    TModelLock lock;
    // An activity without content has nothing pending.
    return content && content->HasPendingFile();
}

bool TAct::HasPendingFile() const {
    return ContentHasPendingFile(content.get());
}
