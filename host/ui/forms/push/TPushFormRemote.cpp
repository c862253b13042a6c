// The push dialog as the teacher's handheld sees and drives it: its part of the window-state
// report, and the operations it answers at once (a check) and carries out later.
#include "TPushForm.h"

#include "Communal.pb.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TContent.h"
#include "TContentFrame.h"
#include "TLesson.h"
#include "TLessonBiz.pb.h"
#include "TOptionQuestionContent.h"
#include "TWaitTab.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// Reads the activity and its content, so the caller holds the model lock, as FillWinStat does. An
// activity without content still fills its entry with number and state, which keeps the entries in
// step with the lesson's positions.
void FillPushContent(omx3::PushContentPb& entry, const TAct& act) {
    const TContent* content = act.content.get();
    if (content) {
        entry.set_contenttype(static_cast<omx3::ContentType>(content->contentType));
        entry.set_contentname(content->name.toStdString());
    }
    entry.set_seq(act.seq);
    // 1 is a running activity; 2 stands for every other status.
    entry.set_state(act.GetStatus() == omx3::AS_ACTIVE ? 1 : 2);
}

// The flags a check of the handheld uses: its own, or none marked.
QString FlagsOf(const omx3::ActOptPb& opt) {
    // An absent field and an empty one differ: an empty string that was sent passes through as it
    // is, and only an absent one becomes NoCorrectFlags.
    return opt.has_corrects() ? QString::fromStdString(opt.corrects()) : NoCorrectFlags;
}

} // namespace

// The window's seq is a position counted from 1, while each entry's seq is the activity's number.
// If the shown activity has number 12 and stands third in the lesson, the window gets 3 and the
// third entry 12. For the new content shown is 0 and the window's seq stays unset.
void TPushForm::FillWinStat(omx3::PushWinPb& win) const {
    const qint32 shown = ActNumberOf(SelectedItem);
    TModelLock lock;
    // Filled in before the test for a lesson, so that a report without one still carries a group
    // mode (None) and the list type.
    win.set_groupmode(WireValue(CurrentLesson ? CurrentLesson->GroupMode() : TGroupMode::None));
    win.set_listtype(2);
    if (!CurrentLesson) return;
    int position = 0;
    for (const auto& act : CurrentLesson->acts) {
        ++position;
        if (shown && act->seq == shown) win.set_seq(position);
        FillPushContent(*win.add_contents(), *act);
    }
}

// Empty for the new content, for an activity without content and for content that is not a choice
// question. The facts are copied out under the lock, so the caller needs no lock to use them.
std::optional<TChoiceFacts> TPushForm::ShownChoice() const {
    TAct* act = ShownAct();
    if (!act) return std::nullopt;
    TModelLock lock;
    const TOptionQuestionContent* q = act->content ? act->content->AsChoice() : nullptr;
    if (!q) return std::nullopt;
    return TChoiceFacts{q->isMult ? 1 : 0, q->optionNum};
}

