/*
 * Runs a lesson: it keeps the activities and asks, answers polls for the latest state, adds up
 * scores, times the second sign-in, forms the groups and saves the workbook. AddAct starts an
 * activity and sorts the list again, so the newest is found by its number and not by its place.
 * BuildTeams fills groups from the students' group numbers, and PlaceInRandomGroup adds a single
 * student to them. Saves mark the change under the model lock and then turn to FBookWriter, whose
 * callback takes the book's content from the lesson.
 */
#include "TLesson.h"

#include "ModelLock.h"
#include "ModelPaths.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TCollectionContent.h"
#include "TContent.h"
#include "TGroupChat.h"
#include "TLessonWorkbook.h"
#include "TModelException.h"
#include "TOptionQuestionContent.h"
#include "TRandom.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeam.h"

#include "LessonBiz.pb.h"

#include <QDir>

#include <algorithm>
#include <cmath>

TLesson* CurrentLesson = nullptr;

namespace {

// Length of the second sign-in, in milliseconds.
constexpr qint64 SecondSignInWindowMs = 300 * 1000;

constexpr qint32 OldClientMaxGroups = 9;

} // namespace

TAsk::TAsk(qint32 num_, TUserBase* user_, const QString& text_, const QString& fileExt_)
    : num(num_), user(user_), time(Now()), text(text_), fileExt(SafeExtension(fileExt_)),
      byStudent(user_ && user_->AsStudent()) {}

TLesson::TLesson(TSubject* subject_, qint32 num_)
    : subject(subject_), num(num_), startTime(Now()),
      FBookWriter(std::make_shared<TBookWriter>(QStringLiteral("the lesson workbook"), [this] {
          if (!book) book = std::make_unique<TLessonWorkbook>();
          return book->TakeWrite(*this);
      })) {}

TLesson::~TLesson() {
    // The writer's callback uses this lesson, and a save ticket can keep the writer alive longer,
    // so it is stopped before any member is released.
    FBookWriter->Stop();
    AdvanceModelGeneration();
    // Resource folders of students follow CurrentLesson; never leave it dangling.
    if (CurrentLesson == this) CurrentLesson = nullptr;
    subject = nullptr;
    // Chats point at activities and students; activities' contents hold the answers.
    groupChats.reset();
    acts.clear();
    asks.clear();
    book.reset();
    teams.reset();
}

QString TLesson::GetWorkDir() const {
    TModelLock lock;
    const QString base = subject ? subject->Folder : PrivateTempPath();
    const QString dir = base + QString::number(num);
    QDir().mkpath(dir);
    return dir;
}

TAct* TLesson::AddAct(std::unique_ptr<TAct> act, qint32 groupMode_, std::unique_ptr<TStudentSet> students,
                      qint32 limitPrior, qint32 limitTime) {
    TModelLock lock;
    // lastActIdx counts from zero and the activity numbers from one: index 4 starts activity 5.
    ++lastActIdx;
    act->Start(lastActIdx + 1, std::move(students), limitPrior, limitTime, groupMode_);
    // The sort moves only the owning pointers, so this address stays good.
    TAct* added = act.get();
    acts.push_back(std::move(act));
    // Stable, so running activities (equal under CompareActs) keep their order.
    std::stable_sort(acts.begin(), acts.end(),
                     [](const std::unique_ptr<TAct>& a, const std::unique_ptr<TAct>& b) {
                         return CompareActs(a.get(), b.get()) < 0;
                     });
    return added;
}

TAct* TLesson::GetLastAct() const {
    TModelLock lock;
    if (lastActIdx < 0) return nullptr;
    // Closed activities sort ahead of running ones, so the last entry need not be the newest; the
    // greatest seq decides.
    TAct* last = nullptr;
    for (const auto& act : acts)
        if (act && (!last || act->seq > last->seq)) last = act.get();
    return last;
}

TAsk* TLesson::AddAsk(TUserBase* user, const QString& text, const QString& fileExt) {
    TModelLock lock;
    asks.push_back(std::make_unique<TAsk>(static_cast<qint32>(asks.size()) + 1, user, text, fileExt));
    return asks.back().get();
}

std::unique_ptr<omx3::GetMaxRes> TLesson::BuildMaxRes(TStudent* student, QStringList* files) const {
    TModelLock lock;
    auto res = std::make_unique<omx3::GetMaxRes>();
    // The latest activity number, unlike the list place that BuildTeamMaxRes sends.
    res->set_max(lastActIdx + 1);
    const TAct* act = GetLastAct();
    if (!act) {
        res->set_isactive(0);
        return res;
    }
    const qint32 status = act->GetStatus();
    res->set_isactive(status == omx3::AS_ACTIVE ? 1 : 0);
    if (status == omx3::AS_CLOSED && act->content) act->content->FillClosedMaxRes(*res, files, student);
    return res;
}

