// The wall's commands: the end button, the countdown, peer marking (with the pairing that a
// worker sends), teacher scoring, enlarging answers and the option chart. A handler that ran a
// modal dialog or message box tests its wall and its activity again afterwards: the lesson may
// have ended meanwhile, freeing both.
#include "TAnswerForm.h"

#include "FormRegistry.h"
#include "Named.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TAnswerFrame.h"
#include "TCorrectForm.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TOptionChartForm.h"
#include "TOptionQuestionContent.h"
#include "TPeerMarks.h"
#include "TRandom.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"
#include "WinStatReport.h"
#include "forms/detail/AnswerDetailOpen.h"
#include "forms/marking/TMarkForm.h"

#include "Communal.pb.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

Q_LOGGING_CATEGORY(lcAnswerWall, "omx.host.answers")

// The boxes live on the heap: the lesson's end may free the wall, and the box with it, while
// the box waits for the teacher.
bool TAnswerForm::Confirm(const QString& text) {
    QPointer<QMessageBox> box = Named(
        new QMessageBox(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this),
        "AnswerConfirmBox");
    box->setDefaultButton(QMessageBox::Yes);
    const int result = box->exec();
    delete box.data();
    return result == QMessageBox::Yes;
}

void TAnswerForm::ShowError(const QString& text) {
    QPointer<QMessageBox> box = Named(
        new QMessageBox(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this), "AnswerErrorBox");
    box->exec();
    delete box.data();
}

void TAnswerForm::CloseBtnClick(QObject*) {
    const QPointer<TAnswerForm> self(this);
    TAct* act = nullptr;
    qint32 status = 0;
    bool needsCorrect = false;
    {
        TModelLock lock;
        act = FAct.Get();
        if (!act) return;
        status = act->GetStatus();
        const TOptionQuestionContent* question = FOptionQuestion.Get();
        needsCorrect = question && !question->HasCorrect() && question->score > 0;
    }
    if (status == omx3::AS_ACTIVE) {
        if (needsCorrect) {
            QPointer<TCorrectForm> form = new TCorrectForm(this, act);
            CorrectForm = form.data();
            const int result = form->exec();
            delete form.data();
            // A deadline that passed while this dialog was open was left for it to close.
            if (TFormHost* host = Host()) host->RunQueuedTimeUps();
            if (!self || AnswerForm.data() != this || result != TCorrectForm::OkResult) return;
            TModelLock lock;
            act = FAct.Get();
            // Ended meanwhile (its deadline, the lesson's end): nothing left to end.
            if (!act || act->GetStatus() != omx3::AS_ACTIVE) return;
        }
        if (DmMain) DmMain->EndAct(act);
    } else if (status == omx3::AS_CLOSED) {
        bool wasOpen = false;
        {
            TModelLock lock;
            wasOpen = act->extendReply;
            act->extendReply = !wasOpen;
        }
        if (DmServer) {
            if (wasOpen)
                DmServer->PushCloseActExtendReply(act);
            else
                DmServer->PushActExtendReply(act);
        }
        PushTState();
    }
    bool extend = false;
    {
        TModelLock lock;
        if (const TAct* current = FAct.Get()) extend = current->extendReply;
    }
    CloseBtn->setText(extend ? QStringLiteral("停止延迟提交") : QStringLiteral("开启延迟提交"));
    CloseBtn->setEnabled(true);
    WinStatChanged();
}

void TAnswerForm::RemainTimeTimerTimer() {
    qint32 remain = 0;
    {
        TModelLock lock;
        const TAct* act = FAct.Get();
        if (!act) return;
        remain = act->GetRemainSeconds();
    }
    RemainTimeLabel->setText(QStringLiteral("限时: %1 秒").arg(remain));
    if (remain < 1) RemainTimeTimer->stop();
}

void TAnswerForm::ExitBtnClick() {
    close();
}

void TAnswerForm::MarkBtnClick(QObject* sender) {
    const QPointer<TAnswerForm> self(this);
    if (sender && !Confirm(QStringLiteral("打分开启后系统将结束答题。\n现在开始打分？"))) return;
    if (!self || AnswerForm.data() != this) return;
    TAct* act = nullptr;
    TReplyQuestionContent* question = nullptr;
    qint32 groupMode = 0;
    qint32 score = 0;
    std::vector<TModelRef<TAnswer>> answers;
    {
        TModelLock lock;
        act = FAct.Get();
        if (!act) return;
        groupMode = act->groupMode;
        question = FReplyQuestion.Get();
        if (question) {
            score = question->score;
            if (groupMode != 1 && question->studentAnswers)
                for (const auto& [number, answer] : *question->studentAnswers)
                    answers.emplace_back(answer.get());
        }
    }
    if (!question) return;
    const bool byGroups = groupMode == 1;
    if (byGroups) {
        MarkBtn->setEnabled(false);
        TeacherMarkBtn->setEnabled(false);
    } else {
        if (answers.size() < 2) {
            ShowError(QStringLiteral("答题人数少于2人，不能相互评分。"));
            return;
        }
        MarkBtn->setEnabled(false);
        TModelLock lock;
        act->marking = true;
    }
    WinStatChanged();

    // The marking dialog opens the marking before any device hears of it: a device that marks
    // at once must find it open.
    QPointer<TMarkForm> marking =
        CreateInSlot<TMarkForm>(MarkForm, this, static_cast<TQuestionContent*>(question));
    if (byGroups) {
        if (DmServer) DmServer->PushGroupMark(question, score);
    } else {
        TModelRef<TReplyQuestionContent> ref;
        {
            TModelLock lock;
            ref = FReplyQuestion;
        }
        TRandom* random = PeerMarkRandom ? PeerMarkRandom : &ProcessRandom();
        FMarkWorkers.emplace_back(QStringLiteral("peer marks"))
            .Start([ref, answers = std::move(answers), random]() mutable {
                DispatchPeerMarks(ref, std::move(answers), random);
            });
    }
    hide();
    marking->exec();
    delete marking.data();
    // The lesson's end closes the marking dialog too: then the wall is on its way out.
    if (!self || AnswerForm.data() != this) return;
    {
        TModelLock lock;
        act = FAct.Get();
    }
    if (act && DmMain) DmMain->EndAct(act);
    MarkForm = nullptr;
    show();
}

