#include "TMarkFormState.h"

#include "TAct.h"
#include "TAnswer.h"
#include "TQuestionContent.h"
#include "TStudent.h"

#include <algorithm>

TMarkFormState MarkFormState;

bool TMarkFormState::IsStudentExcluded(TStudent* student) const {
    if (!student || finished.count(student)) return true;
    if (students) return std::find(students->begin(), students->end(), student) == students->end();
    if (!content) return true;
    const TAct* act = content->OwnerAct();
    if (act && act->groupMode == 1) return student->groupId <= 0;
    const TAnswer* answer = content->GetAnswer(student);
    return !answer || answer->givenMarks.empty();
}

void TMarkFormState::Reset() {
    open = false;
    started = false;
    maxScore = 5;
    content = nullptr;
    students.reset();
    finished.clear();
}
