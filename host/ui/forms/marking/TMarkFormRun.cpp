// The peer marking dialog at work: the start, the redraw from the marks, the close that ends
// the marking on the devices and hands the picked students' results to the controller, and the
// handheld's view and operations.
#include "TMarkForm.h"

#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TLesson.h"
#include "TMarkFormState.h"
#include "TQuestionContent.h"
#include "TScoreChart.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TTeam.h"
#include "WinStatReport.h"

#include "TLessonBiz.pb.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// Carries a peer marking from its start to its close. The start records the marking in
// MarkFormState and announces it to the devices; each Refresh turns the marks held there into lit
// tiles, counters and chart bars; the close takes the averages, resets that state and passes the
// results on. MarkFormState is read and written under TModelLock, while widgets are updated
// outside it. The handheld's start goes through the same button handler as the teacher's. The enum
// gives the positions of the pages in MainTc.
enum { ActIndex, StudentIndex, MarkIndex };

} // namespace

void TMarkForm::RunBtnClick() {
    if (Running()) return;
    const auto max = qint32(MaxScoreBox->value());
    MainTc->setTabVisible(StudentIndex, true);
    MainTc->setTabVisible(MarkIndex, true);
    MainTc->setCurrentIndex(MarkIndex);
    MarkChart->SetRange(0, max);
    RunBtn->setEnabled(false);
    FormResize();
    {
        // Both fields change under one lock, so a holder of the lock can't see a started marking
        // with the previous maximum. They are set before the push below, so the devices hear only
        // of a marking that has already begun.
        TModelLock lock;
        MarkFormState.started = true;
        MarkFormState.maxScore = max;
    }
    if (DmServer) DmServer->PushStudentMark(FPicked, max);
    PushTState();
    Refresh();
}

void TMarkForm::CloseBtnClick() {
    close();
}

void TMarkForm::closeEvent(QCloseEvent* event) {
    FormClose();
    TBaseForm::closeEvent(event);
}

void TMarkForm::FormClose() {
    // A widget can receive more than one close event; the flag keeps the devices from being told
    // twice and the scores from being added twice.
    if (FClosed) return;
    FClosed = true;
    // Asked before the Reset below, so the answer still describes the marking being closed.
    const bool started = Running();
    std::vector<std::pair<TStudent*, qint32>> results;
    {
        // Averages are taken and the state cleared under one lock, so no mark can arrive between
        // the two and be lost. An average of 0 yields no result: with averages 4, 0 and 3, two
        // students are handed on.
        TModelLock lock;
        for (TStudent* student : FPicked)
            if (const qint32 v = MarkFormState.StudentAverage(student->account); v > 0)
                results.emplace_back(student, v);
        MarkFormState.Reset();
    }
    // In answer mode the devices are told of the close even when the marking was never started.
    if ((AnswerMode() || started) && DmServer) DmServer->PushMarkClose();
    if (!DmMain) return;
    for (const auto& [student, points] : results)
        DmMain->AddScore(student, points);
}

// Works in two steps: everything needed from the model is copied into locals under the lock, then
// the widgets are updated from those locals with the lock released.
void TMarkForm::Refresh() {
    std::vector<char> lit(FStudentFrames.size(), 0);
    int signedIn = 0;
    int total = 0;
    const bool chart = MainTc->isTabVisible(MarkIndex);
    std::vector<TScoreBar> bars;
    {
        TModelLock lock;
        const bool groupAnswers = FContent && FContent->IsGroupMode();
        for (std::size_t i = 0; i < FStudentFrames.size(); ++i) {
            TStudent* student = FStudentFrames[i]->Student();
            if (!student) continue;
            bool done = MarkFormState.IsStudentExcluded(student);
            // Without an answer he had nothing to mark: not counted as handed in.
            if (FContent && !groupAnswers && !FContent->GetAnswer(student)) done = false;
            lit[i] = done;
            if (student->signinTime > 0) ++signedIn;
        }
        // Counts the whole roster, whereas the other two counters come from the tiles that have a
        // student.
        total = Students ? int(Students->size()) : 0;
        if (chart && !FContent) {
            for (TStudent* student : FPicked)
                bars.push_back({student->truename, double(MarkFormState.StudentAverage(student->account))});
        } else if (chart) {
            // With content, bars exist only for an act with groupMode above 0 and a lesson with
            // teams, one per team labelled with its id; otherwise the chart is emptied.
            const TAct* act = FContent->OwnerAct();
            const bool groupMarking = act && act->groupMode == 1;
            if (act && act->groupMode > 0 && act->lesson && act->lesson->teams) {
                for (const auto& [id, team] : *act->lesson->teams) {
                    const qint32 v = MarkFormState.GroupAverage(id);
                    bars.push_back({QString::number(id), double(v)});
                    // Only group marks score a group's answer: an answers marking of a group
                    // activity scored it already, mark by mark.
                    TAnswer* answer = groupMarking ? FContent->GetTeamAnswer(id) : nullptr;
                    if (!answer) continue;
                    // Redrawing also writes to the model here: the current average replaces the
                    // answer's score at each refresh that draws the chart. The mark time is set
                    // only once the group has an entry among the group marks.
                    answer->score = v;
                    if (MarkFormState.groupMarksByGroup.count(id)) answer->markTime = Now();
                }
            }
        }
    }
    setUpdatesEnabled(false);
    int submitted = 0;
    for (std::size_t i = 0; i < FStudentFrames.size(); ++i) {
        // Only tiles whose state changed are touched, which spares needless repaints.
        if (FStudentFrames[i]->Highlighted() != bool(lit[i])) FStudentFrames[i]->SetHighlighted(lit[i]);
        submitted += lit[i] ? 1 : 0;
    }
    CounterLabel->setText(QString::asprintf("提交: %3d  签到: %3d  总计: %3d", submitted, signedIn, total));
    if (chart) MarkChart->SetBars(bars);
    setUpdatesEnabled(true);
}

// Returns 0 when done, -2 when a marking already runs and -1 for an unknown fun. A start sets the
// box first because RunBtnClick reads the maximum back from it: an opt of 150 starts a marking
// with 99.
int TMarkForm::DoWinOpt(int fun, int opt) {
    switch (fun) {
    case 1:
        MainTc->setCurrentIndex(opt);
        return 0;
    case 2:
        if (Running()) return -2;
        MaxScoreBox->setValue(opt); // held within 0 to 99
        RunBtnClick();
        return 0;
    default:
        return -1;
    }
}

void TMarkForm::FillWinStat(omx3::StuMarkWinPb& win) const {
    // The box's upper bound, not the chosen maximum: what the handheld may offer.
    win.set_max(MaxScoreBox->maximum());
    win.set_begin(Running() ? 1 : 0);
    win.set_subdetail(MainTc->currentIndex());
}
