// Where the push dialog's new content comes from: the new-content page with the last push's
// settings, a chosen file, a copy of the screen, an edited text, and the preview.
#include "TPushForm.h"

#include "ContentFiles.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "Named.h"
#include "Prompt.h"
#include "TContentFrame.h"
#include "TEditerForm.h"
#include "TLesson.h"
#include "TWaitTab.h"
#include "Utils.h"
#include "WinStatReport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

constexpr qint64 LargestFile = 10'485'760;
const QString kTooLarge = QStringLiteral("您选择的文件太大，系统不支持大于10M的文件下发！");
const QString kUnreadable = QStringLiteral("无法读取所选文件，请检查文件后重试！");

// The open-file dialog's filters; the patterns in both cases, so a file named in capitals
// is listed too. Qt's dialog opens only a file its filter lists, where a typed name was
// enough before: the pictures a question may carry (".jpeg", ".png") are listed with ".jpg".
QStringList FileFilters() {
    const std::pair<const char*, const char*> filters[] = {
        {"全部", "*.txt *.jpg *.jpeg *.png *.doc *.docx *.xls *.xlsx *.ppt *.pptx *.pdf"},
        {"图文", "*.txt *.jpg *.jpeg *.png"},
        {"Office", "*.doc *.docx *.xls *.xlsx *.ppt *.pptx"},
        {"PDF", "*.pdf"},
    };
    QStringList result;
    for (const auto& [name, patterns] : filters) {
        const QString lower = QString::fromLatin1(patterns);
        result << QStringLiteral("%1 (%2 %3)").arg(QString::fromUtf8(name), lower, lower.toUpper());
    }
    return result;
}

} // namespace

