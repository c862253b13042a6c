/*
 * Holds the more-tools dialog's state and reports it with the lesson's grouping under one model
 * lock.
 */
#include "TLessonFormState.h"

#include "ModelLock.h"
#include "TLesson.h"
#include "TLessonBiz.pb.h"

TLessonFormState LessonFormState;

void FillClassOverWin(omx3::ClassOverWinPb& win) {
    TModelLock lock;
    win.set_group(CurrentLesson && CurrentLesson->Grouped() ? 1 : 0);
    win.set_secondsign(LessonFormState.secondSignStarted ? 1 : 0);
}
