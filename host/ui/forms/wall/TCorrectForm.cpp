#include "TCorrectForm.h"

#include "BaseFormGeometry.h"
#include "ControlLooks.h"
#include "Fonts.h"
#include "Named.h"
#include "TAct.h"
#include "TBaseForm.h"
#include "TOptionQuestionContent.h"
#include "TZkDisplay.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int FormWidth = 392;
constexpr int DesignHeight = 119;
constexpr int BoxesPerRow = 6;

} // namespace

int CorrectFormHeight(int optionCount) {
    return (optionCount * 24 + 120) / 6 + 120;
}

QPoint CorrectFormPlace(const TDisplayMonitor& monitor, QSize size) {
    const TRect& work = monitor.WorkRect;
    const int s = monitor.Scale;
    return {work.Left + (work.Width() - size.width() * s / 100) / 2,
            work.Top + (work.Height() - size.height() * s / 100) / 2};
}

TCorrectForm::TCorrectForm(QObject* owner, TAct* act)
    : QDialog(qobject_cast<QWidget*>(owner), Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    Named(this, "CorrectForm");
    setWindowTitle(QStringLiteral("设置正确答案"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(TBaseForm::HostStyleSheet());
    // An owner that is no window (the application) still takes the dialog with it.
    if (owner && !parent()) connect(owner, &QObject::destroyed, this, [this] { delete this; });

    qint32 count = 0;
    {
        TModelLock lock;
        FAct = TModelRef<TAct>(act);
        TOptionQuestionContent* question = act && act->content ? act->content->AsChoice() : nullptr;
        FOptionQuestion = TModelRef<TOptionQuestionContent>(question);
        if (question) {
            count = std::max(question->optionNum, 0);
            FMult = question->isMult;
        }
    }

    const int height = CorrectFormHeight(count);
    setFixedSize(FormWidth, height);
    // The buttons keep their distance from the bottom edge as the rows of boxes grow.
    const int buttonsDown = height - DesignHeight;
    OkBtn = DialogButton(this, "OkBtn", QStringLiteral("确    定"), QRect(92, 71 + buttonsDown, 100, 32));
    OkBtn->setEnabled(false);
    CancelBtn = DialogButton(this, "CancelBtn", QStringLiteral("取    消"),
                             QRect(207, 71 + buttonsDown, 100, 32), TButtonStyle::Second);
    Label1 = Named(new QLabel(QStringLiteral("请为题目设置正确答案"), this), "Label1");
    Label1->setFont(PixelFont(16, QStringLiteral("微软雅黑")));
    SetFontColor(Label1, Qt::red);
    Label1->setWordWrap(false);
    Label1->move(116, 12);
    Label1->adjustSize();

    // The boxes are the dialog's children; the vector only orders them.
    FOptionBoxes.reserve(std::size_t(count));
    for (qint32 i = 0; i < count; ++i) {
        const QString letter(QChar(char16_t(u'A' + i)));
        auto* box = Named(new QCheckBox(letter, this), QStringLiteral("OptionCbox") + letter);
        box->move(8 + 64 * (i % BoxesPerRow), 40 + 24 * (i / BoxesPerRow));
        connect(box, &QCheckBox::toggled, this, [this, box] { OptionACboxChange(box); });
        FOptionBoxes.push_back(box);
    }
    connect(OkBtn, &QPushButton::clicked, this, &TCorrectForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(CancelResult); });

    const TDisplayMonitor& monitor = *GetPrimaryMonitor();
    move(PhysicalToLogical(CorrectFormPlace(monitor, size()), monitor));
}

TCorrectForm::~TCorrectForm() {
    FormClose();
}

void TCorrectForm::OptionACboxChange(QCheckBox* sender) {
    // The boxes unchecked here come back through this handler, unchecked: only the OK state
    // is evaluated for them.
    if (!FMult && sender->isChecked())
        for (QCheckBox* box : FOptionBoxes)
            box->setChecked(box == sender);
    bool any = false;
    for (const QCheckBox* box : FOptionBoxes)
        any = any || box->isChecked();
    OkBtn->setEnabled(any);
}

void TCorrectForm::OkBtnClick() {
    QString flags;
    for (const QCheckBox* box : FOptionBoxes)
        flags += box->isChecked() ? u'1' : u'0';
    {
        TModelLock lock;
        // A question freed meanwhile (the lesson ended) takes nothing.
        if (TOptionQuestionContent* question = FOptionQuestion.Get()) question->corrects = flags;
    }
    FOkPressed = true;
    done(OkResult);
}

bool TCorrectForm::FormCloseQuery(int result) const {
    // Without boxes OK can never be pressed: such a dialog must close any way.
    return CancelBtn->isEnabled() || result == OkResult || FOptionBoxes.empty();
}

void TCorrectForm::FormClose() {
    if (CorrectForm.data() == this) CorrectForm = nullptr;
}

void TCorrectForm::CloseForLessonEnd() {
    FLessonEnded = true;
    done(CancelResult);
}

void TCorrectForm::reject() {
    // Escape, the close box and a close event all come here; Escape sends no close event.
    done(CancelResult);
}

void TCorrectForm::done(int result) {
    // Only OkBtnClick stores the flags, so only it may answer OK.
    if (result == OkResult && !FOkPressed) result = CancelResult;
    if (!FLessonEnded && !FormCloseQuery(result)) return;
    FormClose();
    QDialog::done(result);
}
