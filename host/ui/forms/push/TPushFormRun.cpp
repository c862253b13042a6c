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

// One character per option: '1' stays, anything else is '0'; cut or padded to the count.
QString NormalisedFlags(const QString& flags, int optionCount) {
    QString result(optionCount, u'0');
    for (int i = 0; i < optionCount && i < flags.size(); ++i)
        if (flags.at(i) == u'1') result[i] = u'1';
    return result;
}

} // namespace

qint32 TPushForm::KindOfTab() const {
    QWidget* active = WaitTab->ActiveTab();
    if (active == ReplyItem) return 5;
    if (active == NoneItem) return 0;
    if (active == OptionSingleItem) return 1;
    if (active == OptionMultiItem) return 2;
    if (active == QsnSingleItem) return QsnMultiCbox->isChecked() ? 4 : 3;
    return 0; // no active tab: a material
}

void TPushForm::RunBtnClick() {
    const QPointer<TPushForm> alive(this);
    if (CheckBeforeRun(NoCorrectFlags, true) != 0) return;
    if (alive) RunAct(NoCorrectFlags);
}

qint32 TPushForm::CheckBeforeRun(const QString& correctFlags, bool interactive) {
    LastActKind = KindOfTab();
    if (TAct* act = ShownAct()) {
        bool lacking = false;
        {
            TModelLock lock;
            if (auto* q = dynamic_cast<TOptionQuestionContent*>(act->content.get()); q && q->score > 0) {
                if (!q->HasCorrect()) q->corrects = NormalisedFlags(correctFlags, q->optionNum);
                lacking = !q->HasCorrect();
            }
        }
        if (!lacking) return 0;
        if (!interactive) return -6;
        const QPointer<TPushForm> alive(this);
        QPointer<TCorrectForm> dialog = new TCorrectForm(this, act);
        CorrectForm = dialog.data();
        const int result = dialog->exec();
        // Closed meanwhile (the handheld, the lesson's end): nothing more is touched.
        if (!alive) return -6;
        return result == TCorrectForm::OkResult ? 0 : -6;
    }
    if (LastActKind >= 1 && LastActKind <= 4 && OptionNumBox->value() > 6) {
        bool old = false;
        {
            TModelLock lock;
            old = HasSignedInStudentBelowVersion(1);
        }
        if (old) {
            if (interactive) ShowErrorBox(this, kOldClients);
            return -8;
        }
    }
    return 0;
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
            if (const auto* q = dynamic_cast<const TOptionQuestionContent*>(act->content.get()))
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
    const bool hasFile = !PendingContent.isEmpty();
    if (hasFile) {
        ext = LowerExtOf(PendingContent);
        target = QStringLiteral("%1/%2%3").arg(folder, NewGuidString(), ext);
        QFile::remove(target);
        if (!QFile::copy(PendingContent, target)) {
            RunFailed(QStringLiteral("文件复制失败，未能下发：%1").arg(PendingContent));
            return;
        }
        // The name as chosen, its case kept; the screen copy keeps the default title.
        const QString name = QFileInfo(PendingContent).fileName();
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
                picture = MakeImageThumbnail(PendingContent);
            } catch (const std::exception&) {
                QFile::remove(target);
                RunFailed(QStringLiteral("图片无法读取，未能下发：%1").arg(PendingContent));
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
    if (LastActKind == 0) {
        DmMain->PushFile(title, mediaKind, text, fileName);
    } else if (LastActKind == 5) {
        if (WaitTab->ActiveTab() != ReplyItem) return;
        LastGroupMode = grouped;
        LastScore = ScoreBox->value();
        LastLimitSeconds = limit;
        LastReplyFormat = ReplyTypeRbtn2->isChecked()   ? omx3::MT_IMAGE
                          : ReplyTypeRbtn1->isChecked() ? omx3::MT_TEXT
                                                        : omx3::MT_H5;
        DmMain->PushReplyQuestion(qint32(LastGroupMode), title, mediaKind, text, fileName, LastReplyFormat,
                                  LastScore, nullptr, LastLimitSeconds);
    } else {
        QWidget* active = WaitTab->ActiveTab();
        LastGroupMode = grouped;
        LastScore = ScoreBox->value();
        LastMultiple = active == OptionMultiItem || (active == QsnSingleItem && QsnMultiCbox->isChecked());
        (LastMultiple ? LastMultiOptionCount : LastSingleOptionCount) = OptionNumBox->value();
        LastLimitSeconds = limit;
        LastPriorCount = PriorLimitCBox->isChecked() ? PriorNumBar->value() : 0;
        const qint32 count = LastMultiple ? LastMultiOptionCount : LastSingleOptionCount;
        const qint32 score = active == OptionSingleItem || active == OptionMultiItem ? LastScore : 0;
        DmMain->PushOptionQuestion(qint32(LastGroupMode), title, mediaKind, text, fileName, count,
                                   LastMultiple,
                                   correctFlags.isEmpty() ? QString() : NormalisedFlags(correctFlags, count),
                                   score, nullptr, LastPriorCount, LastLimitSeconds);
    }
}
