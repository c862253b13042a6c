/*
 * Tests a join request and moves an accepted applicant within one hold of the model lock, so the
 * answer is still true when the move is made. Each test that fails returns before anything is
 * written.
 */
#include "Admission.h"

#include "ModelLock.h"
#include "TLesson.h"
#include "TStudent.h"

namespace {

// Clients from version 3 on show every lesson.
constexpr qint32 LastOldVersion = 2;

} // namespace

bool ClientTooOld(qint32 versionCode, const TLesson& lesson) {
    return versionCode <= LastOldVersion && LessonBeyondOldClients(lesson);
}

TAdmitted Admit(const QString& key, TRandom& random) {
    TModelLock lock;
    if (!Applicants) return {};
    const auto found = Applicants->find(key);
    if (found == Applicants->end() || !found->second) return {};
    TStudent* student = found->second.get();
    if (Students && Students->count(student->account)) return {TAdmission::OnRoster, student};
    TLesson* lesson = CurrentLesson;
    if (lesson && ClientTooOld(student->versionCode, *lesson)) return {TAdmission::TooOld, student};
    const TGroupMode mode = lesson ? lesson->GroupMode() : TGroupMode::None;
    if (FixedByRoster(mode)) return {TAdmission::Grouped, student};

    // From here on the roster owns the student.
    found->second.release();
    // The release left a null pointer in the entry, so erasing it destroys no student.
    Applicants->erase(found);
    if (!Students) Students = std::make_unique<TStudentMap>();
    (*Students)[student->account] = student;
    if (!StudentsById) StudentsById = std::make_unique<std::map<qint64, TStudent*>>();
    StudentsById->try_emplace(student->id, student);
    // Random can only have come from a lesson, since mode is None without one, so lesson is not
    // null here.
    if (mode == TGroupMode::Random) PlaceInRandomGroup(*student, *lesson, random);
    student->SignIn();
    return {TAdmission::Accepted, student};
}
