// The teacher's push from the push dialog: a material, a choice question or an open question
// becomes the current lesson's next activity. Names stay as the teacher typed them.
#include "TDmMain.h"

#include "Communal.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TLesson.h"
#include "TLessonServices.h"
#include "TSubject.h"

void TDmMain::CreateAct(TActSpec spec) {
    TAct* created = nullptr;
    {
        TModelLock lock;
        if (!CurrentSubject || !CurrentLesson) return;
        TLesson* lesson = CurrentLesson;
        // The next number of the sequence PushAct shares; taken only once the activity
        // exists, so a refused content type uses none.
        const qint32 number = lesson->lastActIdx + 2;
        auto act = std::make_unique<TAct>(lesson, 0, number, std::move(spec));
        lesson->lastActIdx = number - 1;
        created = act.get();
        // The largest number so far: appended, the list stays in order.
        lesson->acts.push_back(std::move(act));
    }
    if (FServices) FServices->PushAct(created);
    TModelLock lock;
    // Only the new activity's sheet is built: the others have not changed.
    if (CurrentSubject) CurrentSubject->RequestStatistics(true, created);
}