void TPushForm::SetFile(const QString& path) {
    try {
        ContentFrame->SetFile(path);
    } catch (const std::exception& e) {
        ShowErrorBox(this, QStringLiteral("载入文件失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

void TPushForm::ShowNewContent() {
    {
        const QSignalBlocker quiet(ActTree);
        ActTree->clearSelection();
    }
    ListLayout->hide();
    DetailLayout->show();

    bool grouped = false;
    {
        TModelLock lock;
        if (CurrentLesson) grouped = CurrentLesson->Grouped();
    }
    GroupSwitch->setEnabled(grouped);
    GroupSwitch->setChecked(grouped && PushSettings.LastGroupMode);

    const bool vote = VoteOptionCount >= 1;
    ShowLastSettings(vote);

    for (QWidget* tool : std::initializer_list<QWidget*>{ContentFrame->ScreenshotImg, ContentFrame->EditImg,
                                                         Screenshot2Img, Edit2Img, SelectFileImg})
        tool->setVisible(!vote);
    AnswerLayout->hide();

    ScoreBox->setValue(vote ? 0 : PushSettings.LastScore);
    SetSettingsEditable(true);
    GroupSwitch->setEnabled(grouped);
    ContentFrame->show();

    if (SelectedItem) {
        // Back from an activity: a fresh copy of the teacher's screen is the new content.
        RetakeScreenCopy();
        SelectedItem = nullptr;
    }
    // The rows for the new content: no activity decides them any more.
    LayRows();

    if (PushSettings.PendingContent.isEmpty())
        ContentFrame->SetText(PushSettings.PendingText); // the edited text stays the new content
    else
        SetFile(PushSettings.PendingContent);

    RunBtn->setText(QStringLiteral("下    发"));
    RunBtn->show();
    RunBtn->setEnabled(true);
    VoteOptionCount = 0;
    RefreshWinStat();
    PushTState();
}

void TPushForm::ShowLastSettings(bool vote) {
    // The settings take their values after the tab is set: its change presets the option count.
    OptionNumBox->setEnabled(true);
    if (vote) {
        for (QWidget* page : {NoneItem, OptionSingleItem, OptionMultiItem, ReplyItem})
            WaitTab->SetTabVisible(page, false);
        WaitTab->SetTabVisible(QsnSingleItem, true);
        WaitTab->SetActiveTab(QsnSingleItem);
        OptionNumBox->setValue(VoteOptionCount);
        LimitTimeCBox->setChecked(false);
        LimitTimeSBox->setValue(30);
    } else {
        for (QWidget* page : WaitTab->Pages())
            WaitTab->SetTabVisible(page, true);
        const TActKind kind = PushSettings.LastActKind;
        WaitTab->SetActiveTab(TabOfKind(kind));
        QsnMultiCbox->setChecked(kind == TActKind::MultipleQuestionnaire);
        OptionNumBox->setValue(kind == TActKind::SingleChoice || kind == TActKind::Questionnaire
                                   ? PushSettings.LastSingleOptionCount
                                   : PushSettings.LastMultiOptionCount);
        LimitTimeCBox->setChecked(PushSettings.LastLimitSeconds > 0);
        LimitTimeSBox->setValue(PushSettings.LastLimitSeconds > 0 ? PushSettings.LastLimitSeconds : 30);
        PriorLimitCBox->setChecked(PushSettings.LastPriorCount != 0);
        PriorNumBar->setValue(PushSettings.LastPriorCount != 0 ? PushSettings.LastPriorCount : 1);
        ReplyTypeRbtn1->setChecked(PushSettings.LastReplyFormat == 1);
        ReplyTypeRbtn2->setChecked(PushSettings.LastReplyFormat == 2);
        ReplyTypeRbtn3->setChecked(PushSettings.LastReplyFormat == 6);
    }
}

void TPushForm::RetakeScreenCopy() {
    try {
        if (TFormHost* host = Host()) {
            const QString shot = host->TakeScreenshot(true);
            if (!shot.isEmpty()) PushSettings.PendingContent = shot;
        }
    } catch (const std::exception& e) {
        ShowErrorBox(this, QStringLiteral("截屏失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

void TPushForm::SelectFileImgClick() {
    QFileDialog dialog(this);
    Named(&dialog, "LoadFileOpen");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(FileFilters());
    dialog.selectNameFilter(FileFilters().first());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().first();

    const qint64 size = FileSizeOf(path);
    if (size < 0) {
        ShowErrorBox(this, kUnreadable);
        return;
    }
    if (size > LargestFile) {
        ShowErrorBox(this, kTooLarge);
        return;
    }
    // The path as chosen: only the extension is compared in lower case.
    PushSettings.PendingContent = path;
    SetFile(PushSettings.PendingContent);

    const QString ext = LowerExtOf(PushSettings.PendingContent);
    const bool question = ext == u".txt" || ext == u".jpg" || ext == u".jpeg" || ext == u".png";
    for (QWidget* page : {OptionSingleItem, OptionMultiItem, QsnSingleItem, ReplyItem})
        WaitTab->SetTabVisible(page, question);
    QCoreApplication::processEvents();
    if (!WaitTab->ActiveTab() || !WaitTab->TabVisible(WaitTab->ActiveTab())) WaitTab->SetActiveTab(NoneItem);
}

void TPushForm::ContentFrameScreenshotImgClick() {
    TFormHost* host = Host();
    if (!host) return;
    QString shot;
    try {
        shot = host->TakeScreenshot(false);
    } catch (const std::exception& e) {
        ShowErrorBox(this, QStringLiteral("截屏失败：%1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // No area selected: the new content stays what it was.
    if (shot.isEmpty()) return;
    PushSettings.PendingContent = shot;
    SetFile(PushSettings.PendingContent);
}

void TPushForm::ContentFrameEditImgClick() {
    // Hides this dialog while the editor is up; the show step takes a saved text.
    OpenEditerForm(this, ContentFrame->GetText(), true);
}

void TPushForm::ContentFramePreviewImgClick() {
    try {
        ContentFrame->PreviewImgClick(nullptr);
    } catch (const std::exception& e) {
        ShowErrorBox(this, QStringLiteral("无法预览：%1").arg(QString::fromUtf8(e.what())));
    }
}
