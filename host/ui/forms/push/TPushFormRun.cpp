// The push dialog's run button: the check before a push or an end, and the push of the new
// content (its file copied into the lesson folder under a new name, a picture with its
// thumbnail) or the end of the shown activity.
#include "TPushForm.h"

#include "Communal.pb.h"
#include "ModelLock.h"
#include "Prompt.h"
#include "TAct.h"
#include "TContentFrame.h"
#include "TDmMain.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TStudent.h"
#include "TWaitTab.h"
#include "Thumbnails.h"
#include "Utils.h"
#include "forms/wall/TCorrectForm.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>

namespace {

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
    return omx3::MT_0;
}

QString LowerExtOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : u'.' + suffix.toLower();
}

} // namespace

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

void TPushForm::RunBtnClick() {
    const QPointer<TPushForm> alive(this);
    if (CheckBeforeRun(NoCorrectFlags, true) != TRunCheck::Ok) return;
    if (alive) RunAct(NoCorrectFlags);
}

TRunCheck TPushForm::CheckBeforeRun(const QString& correctFlags, bool interactive) {
    PushSettings.LastActKind = KindOfTab();
    if (TAct* act = ShownAct()) {
        bool lacking = false;
        {
            TModelLock lock;
            TOptionQuestionContent* q = act->content ? act->content->AsChoice() : nullptr;
            if (q && q->score > 0) {
                // Kept as given, whatever their length, as the push stores them.
                if (!q->HasCorrect()) q->corrects = correctFlags;
                lacking = !q->HasCorrect();
            }
        }
        if (!lacking) return TRunCheck::Ok;
        if (!interactive) return TRunCheck::LacksCorrect;
        const QPointer<TPushForm> alive(this);
        QPointer<TCorrectForm> dialog = new TCorrectForm(this, act);
        CorrectForm = dialog.data();
        const int result = dialog->exec();
        // Closed meanwhile (the handheld, the lesson's end): nothing more is touched.
        if (!alive) return TRunCheck::LacksCorrect;
        return result == TCorrectForm::OkResult ? TRunCheck::Ok : TRunCheck::LacksCorrect;
    }
    const TActKind kind = PushSettings.LastActKind;
    const bool choice = kind != TActKind::Material && kind != TActKind::OpenQuestion;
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

void TPushForm::RunFailed(const QString& message) {
    ShowErrorBox(this, message);
    RunBtn->setEnabled(true);
}

void TPushForm::RunAct(const QString& correctFlags) {
    RunBtn->setEnabled(false);
    if (TAct* act = ShownAct()) {
        bool lacking = false;
        {
            TModelLock lock;
            if (const TOptionQuestionContent* q = act->content ? act->content->AsChoice() : nullptr)
                lacking = q->score > 0 && !q->HasCorrect();
        }
        if (!lacking && DmMain) DmMain->EndAct(act);
        return;
    }

    QString folder;
    try {
        TModelLock lock;
        if (!CurrentLesson) return; // no course: nothing is pushed
        folder = CurrentLesson->GetWorkDir();
    } catch (const std::exception& e) {
        RunFailed(QStringLiteral("无法创建课堂文件夹：%1").arg(QString::fromUtf8(e.what())));
        return;
    }

    QString title = kDefaultTitle;
    QString target, ext;
    const bool hasFile = !PushSettings.PendingContent.isEmpty();
    if (hasFile) {
        ext = LowerExtOf(PushSettings.PendingContent);
        target = QStringLiteral("%1/%2%3").arg(folder, NewGuidString(), ext);
        QFile::remove(target);
        if (!QFile::copy(PushSettings.PendingContent, target)) {
            RunFailed(QStringLiteral("文件复制失败，未能下发：%1").arg(PushSettings.PendingContent));
            return;
        }
        // The name as chosen, its case kept; the screen copy keeps the default title.
        const QString name = QFileInfo(PushSettings.PendingContent).fileName();
        const QString stem = name.left(name.size() - ext.size());
        if (stem != u"tmp") title = stem;
    }
    if (hasFile && IsImageExt(ext)) {
        const QFileInfo copied(target);
        const QString thumbnail =
            QStringLiteral("%1/%2_small.jpg").arg(copied.path(), copied.completeBaseName());
        if (!QFileInfo::exists(thumbnail)) {
            QImage picture;
            try {
                picture = MakeImageThumbnail(PushSettings.PendingContent);
            } catch (const std::exception&) {
                QFile::remove(target);
                RunFailed(QStringLiteral("图片无法读取，未能下发：%1").arg(PushSettings.PendingContent));
                return;
            }
            // The picture just rendered, not a copy of the shared "tmp_small.jpg" that another
            // render may be rewriting. Without it the devices make their own: not fatal.
            QSaveFile file(thumbnail);
            if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "JPG") || !file.commit())
                qWarning("push: no thumbnail %s", qPrintable(thumbnail));
        }
    }

    const qint32 mediaKind = MediaKindOf(ext, hasFile);
    const QString text = ContentFrame->GetText();
    const QString fileName = hasFile ? QFileInfo(target).fileName() : QString();
    bool grouped = false;
    {
        TModelLock lock;
        grouped = CurrentLesson && CurrentLesson->groupMode > 0 && GroupSwitch->isChecked();
    }
    const qint32 limit = LimitTimeCBox->isChecked() ? LimitTimeSBox->value() : 0;
    if (!DmMain) return;
    TPushSettings& last = PushSettings;
    if (last.LastActKind == TActKind::Material) {
        DmMain->PushFile(title, mediaKind, text, fileName);
    } else if (last.LastActKind == TActKind::OpenQuestion) {
        if (WaitTab->ActiveTab() != ReplyItem) return;
        last.LastGroupMode = grouped;
        last.LastScore = ScoreBox->value();
        last.LastLimitSeconds = limit;
        last.LastReplyFormat = ReplyTypeRbtn2->isChecked()   ? omx3::MT_IMAGE
                               : ReplyTypeRbtn1->isChecked() ? omx3::MT_TEXT
                                                             : omx3::MT_H5;
        DmMain->PushReplyQuestion(qint32(last.LastGroupMode), title, mediaKind, text, fileName,
                                  last.LastReplyFormat, last.LastScore, nullptr, last.LastLimitSeconds);
    } else {
        QWidget* active = WaitTab->ActiveTab();
        last.LastGroupMode = grouped;
        last.LastScore = ScoreBox->value();
        last.LastMultiple =
            active == OptionMultiItem || (active == QsnSingleItem && QsnMultiCbox->isChecked());
        (last.LastMultiple ? last.LastMultiOptionCount : last.LastSingleOptionCount) = OptionNumBox->value();
        last.LastLimitSeconds = limit;
        last.LastPriorCount = PriorLimitCBox->isChecked() ? PriorNumBar->value() : 0;
        const qint32 count = last.LastMultiple ? last.LastMultiOptionCount : last.LastSingleOptionCount;
        const qint32 score = active == OptionSingleItem || active == OptionMultiItem ? last.LastScore : 0;
        DmMain->PushOptionQuestion(qint32(last.LastGroupMode), title, mediaKind, text, fileName, count,
                                   last.LastMultiple, correctFlags, score, nullptr, last.LastPriorCount,
                                   last.LastLimitSeconds);
    }
}
