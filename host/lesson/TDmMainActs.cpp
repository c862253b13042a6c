// The teacher's pushes from the push dialog: a material, a choice question or an open
// question becomes the current lesson's next activity. Names stay as the teacher typed them.
#include "TDmMain.h"

#include "Communal.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TLesson.h"
#include "TLessonServices.h"
#include "TSubject.h"

void TDmMain::PushFile(const QString& name, qint32 mimeType, const QString& text, const QString& file) {
    CreateAct({.contentType = omx3::DATA, .name = name, .mimeType = mimeType, .text = text, .file = file});
}

void TDmMain::PushOptionQuestion(qint32 groupMode, const QString& name, qint32 mimeType, const QString& text,
                                 const QString& file, qint32 optionCount, bool multiple,
                                 const QString& correctFlags, qint32 score,
                                 std::unique_ptr<TStudentSet> targets, qint32 limitPrior, qint32 limitTime) {
    CreateAct({.contentType = omx3::OPTION_QUESTION,
               .groupMode = groupMode,
               .name = name,
               .mimeType = mimeType,
               .text = text,
               .file = file,
               .limitPrior = limitPrior,
               .limitTime = limitTime,
               .targets = std::move(targets),
               .score = score,
               .optionCount = optionCount,
               .multiple = multiple,
               .correctFlags = correctFlags});
}

void TDmMain::PushReplyQuestion(qint32 groupMode, const QString& name, qint32 mimeType, const QString& text,
                                const QString& file, qint32 replyType, qint32 score,
                                std::unique_ptr<TStudentSet> targets, qint32 limitTime) {
    CreateAct({.contentType = omx3::REPLY_QUESTION,
               .groupMode = groupMode,
               .name = name,
               .mimeType = mimeType,
               .text = text,
               .file = file,
               .limitTime = limitTime,
               .targets = std::move(targets),
               .score = score,
               .replyType = replyType});
}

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
