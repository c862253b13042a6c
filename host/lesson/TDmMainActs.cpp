// The teacher's pushes from the push dialog: a material, a choice question or an open
// question becomes the current lesson's next activity. Names stay as the teacher typed them.
#include "TDmMain.h"

#include "Communal.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDmServer.h"
#include "TLesson.h"
#include "TSubject.h"

void TDmMain::PushFile(const QString& name, qint32 mimeType, const QString& text, const QString& file) {
    CreateAct(omx3::DATA, 0, name, mimeType, text, file, 0, 0, nullptr, 0, 0, false, QString(), 0);
}

void TDmMain::PushOptionQuestion(qint32 groupMode, const QString& name, qint32 mimeType, const QString& text,
                                 const QString& file, qint32 optionCount, bool multiple,
                                 const QString& correctFlags, qint32 score,
                                 std::unique_ptr<TStudentSet> targets, qint32 limitPrior, qint32 limitTime) {
    CreateAct(omx3::OPTION_QUESTION, groupMode, name, mimeType, text, file, limitPrior, limitTime,
              std::move(targets), score, optionCount, multiple, correctFlags, 0);
}

void TDmMain::PushReplyQuestion(qint32 groupMode, const QString& name, qint32 mimeType, const QString& text,
                                const QString& file, qint32 replyType, qint32 score,
                                std::unique_ptr<TStudentSet> targets, qint32 limitTime) {
    CreateAct(omx3::REPLY_QUESTION, groupMode, name, mimeType, text, file, 0, limitTime, std::move(targets),
              score, 0, false, QString(), replyType);
}

void TDmMain::CreateAct(qint32 contentType, qint32 groupMode, const QString& name, qint32 mimeType,
                        const QString& text, const QString& file, qint32 limitPrior, qint32 limitTime,
                        std::unique_ptr<TStudentSet> targets, qint32 score, qint32 optionCount, bool multiple,
                        const QString& correctFlags, qint32 replyType) {
    TAct* created = nullptr;
    {
        TModelLock lock;
        if (!CurrentSubject || !CurrentLesson) return;
        TLesson* lesson = CurrentLesson;
        // The next number of the sequence PushAct shares; taken only once the activity
        // exists, so a refused content type uses none.
        const qint32 number = lesson->lastActIdx + 2;
        auto act = std::make_unique<TAct>(lesson, 0, number, 0, contentType, groupMode, name, 0, mimeType,
                                          text, file, limitPrior, limitTime, std::move(targets), score,
                                          optionCount, multiple, correctFlags, replyType);
        lesson->lastActIdx = number - 1;
        created = act.get();
        // The largest number so far: appended, the list stays in order.
        lesson->acts.push_back(std::move(act));
    }
    if (DmServer) DmServer->PushAct(created);
    TModelLock lock;
    if (CurrentSubject) CurrentSubject->RequestStatistics(true);
}
