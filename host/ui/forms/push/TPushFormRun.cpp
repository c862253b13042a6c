// The push dialog's run button: the check before a push or an end, and the push of the new
// content (its file taken into the lesson folder, a picture with its thumbnail, then the
// activity's record handed to the controller) or the end of the shown activity.
#include "TPushForm.h"

#include "Communal.pb.h"
#include "ContentFiles.h"
#include "ModelLock.h"
#include "Prompt.h"
#include "TAct.h"
#include "TContentFrame.h"
#include "TDmMain.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TStudent.h"
#include "TWaitTab.h"
#include "forms/wall/TCorrectForm.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Stays the title of an edited text and of a file whose stem is tmp.
const QString kDefaultTitle = QStringLiteral("课堂互动");
const QString kOldClients = QStringLiteral("系统发现有不支持超过6个选项的客户端接入，请升级客户端后再试。");

// The media kind of a new content by its lower-cased extension; an edited text is a web text.
qint32 MediaKindOf(const QString& ext, bool hasFile) {
    if (!hasFile) return omx3::MT_H5;
    if (ext == u".txt") return omx3::MT_TEXT;
    if (ext == u".jpg" || ext == u".png" || ext == u".jpeg") return omx3::MT_IMAGE;
    static const QStringList docs = {
        QStringLiteral(".doc"), QStringLiteral(".docx"), QStringLiteral(".xls"), QStringLiteral(".xlsx"),
        QStringLiteral(".ppt"), QStringLiteral(".pptx"), QStringLiteral(".pdf")};
    if (docs.contains(ext)) return omx3::MT_DOC;
    if (ext == u".html" || ext == u".htm" || ext == u".h5") return omx3::MT_H5;
    // An unknown extension is not refused; the file is pushed with this kind.
    return omx3::MT_0;
}

} // namespace

// The questionnaire tab stands for two kinds, told apart by its check box; TabOfKind maps both
// back to that tab.
TActKind TPushForm::KindOfTab() const {
    QWidget* active = WaitTab->ActiveTab();
    if (active == ReplyItem) return TActKind::OpenQuestion;
    if (active == NoneItem) return TActKind::Material;
    if (active == OptionSingleItem) return TActKind::SingleChoice;
    if (active == OptionMultiItem) return TActKind::MultipleChoice;
    if (active == QsnSingleItem)
        return QsnMultiCbox->isChecked() ? TActKind::MultipleQuestionnaire : TActKind::Questionnaire;
    return TActKind::Material; // no active tab
}

QWidget* TPushForm::TabOfKind(TActKind kind) const {
    switch (kind) {
    case TActKind::Material:
        return NoneItem;
    case TActKind::SingleChoice:
        return OptionSingleItem;
    case TActKind::MultipleChoice:
        return OptionMultiItem;
    case TActKind::Questionnaire:
    case TActKind::MultipleQuestionnaire:
        return QsnSingleItem;
    case TActKind::OpenQuestion:
        return ReplyItem;
    }
    return NoneItem;
}

// The check may run a dialog with its own event loop, in which this form can be deleted. Hence
// RunAct is called only while the guarded pointer still holds.
void TPushForm::RunBtnClick() {
    const QPointer<TPushForm> alive(this);
    if (CheckBeforeRun(NoCorrectFlags, true) != TRunCheck::Ok) return;
    if (alive) RunAct(NoCorrectFlags);
}

// Has to run before every push, because it stores the tab's kind that TakeTabSettings later goes
// by. A shown activity is checked for its correct answer, the new content for its option count; a
// new scored question without an answer therefore passes here and is asked for it when it is
// ended.
TRunCheck TPushForm::CheckBeforeRun(const QString& correctFlags, bool interactive) {
    PushSettings.LastActKind = KindOfTab();
    if (TAct* act = ShownAct()) {
        bool lacking = false;
        {
            TModelLock lock;
            TOptionQuestionContent* q = act->content ? act->content->AsChoice() : nullptr;
            // A question without a score needs no correct answer and can be ended at once.
            if (q && q->score > 0) {
                // Kept as given, whatever their length, as the push stores them.
                if (!q->HasCorrect()) q->corrects = correctFlags;
                // Asked again after the flags were stored, since they may mark nothing.
                lacking = !q->HasCorrect();
            }
        }
        if (!lacking) return TRunCheck::Ok;
        if (!interactive) return TRunCheck::LacksCorrect;
        const QPointer<TPushForm> alive(this);
        QPointer<TCorrectForm> dialog = new TCorrectForm(this, act);
        CorrectForm = dialog.data();
        // The lock is released by now, so the model is not blocked while the teacher decides. The
        // result goes into a local and is used only once the form is known to have survived.
        const int result = dialog->exec();
        // Closed meanwhile (the handheld, the lesson's end): nothing more is touched.
        if (!alive) return TRunCheck::LacksCorrect;
        return result == TCorrectForm::OkResult ? TRunCheck::Ok : TRunCheck::LacksCorrect;
    }
    const TActKind kind = PushSettings.LastActKind;
    // Questionnaires count as choices here, because their options are shown on the devices too.
    const bool choice = kind != TActKind::Material && kind != TActKind::OpenQuestion;
    // Six options pass without a look at the students; seven are the first to need it.
    if (choice && OptionNumBox->value() > 6) {
        bool old = false;
        {
            TModelLock lock;
            old = HasSignedInStudentBelowVersion(1);
        }
        if (old) {
            if (interactive) ShowErrorBox(this, kOldClients);
            return TRunCheck::OldClients;
        }
    }
    return TRunCheck::Ok;
}

