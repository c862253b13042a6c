// The end of a timed activity on the main window. A choice question that has no correct
// option yet is not scored blind: the teacher sets the option first, in the modal
// correct-answer dialog. The dialog may outlive its lesson (the lesson can end meanwhile),
// so everything after it reaches the activity through a model reference, never through a
// pointer held across the dialog.
#include "TRoomMainForm.h"

#include "Communal.pb.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDmMain.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "forms/push/TPushForm.h"
#include "forms/wall/TAnswerForm.h"
#include "forms/wall/TCorrectForm.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

namespace {

// The current lesson's activity of that number while the generation holds; model lock held.
TAct* TimedAct(qint32 number, quint64 generation) {
    if (generation != ModelGeneration() || !CurrentLesson) return nullptr;
    for (const auto& act : CurrentLesson->acts)
        if (act && act->seq == number) return act.get();
    return nullptr;
}

} // namespace

void TRoomMainForm::ActTimeUp(TAct* act) {
    if (!act) return;
    qint32 number = 0;
    {
        TModelLock lock;
        number = act->seq;
    }
    EndTimedAct(number, ModelGeneration());
}

void TRoomMainForm::ActTimeUpNumber(qint32 actNumber) {
    EndTimedAct(actNumber, ModelGeneration());
}

void TRoomMainForm::EndTimedAct(qint32 actNumber, quint64 generation) {
    TAct* act = nullptr;
    bool needsCorrect = false;
    {
        TModelLock lock;
        act = TimedAct(actNumber, generation);
        if (!act) return;
        needsCorrect = act->content && act->content->AsksForCorrectAtEnd();
    }
    // Only this thread frees a lesson's activities: the one found stays valid until the dialog
    // runs its own event loop, after which it is reached again through the reference.
    if (needsCorrect) {
        if (CorrectForm) {
            // One dialog at a time: this activity ends once the open one has closed.
            FTimeUpQueue.emplace_back(actNumber, generation);
            RefreshAfterTimeUp();
            return;
        }
        TModelRef<TAct> ref;
        {
            TModelLock lock;
            ref = TModelRef<TAct>(act);
        }
        QPointer<TCorrectForm> form = new TCorrectForm(qApp, act);
        CorrectForm = form.data();
        form->CancelBtn->setEnabled(false);
        form->exec();
        TModelLock lock;
        act = ref.Get();
        // The teacher may have ended it by hand while the dialog was open.
        if (act && act->GetStatus() != omx3::AS_ACTIVE) act = nullptr;
    }
    if (act && DmMain) DmMain->EndAct(act);
    RefreshAfterTimeUp();
    RunQueuedTimeUps();
}

void TRoomMainForm::RunQueuedTimeUps() {
    while (!CorrectForm && !FTimeUpQueue.empty()) {
        const auto [number, queuedGeneration] = FTimeUpQueue.front();
        FTimeUpQueue.erase(FTimeUpQueue.begin());
        bool running = false;
        {
            TModelLock lock;
            const TAct* queued = TimedAct(number, queuedGeneration);
            running = queued && queued->GetStatus() == omx3::AS_ACTIVE;
        }
        if (running) EndTimedAct(number, queuedGeneration);
    }
}

void TRoomMainForm::RefreshAfterTimeUp() {
    if (auto* form = qobject_cast<TPushForm*>(PushForm.data())) form->RefreshDownloadButton();
    if (auto* form = qobject_cast<TAnswerForm*>(AnswerForm.data())) form->RequestRefresh();
}