// Answers at once and leaves the operation to DoContentOpt, which uses the same codes. -1 says
// that it is not available now. Only 4 and 5 get past the switch: they put the handheld's settings
// into the controls, where the check and the later push read them.
qint32 TPushForm::DoWinOpt(qint32 fun, const omx3::ActOptPb& opt) {
    switch (fun) {
    case 3:
        return HasNewContent ? 0 : -1;
    case 7:
        return -1;
    case 8:
        return AnswerLayout->isHidden() ? -1 : 0;
    case 4:
    case 5:
        break;
    default:
        return 0;
    }
    setUpdatesEnabled(false);
    // The settings are taken for the new content only; a selected activity keeps showing those it
    // was pushed with.
    if (!SelectedItem) {
        if (opt.contenttype() == omx3::DATA) {
            WaitTab->SetActiveTab(NoneItem);
        } else {
            bool grouped = false;
            {
                TModelLock lock;
                if (CurrentLesson) grouped = CurrentLesson->Grouped();
            }
            ScoreBox->setValue(opt.score());
            // A wish for group mode counts only while the lesson is grouped; TakeTabSettings tests
            // that again at the push.
            GroupSwitch->setChecked(grouped && opt.groupmode() > 0);
            LimitTimeCBox->setChecked(opt.limittime() > 0);
            // Without a limit the box shows 30, which is not pushed: TakeTabSettings takes 0 while
            // the check box is off.
            LimitTimeSBox->setValue(LimitTimeCBox->isChecked() ? opt.limittime() : 30);
            if (opt.contenttype() == omx3::REPLY_QUESTION) {
                WaitTab->SetActiveTab(ReplyItem);
                ReplyTypeRbtn1->setChecked(opt.replytype() == 1);
                ReplyTypeRbtn2->setChecked(opt.replytype() == 2);
                ReplyTypeRbtn3->setChecked(opt.replytype() == 6);
            } else {
                // Numbered like TActKind: 1 or 2 with a score, 3 or 4 without. Score 5 with
                // several answers gives 2, score 0 with several answers gives 1 + 1 + 2 = 4. The
                // score is read back from the box, so it is the value after the box's range was
                // applied.
                const int kind = 1 + (opt.allowmult() != 0 ? 1 : 0) + (ScoreBox->value() <= 0 ? 2 : 0);
                WaitTab->SetActiveTab(kind == 1   ? OptionSingleItem
                                      : kind == 2 ? OptionMultiItem
                                                  : QsnSingleItem);
                if (kind >= 3) QsnMultiCbox->setChecked(kind == 4);
                OptionNumBox->setValue(opt.optionnum());
                PriorLimitCBox->setChecked(opt.responder() > 0);
                PriorNumBar->setValue(opt.responder());
            }
        }
    }
    setUpdatesEnabled(true);
    // Must follow the settings above, since the check reads the tab and the option count from the
    // controls. It is not interactive, so the handheld gets the result without a dialog opening
    // here.
    return qint32(CheckBeforeRun(FlagsOf(opt), false));
}

void TPushForm::DoContentOpt(qint32 code, const omx3::ActOptPb& opt) {
    const auto row = [&]() -> QTreeWidgetItem* {
        // The handheld counts positions from 1 and RowAt from 0, so 3 becomes 2. A missing, zero
        // or negative position gives null, and the cases below then do nothing.
        if (!opt.has_seq() || opt.seq() <= 0) return nullptr;
        return RowAt(opt.seq() - 1);
    };
    switch (code) {
    case 1:
        // One code both opens and closes: an open editor goes first, then an open picture view,
        // and only with neither does the preview open.
        if (EditerForm)
            EditerForm->close(); // an unsaved edit is dropped
        else if (ImgForm)
            ImgForm->close();
        else
            ContentFramePreviewImgClick();
        return;
    case 2:
        if (QTreeWidgetItem* item = row()) {
            ActTree->clearSelection();
            item->setSelected(true);
        }
        return;
    case 3:
        if (HasNewContent) ShowNewContent();
        return;
    case 4:
    case 5: {
        // A hidden or disabled button stops the handheld too. RunAct disables it, so a repeated
        // request does nothing while the first is under way.
        if (RunBtn->isHidden() || !RunBtn->isEnabled()) return;
        // The dialog may have changed since the answer: the check runs again on what it
        // shows now, and only what it accepts is pushed or ended.
        const QString flags = FlagsOf(opt);
        if (CheckBeforeRun(flags, false) != TRunCheck::Ok) return;
        // The flags matter only when a new choice question is pushed; for a shown activity the
        // check above has already used them and RunAct ends it without them.
        RunAct(code == 5 ? flags : QString());
        return;
    }
    case 8:
        // Tested again because the selection may have changed since DoWinOpt answered.
        if (!AnswerLayout->isHidden()) AnswerDetailImgClick();
        return;
    case 9:
        if (QTreeWidgetItem* item = row()) item->setExpanded(true);
        return;
    case 10:
        if (QTreeWidgetItem* item = row()) item->setExpanded(false);
        return;
    default:
        return;
    }
}
