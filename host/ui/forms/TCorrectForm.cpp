/*
 * Edits a choice question's correct options through a string of 0 and 1 flags. The constructor
 * copies the option count and flags under the model lock and builds the check boxes from them; OK
 * looks the question up again and writes the ticks back. No question pointer is kept between the
 * two, since the lesson can end while the dialog is open.
 */
#include "TCorrectForm.h"

#include "ModelLock.h"
#include "TAct.h"
#include "TFrameRect.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

TBaseDesign CorrectDesign() {
    TBaseDesign design;
    design.Name = QStringLiteral("CorrectForm");
    design.Caption = QStringLiteral("设置正确答案");
    design.ClientSize = {480, 240};
    design.Minimise = false;
    design.Maximise = false;
    design.Sizeable = false;
    return design;
}

// The choice question of the current lesson's activity; model lock held.
TOptionQuestionContent* Question(qint32 actNumber, quint64 generation) {
    // The generation goes first: another lesson may have an activity with the same number, and its
    // question must not be taken for this one.
    if (generation != ModelGeneration() || !CurrentLesson) return nullptr;
    // The first activity with the number decides; content that is not a choice question gives
    // null.
    for (const auto& act : CurrentLesson->acts)
        if (act && act->seq == actNumber) return dynamic_cast<TOptionQuestionContent*>(act->content.get());
    return nullptr;
}

} // namespace

TCorrectForm::TCorrectForm(QObject* owner, qint32 actNumber)
    : TBaseForm(CorrectDesign(), owner), FActNumber(actNumber), FGeneration(ModelGeneration()) {
    qint32 count = 0;
    QString flags;
    {
        TModelLock lock;
        if (const TOptionQuestionContent* question = Question(FActNumber, FGeneration)) {
            count = question->optionNum;
            flags = question->corrects;
        }
    }
    auto* layout = new QVBoxLayout(ClientRect);
    auto* options = new QHBoxLayout();
    for (qint32 i = 0; i < count; ++i) {
        // Letters repeat after Z: i = 26 gives A again, while the object names count on from 1.
        auto* check = new QCheckBox(QString(QChar(u'A' + i % 26)), ClientRect);
        check->setObjectName(QStringLiteral("OptionCheck%1").arg(i + 1));
        // Flags shorter than the option count leave the rest unticked: "01" with four options
        // ticks only B.
        check->setChecked(flags.size() > i && flags.at(i) == u'1');
        options->addWidget(check);
        OptionChecks.push_back(check);
    }
    layout->addLayout(options);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    CancelBtn = new QPushButton(QStringLiteral("取消"), ClientRect);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    SetStyleLookup(CancelBtn, "buttonstyle2");
    OkBtn = new QPushButton(QStringLiteral("确定"), ClientRect);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    buttons->addWidget(CancelBtn);
    buttons->addWidget(OkBtn);
    layout->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &TCorrectForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    PlaceBesideButtonBar();
}

QString TCorrectForm::TickedFlags() const {
    QString flags;
    for (const QCheckBox* check : OptionChecks)
        flags += check->isChecked() ? u'1' : u'0';
    return flags;
}

void TCorrectForm::OkBtnClick() {
    {
        TModelLock lock;
        // A lesson that ended while the dialog was open keeps nothing of it.
        if (TOptionQuestionContent* question = Question(FActNumber, FGeneration))
            question->corrects = TickedFlags();
    }
    // Must be set before accept(), which ends in done(): with CancelBtn disabled, done() would
    // otherwise refuse to close. OK closes the dialog even when no question was found.
    FClosedByOk = true;
    accept();
}

void TCorrectForm::done(int result) {
    // Escape, the close button and a window-manager close all end up here.
    if (!CancelBtn->isEnabled() && !FClosedByOk) return;
    TBaseForm::done(result);
}