std::unique_ptr<omx3::GetMaxRes> TLesson::BuildTeamMaxRes(const TTeam* team, QStringList* files) const {
    TModelLock lock;
    // The last group activity in list order, and its 1-based place in the list. The list is
    // sorted (closed, running, idle), so the place is not the activity's number.
    const TAct* act = nullptr;
    qint32 pos = 0;
    for (qsizetype i = 0; i < qsizetype(acts.size()); ++i) {
        if (acts[i] && acts[i]->groupMode > 0) {
            act = acts[i].get();
            // Each later group activity replaces the one found before: with group activities
            // second and fourth in the list, pos ends at 4; with none it stays 0.
            pos = qint32(i + 1);
        }
    }
    auto res = std::make_unique<omx3::GetMaxRes>();
    res->set_max(pos);
    res->set_evaluate(0);
    if (!act) {
        res->set_isactive(0);
        return res;
    }
    const qint32 status = act->GetStatus();
    res->set_isactive(status == omx3::AS_ACTIVE ? 1 : 0);
    if (status == omx3::AS_CLOSED && team && act->content)
        act->content->FillClosedTeamMaxRes(*res, files, team);
    return res;
}

qint32 TLesson::GetTotalScore() const {
    TModelLock lock;
    qint32 total = 0;
    // A paper or a group work adds nothing; its items are not the lesson's questions.
    for (const auto& act : acts)
        if (act && act->content) total += act->content->FullScore();
    return total;
}

qint32 TLesson::GetStudentScore(TStudent* student) const {
    TModelLock lock;
    qint32 total = 0;
    for (const auto& act : acts)
        if (act)
            if (const TAnswer* answer = act->GetAnswer(student)) total += answer->score;
    return total;
}

void TLesson::StartSecondSignIn() {
    TModelLock lock;
    secondSignTime = Now();
}

bool TLesson::IsSecondSignInStarted() const {
    TModelLock lock;
    // Times up to 36500 days count as not started, so a zero time is not taken for a start.
    return secondSignTime > 36500.0;
}

bool TLesson::IsSecondSignInOpen(TDateTime now) const {
    TModelLock lock;
    if (!(secondSignTime > 36500.0)) return false;
    // Whole milliseconds: a day count cannot hold 300 seconds exactly, and a window that
    // closes a rounding error before its 300th second would surprise the teacher.
    const qint64 elapsedMs = std::llround((now - secondSignTime) * 86400000.0);
    // The limit is included: 300000 ms is still open, 300001 is closed. A now before the start
    // gives a negative span and counts as open.
    return elapsedMs <= SecondSignInWindowMs;
}

// Reads the students' stored groupId and deals no numbers itself, so random or preset numbers must
// be set beforehand. A lesson already grouped raises before anything changes.
void TLesson::BuildTeams(TGroupMode mode, qint32 count, qint32 max) {
    TModelLock lock;
    if (Grouped()) throw TModelException();
    groupMode = WireValue(mode);
    groupCnt = count;
    groupMax = max;
    // Mode None stops here, with the counts stored and no teams or chats created.
    if (!Grouped()) return;
    teams = std::make_unique<std::map<qint32, std::unique_ptr<TTeam>>>();
    groupChats = std::make_unique<std::map<qint32, std::unique_ptr<TGroupChat>>>();
    for (qint32 i = 1; i <= count; ++i) {
        auto team = std::make_unique<TTeam>(i);
        if (auto it = TeamScreens.find(static_cast<quint32>(i)); it != TeamScreens.end())
            team->screen = it->second.get();
        (*teams)[i] = std::move(team);
    }
    // In Free mode the groups 1 to count exist but start empty, as the students choose later.
    if (!PlacesByNumber(mode) || !Students) return;
    for (const auto& [account, student] : *Students) {
        if (!student) continue;
        // operator[] adds an empty slot for an unknown number, and the reference lets the new
        // group land in that slot.
        auto& team = (*teams)[student->groupId];
        // A number outside 1..count (0 included) still gets its group, without a screen.
        if (!team) team = std::make_unique<TTeam>(student->groupId);
        team->members.push_back(student);
    }
}

bool TLesson::SaveBook() {
    {
        TModelLock lock;
        if (!book) book = std::make_unique<TLessonWorkbook>();
        book->Changed(0); // the owner's write builds everything again
    }
    // The lock taken above is released first, so it does not span the write.
    return FBookWriter->WriteNow();
}

TSaveTicket TLesson::RequestBookSave(const TAct* changed) {
    {
        TModelLock lock;
        if (!book) book = std::make_unique<TLessonWorkbook>();
        // Without an activity, 0 marks the whole book as changed, as in SaveBook.
        book->Changed(changed ? changed->seq : 0);
    }
    return TSaveTicket(FBookWriter, FBookWriter->Changed());
}

bool LessonBeyondOldClients(const TLesson& lesson) {
    TModelLock lock;
    // Nine groups still fit, ten do not; the count matters only while the lesson is grouped.
    if (lesson.Grouped() && lesson.groupCnt > OldClientMaxGroups) return true;
    for (const auto& act : lesson.acts) {
        const TContent* content = act ? act->content.get() : nullptr;
        if (content && content->BeyondOldClients()) return true;
    }
    return false;
}

void PlaceInRandomGroup(TStudent& student, TLesson& lesson, TRandom& random) {
    TModelLock lock;
    student.groupId = random.Between(1, lesson.groupCnt);
    if (!lesson.teams) return;
    const auto team = lesson.teams->find(student.groupId);
    // A number without a group adds no member here, whereas BuildTeams would create the group. The
    // pointer is borrowed, so the student must outlive its place in the list.
    if (team != lesson.teams->end()) team->second->members.push_back(&student);
}