void TAnswerForm::DispatchPeerMarks(TModelRef<TReplyQuestionContent> question,
                                    std::vector<TModelRef<TAnswer>> answers, TRandom* random) {
    const int n = int(answers.size());
    if (n < 2) return;
    TRandom& source = random ? *random : ProcessRandom();
    // Drawn for this marking alone; a uniform draw below n - 2 leaves the offset unbiased.
    const int offset = PeerMarkOffset(n, quint64(n > 2 ? source.Between(0, n - 3) : 0));
    // Who marks whom, as references: the lesson may end between two pushes.
    std::vector<std::pair<TModelRef<TStudent>, TModelRef<TStudent>>> pairs;
    {
        TModelLock lock;
        if (!question.Get()) return;
        std::vector<TAnswer*> current;
        for (const TModelRef<TAnswer>& answer : answers)
            current.push_back(answer.Get());
        // Pending before any device hears of it, so a mark that comes back at once is always
        // its marker's to give.
        for (const TPeerMarkPair& pair : WritePendingPeerMarks(current, offset))
            pairs.emplace_back(TModelRef<TStudent>(pair.marker), TModelRef<TStudent>(pair.target));
    }
    for (const auto& [marker, target] : pairs) {
        TModelLock lock;
        TReplyQuestionContent* content = question.Get();
        TStudent* by = marker.Get();
        TStudent* whom = target.Get();
        if (!content || !by || !whom || !DmServer) return;
        // Queued for the marker's connection only; nothing here waits for the network.
        DmServer->PushAnswerMark({whom}, content, by);
    }
}

void TAnswerForm::TeacherMarkBtnClick(QObject* sender) {
    {
        TModelLock lock;
        if (!FReplyQuestion.Get() || !FAct.Get()) return;
    }
    const QPointer<TAnswerForm> self(this);
    if (sender &&
        !Confirm(QStringLiteral("开启教师打分将停止答题，并在打分完成时关闭问题。\n现在开始打分？")))
        return;
    if (!self || AnswerForm.data() != this) return;
    BuildAllTiles();
    if (!FTeacherScoring) {
        FTeacherScoring = true;
        TeacherMarkBtn->setText(QStringLiteral("确定"));
        MarkBtn->setEnabled(false);
        for (TAnswerFrame* tile : FTiles)
            tile->SetScoreVisible(true);
    } else {
        TeacherMarkBtn->setText(QStringLiteral("教师打分"));
        TeacherMarkBtn->setEnabled(false);
        CloseBtn->setEnabled(false);
        for (TAnswerFrame* tile : FTiles)
            tile->CommitScore();
        TAct* act = nullptr;
        {
            TModelLock lock;
            act = FAct.Get();
        }
        if (act && DmMain) DmMain->EndAct(act);
    }
    PushTState();
}

void TAnswerForm::ShowBtnClick() {
    std::vector<TAnswer*> answers;
    TAnswerFrame* last = nullptr;
    {
        TModelLock lock;
        if (!FReplyQuestion.Get() || !FAct.Get()) return;
        for (TAnswerFrame* tile : FTiles) {
            if (!tile->Selected()) continue;
            if (TAnswer* answer = AnswerOf(tile)) {
                answers.push_back(answer);
                last = tile;
            }
        }
    }
    if (answers.size() == 1) {
        TileDblClick(last);
    } else if (answers.size() > 1) {
        OpenDetail(std::move(answers), 0, false);
    }
}

bool TAnswerForm::OpenDetail(std::vector<TAnswer*> answers, int start, bool wholeWall) {
    TAct* act = nullptr;
    TReplyQuestionContent* question = nullptr;
    qint32 replyType = 0;
    {
        TModelLock lock;
        act = FAct.Get();
        question = FReplyQuestion.Get();
        if (!act || !question) return false;
        replyType = question->replyType;
    }
    QWidget* view = nullptr;
    try {
        view = wholeWall ? CreateAnswerDetail(act, question, std::move(answers), start)
                         : CreateAnswerDetail(replyType, std::move(answers));
    } catch (const std::exception& e) {
        // Shown over the wall, which stays: the teacher still has the answers in front of him.
        qCWarning(lcAnswerWall) << "answer view not opened:" << e.what();
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    if (!view) return false;
    hide();
    view->show();
    return true;
}

void TAnswerForm::ChartBtnClick() {
    TAct* act = nullptr;
    TOptionQuestionContent* question = nullptr;
    {
        TModelLock lock;
        act = FAct.Get();
        question = FOptionQuestion.Get();
    }
    if (!question) return;
    TOptionChartForm* chart = nullptr;
    try {
        chart = new TOptionChartForm(nullptr, act, question);
    } catch (const std::exception& e) {
        qCWarning(lcAnswerWall) << "option chart not opened:" << e.what();
        ShowError(QStringLiteral("答题统计无法显示。"));
        return;
    }
    hide();
    chart->show();
}
