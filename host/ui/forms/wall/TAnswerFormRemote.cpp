// The wall as the teacher's handheld sees and drives it: its part of the window state, the
// admission of an operation (answered at once) and the operation itself (100 ms later, on
// whatever wall is open then).
#include "TAnswerForm.h"

#include "TAct.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TTeam.h"
#include "Typedef.h"

#include "Communal.pb.h"
#include "TLessonBiz.pb.h"

#include <QComboBox>
#include <QPushButton>

void TAnswerForm::FillWinStat(omx3::StudentAnswerPb& out) const {
    TModelLock lock;
    const TAct* act = FAct.Get();
    if (!act) return;
    out.set_sorttype(OrderCbox->currentIndex());
    out.set_plmode(FTileView ? 1 : 0);
    out.set_studentmark(!MarkBtn->isEnabled() ? 0 : act->groupMode > 0 ? 1 : 2);
    out.set_teachermark(!TeacherMarkBtn->isEnabled() ? 0 : FTeacherScoring ? 2 : 1);
    out.set_endbtn(act->GetStatus() == omx3::AS_ACTIVE ? 1 : act->extendReply ? 3 : 2);
    out.set_answershow(0);
    for (int i = 0; i < OrderCbox->count(); ++i)
        out.add_sortdata(OrderCbox->itemText(i).toStdString());
    const TReplyQuestionContent* question = FReplyQuestion.Get();
    if (TeacherMarkBtn->isEnabled() && question && act->lesson && act->lesson->teams)
        for (const auto& [number, team] : *act->lesson->teams)
            if (question->GetTeamAnswer(number)) out.add_groupnums(number);
    out.set_maxscore(question ? question->score : 0);
}

int TAnswerForm::DoWinOpt(int fun, int, const omx3::ActOptPb& actOpt) {
    {
        TModelLock lock;
        if (!FAct.Get()) return 0;
    }
    switch (fun) {
    case 1:
    case 2:
        return 0;
    case 4: {
        TModelLock lock;
        const TAct* act = FAct.Get();
        TOptionQuestionContent* question = FOptionQuestion.Get();
        if (!act || !question || act->GetStatus() != omx3::AS_ACTIVE || question->HasCorrect()) return 0;
        // Kept as given, as the push dialog keeps them; twelve zeros, one per option at most,
        // when the handheld sent none.
        question->corrects = actOpt.has_corrects() ? FromUtf8(actOpt.corrects()) : NoCorrectFlags;
        return question->HasCorrect() ? 0 : -6;
    }
    case 8:
        return TeacherMarkBtn->isEnabled() ? 0 : -1;
    case 9: {
        if (!MarkBtn->isEnabled()) return -1;
        TModelLock lock;
        const TAct* act = FAct.Get();
        if (!act) return -1;
        if (act->groupMode > 0) return 0;
        const TReplyQuestionContent* question = FReplyQuestion.Get();
        if (!question || !question->studentAnswers || question->studentAnswers->size() < 2) return -1;
        return 0;
    }
    default:
        return -1;
    }
}

bool TAnswerForm::DoViewOpt(int fun, int opt) {
    switch (fun) {
    case 1:
        // An index the trimmed box does not hold is ignored: the report keeps the real one.
        if (opt >= 0 && opt < OrderCbox->count()) OrderCbox->setCurrentIndex(opt);
        return true;
    case 2:
        // The icons' own path, so the pictures and the layout follow the flag.
        if (opt == 1)
            TileImgClick();
        else
            StretchImgClick();
        return true;
    case 4:
        CloseBtnClick(nullptr);
        return true;
    case 8:
        TeacherMarkBtnClick(nullptr);
        return true;
    case 9:
        MarkBtnClick(nullptr);
        return true;
    default:
        return false;
    }
}

bool TAnswerForm::ChoiceFacts(qint32& isMult, qint32& optionCnt) const {
    TModelLock lock;
    const TOptionQuestionContent* question = FOptionQuestion.Get();
    if (!question) return false;
    isMult = question->isMult ? 1 : 0;
    optionCnt = question->optionNum;
    return true;
}