// RunAct disables the button before anything can fail, so a refusal has to enable it again for
// another try.
void TPushForm::RunFailed(const QString& message) {
    ShowErrorBox(this, message);
    RunBtn->setEnabled(true);
}

// Expects CheckBeforeRun to have just returned Ok. The button goes off first, so that a second
// click cannot push twice. A shown activity is ended; otherwise NewContentSpec supplies file and
// title, TakeTabSettings adds the tab's settings, and the finished record is moved to the
// controller.
void TPushForm::RunAct(const QString& correctFlags) {
    RunBtn->setEnabled(false);
    if (TAct* act = ShownAct()) {
        bool lacking = false;
        {
            TModelLock lock;
            if (const TOptionQuestionContent* q = act->content ? act->content->AsChoice() : nullptr)
                lacking = q->score > 0 && !q->HasCorrect();
        }
        // The answer was tested once more under the lock, which is released before the controller
        // is called.
        if (!lacking && DmMain) DmMain->EndAct(act);
        return;
    }
    std::optional<TActSpec> spec = NewContentSpec();
    if (!spec || !DmMain) return;
    if (TakeTabSettings(*spec, correctFlags)) DmMain->CreateAct(std::move(*spec));
}

std::optional<TActSpec> TPushForm::NewContentSpec() {
    QString folder;
    // The lock lives inside the try block, so an exception releases it before the message box
    // opens.
    try {
        TModelLock lock;
        if (!CurrentLesson) return std::nullopt; // no course: nothing is pushed
        folder = CurrentLesson->GetWorkDir();
    } catch (const std::exception& e) {
        RunFailed(QStringLiteral("无法创建课堂文件夹：%1").arg(QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    // Starts out as a material; TakeTabSettings changes the content type when a question tab is
    // active.
    TActSpec spec{.contentType = omx3::DATA, .name = kDefaultTitle, .text = ContentFrame->GetText()};
    const QString& source = PushSettings.PendingContent;
    const bool hasFile = !source.isEmpty();
    const QString ext = hasFile ? LowerExtOf(source) : QString();
    if (hasFile) {
        // The copy comes before the rest, so a file that cannot be taken ends the push with a
        // message and no record. The record names the file as the copy reports it, not by its
        // source path.
        const TContentFileCopy copy = CopyContentFile(folder, source);
        if (copy.failure != TCopyFailure::None) {
            RunFailed(copy.failure == TCopyFailure::Picture
                          ? QStringLiteral("图片无法读取，未能下发：%1").arg(source)
                          : QStringLiteral("文件复制失败，未能下发：%1").arg(source));
            return std::nullopt;
        }
        spec.file = copy.fileName;
        // The name as chosen, its case kept; the screen copy keeps the default title.
        const QString name = QFileInfo(source).fileName();
        // Cuts as many characters as the extension has: for "Plan.PDF" with ".pdf" that is 8 - 4,
        // leaving "Plan". An empty extension keeps the whole name.
        const QString stem = name.left(name.size() - ext.size());
        if (stem != u"tmp") spec.name = stem;
    }
    spec.mimeType = MediaKindOf(ext, hasFile);
    return spec;
}

// Goes by the kind that CheckBeforeRun stored, not by a fresh look at the tab. What it writes to
// PushSettings is both this push's value and the next dialog's preset.
bool TPushForm::TakeTabSettings(TActSpec& spec, const QString& correctFlags) {
    TPushSettings& last = PushSettings;
    // A material leaves the remembered question settings as they were.
    if (last.LastActKind == TActKind::Material) return true;
    QWidget* active = WaitTab->ActiveTab();
    // The stored kind and the active tab disagree, so nothing is pushed.
    if (last.LastActKind == TActKind::OpenQuestion && active != ReplyItem) return false;
    {
        TModelLock lock;
        last.LastGroupMode = CurrentLesson && CurrentLesson->Grouped() && GroupSwitch->isChecked();
    }
    last.LastScore = ScoreBox->value();
    // 0 stands for no limit, here and for the prior count below.
    last.LastLimitSeconds = LimitTimeCBox->isChecked() ? LimitTimeSBox->value() : 0;
    spec.groupMode = qint32(last.LastGroupMode);
    spec.limitTime = last.LastLimitSeconds;
    if (last.LastActKind == TActKind::OpenQuestion) {
        // Picture is tested first, then text; with neither button checked the format is the mixed
        // one.
        last.LastReplyFormat = ReplyTypeRbtn2->isChecked()   ? omx3::MT_IMAGE
                               : ReplyTypeRbtn1->isChecked() ? omx3::MT_TEXT
                                                             : omx3::MT_H5;
        spec.contentType = omx3::REPLY_QUESTION;
        spec.score = last.LastScore;
        spec.replyType = last.LastReplyFormat;
        return true;
    }
    last.LastMultiple = active == OptionMultiItem || (active == QsnSingleItem && QsnMultiCbox->isChecked());
    // A reference, so the assignment below changes only the count of the matching kind: a multiple
    // choice with 6 options leaves the single-choice preset at, say, 4.
    qint32& count = last.LastMultiple ? last.LastMultiOptionCount : last.LastSingleOptionCount;
    count = OptionNumBox->value();
    last.LastPriorCount = PriorLimitCBox->isChecked() ? PriorNumBar->value() : 0;
    spec.contentType = omx3::OPTION_QUESTION;
    // A questionnaire is pushed with score 0, which is what later lets it end without a correct
    // answer. The box's value is still remembered in LastScore.
    spec.score = active == OptionSingleItem || active == OptionMultiItem ? last.LastScore : 0;
    spec.optionCount = count;
    spec.multiple = last.LastMultiple;
    spec.correctFlags = correctFlags;
    spec.limitPrior = last.LastPriorCount;
    return true;
}
