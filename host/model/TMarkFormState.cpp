/*
 * Stores the marks devices send while the marking dialog is open and answers who is done and what
 * the averages are. AddMark takes one of three routes: picked students, groups, or the answers of
 * a question, where marks live in the answers themselves. IsStudentExcluded and MaxMark choose by
 * the same fields, students and content, so these must be set consistently under the model lock.
 */
#include "TMarkFormState.h"

#include "ModelLock.h"

#include "TAct.h"
#include "TAnswer.h"
#include "TQuestionContent.h"
#include "TStudent.h"

#include <algorithm>

TMarkFormState MarkFormState;

bool TMarkFormState::IsStudentExcluded(TStudent* student) const {
    if (!student) return true;
    // He has sent marks of picked students or of groups.
    if (studentMarksByMarker.count(student->account) || groupMarksByStudent.count(student->account))
        return true;
    // Every student marks the picked students, or the groups.
    if (students || !content) return false;
    if (content->IsGroupMode()) return false;
    const TAnswer* answer = content->GetAnswer(student);
    if (!answer) return true;
    // A negative given mark is one still missing; with no marks to give at all, the student also
    // counts as done.
    return std::none_of(answer->givenMarks.begin(), answer->givenMarks.end(),
                        [](const auto& given) { return given.second < 0; });
}

qint32 TMarkFormState::StudentAverage(const QString& account) const {
    const auto found = studentMarksByTarget.find(account);
    return found == studentMarksByTarget.end() ? 0 : RoundedAverage(found->second);
}

qint32 TMarkFormState::GroupAverage(qint32 group) const {
    const auto found = groupMarksByGroup.find(group);
    return found == groupMarksByGroup.end() ? 0 : RoundedAverage(found->second);
}

void TMarkFormState::Reset() {
    open = false;
    started = false;
    maxScore = 5;
    content = nullptr;
    students.reset();
    studentMarksByMarker.clear();
    studentMarksByTarget.clear();
    groupMarksByStudent.clear();
    groupMarksByGroup.clear();
    refreshPosted = false;
}

// A question marked by groups (groupMode 1) uses the box's value, like picked students; other
// answers use the question's score.
qint32 TMarkFormState::MaxMark() const {
    if (!students && content) {
        const TAct* act = content->OwnerAct();
        if (!act || act->groupMode != 1) return content->score;
    }
    return qint32(maxScore);
}

TMarkFormState::TMarkResult TMarkFormState::AddMark(TStudent* marker, const QString& id, qint32 mark) {
    Q_ASSERT(ModelLockHeld());
    mark = std::min(mark, MaxMark());
    const QString& by = marker->account;
    if (students || !content) {
        studentMarksByMarker[by][id] = mark;
        // Both maps must change together, since exclusion reads one and averages the other.
        studentMarksByTarget[id][by] = mark;
        return Stored;
    }
    if (const TAct* act = content->OwnerAct(); act && act->groupMode == 1) {
        bool ok = false;
        const qint32 group = id.toInt(&ok);
        if (!ok) return NotANumber;
        if (group != 0 && group == marker->groupId) return Dropped;
        groupMarksByStudent[by][group] = mark;
        groupMarksByGroup[group][by] = mark;
        return Stored;
    }
    TStudent* marked = nullptr;
    if (Students)
        if (const auto found = Students->find(id); found != Students->end()) marked = found->second;
    TAnswer* own = content->GetAnswer(marker);
    TAnswer* theirs = marked ? content->GetAnswer(marked) : nullptr;
    // Only pairs already entered in givenMarks are accepted, so a device cannot add a new one.
    if (!own || !theirs || !own->givenMarks.count(marked)) return NotFound;
    own->givenMarks[marked] = mark;
    theirs->receivedMarks[marker] = mark;
    // Marks 3, 3 and 4 give (10 + 2) / 3 = 4, where RoundedAverage would give 3; missing marks are
    // left out.
    qint32 count = 0;
    qint64 sum = 0;
    for (const auto& [from, given] : theirs->receivedMarks)
        if (given >= 0) {
            ++count;
            sum += given;
        }
    if (count > 0) {
        // The mean, rounded up.
        theirs->score = qint32((sum + count - 1) / count);
        theirs->markTime = Now();
    }
    return Stored;
}
