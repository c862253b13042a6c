// The push dialog's design, its rows of activities, its show step and its views.
#include "TPushForm.h"

#include "Communal.pb.h"
#include "ControlLooks.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "Named.h"
#include "SharedNames.h"
#include "TAct.h"
#include "TContent.h"
#include "TContentFrame.h"
#include "TEditerForm.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TWaitTab.h"
#include "WinStatReport.h"
#include "forms/wall/TAnswerForm.h"
#include "ipc/AddressableWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

// Builds the push dialog, lists the lesson's activities as tree rows and switches between
// preparing new content and viewing an existing activity. SelectedItem decides which: null means
// new content, a row means the activity whose number it carries. A show of the dialog's own leads,
// after a short timer, to AfterShow, which first takes in what the viewer or the editor left, and
// otherwise selects the row or shows the new content. Selecting a row reads the activity under the
// model lock into a TShownAct, from which the widgets are then set.
Q_LOGGING_CATEGORY(lcPush, "omx.host.push")

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect place) {
    return Named(new QLabel(text, parent), name, place);
}

QSpinBox* MakeSpin(QWidget* parent, const char* name, int low, int high, int value, QRect place,
                   int step = 1) {
    auto* box = Named(new QSpinBox(parent), name);
    // The range goes in before the value because QSpinBox clamps a value to the range in force.
    // Later values are clamped too: a time limit of 5 would stand as 10 in a box that runs from 10
    // to 999.
    box->setRange(low, high);
    box->setSingleStep(step);
    box->setValue(value);
    QFont font = box->font();
    font.setFamily(QStringLiteral("微软雅黑"));
    box->setFont(font);
    box->setGeometry(place);
    return box;
}

QWidget* MakeRow(QWidget* parent, const char* name, QRect place) {
    return Named(new QWidget(parent), name, place);
}

// A toggle icon of the content frame (an image control, not a dialog image): its pictures by
// its Tag, switched on enter, leave and press.
class TToggleFilter : public QObject {
public:
    using QObject::QObject;

    // Static, so that WireIcons can set the first picture before any event arrives. A missing
    // picture leaves the image as it is.
    static void Show(TImageControl* image, TIconState state) {
        const QPixmap& picture = BaseIcons().Toggle(image->property("Tag").toInt(), state);
        if (!picture.isNull()) image->SetBitmap(picture.toImage());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast is unchecked: install this filter on TImageControl objects only, as WireIcons
        // does.
        auto* image = static_cast<TImageControl*>(watched);
        const int tag = image->property("Tag").toInt();
        // Asked again at each event, because the selection may have changed since the last one. A
        // selected tool keeps its pressed picture when the mouse leaves.
        const bool selected = TBaseForm::ToggleSelected(tag);
        switch (event->type()) {
        case QEvent::Enter:
            Show(image, selected ? TIconState::Click : TIconState::Over);
            break;
        case QEvent::Leave:
            Show(image, selected ? TIconState::Click : TIconState::Normal);
            break;
        case QEvent::MouseButtonPress:
            Show(image, TIconState::Click);
            break;
        default:
            break;
        }
        // The event goes on to the image, whose OnClick depends on the same mouse press.
        return false;
    }
};

} // namespace

TPushForm::TPushForm(QObject* owner, const QString& fileName, int voteOptionCount)
    : TRegistryForm(PushForm, QStringLiteral("PushForm"), owner, HostPushDialog.Title()) {
    // Found by class and caption: a screen copy, this program's or the shell's, hides it and
    // shows it again, which is not one of the dialog's own shows.
    auto* window = omx::platform::MakeAddressable(
        this, HostPushDialog.Class(), HostPushDialog.Title(),
        [](unsigned, omx::platform::WParam, omx::platform::LParam) { return omx::platform::LResult(0); });
    omx::platform::AddressableWindow::Ops ops = window->WindowOps();
    // The count is above zero while setVisible runs, so the FormShow it causes returns early and
    // schedules no AfterShow. The other window operations stay as WindowOps gave them.
    ops.setVisible = [this](bool show) {
        ++ScreenCopiesUnderWay;
        setVisible(show);
        --ScreenCopiesUnderWay;
    };
    window->SetOps(std::move(ops));
    // Set before BuildDesign, since the handlers wired there, such as LayRows, read SelectedItem.
    HasNewContent = false;
    SelectedItem = nullptr;
    // Comes first: WireIcons and BuildActTree work on the icons and the tree created here.
    BuildDesign();
    PlaceBesideButtonBar();
    WireIcons();
    BuildActTree(fileName, voteOptionCount);
}

TPushForm::~TPushForm() {
    // The rows go with the tree: no activity keeps a pointer to one.
    {
        // Held for the loop only and released before the records are refreshed. Only pointers to
        // this dialog's own rows are cleared; an itemFrame that points elsewhere is left alone.
        TModelLock lock;
        if (CurrentLesson)
            for (const auto& act : CurrentLesson->acts)
                for (const TRow& row : FRows)
                    if (act->itemFrame == row.item) act->itemFrame = nullptr;
    }
    // Out of the slot and the handheld's records before the main window hears of the close.
    if (PushForm.data() == this) PushForm = nullptr;
    RefreshWinStat();
}

void TPushForm::BuildDesign() {
    setFixedSize(520, 624);
    ClientRect->setMinimumSize(510, 572);

    SwitchImg = Named(new TIconImage(TitleRect, 6), "SwitchImg", QRect(340, 0, 130, 42));
    connect(SwitchImg, &TIconImage::Click, this, [this] { SwitchImgClick(); });

    BtnLayout = MakeRow(ClientRect, "BtnLayout", QRect(0, 522, 510, 50));
    RunBtn = Named(new QPushButton(QStringLiteral("下    发"), BtnLayout), "RunBtn", QRect(274, 7, 110, 32));
    ExitBtn =
        Named(new QPushButton(QStringLiteral("关    闭"), BtnLayout), "ExitBtn", QRect(390, 7, 110, 32));
    // Its text takes the colour of its style: white would vanish on the white face.
    SetStyleLookup(ExitBtn, "buttonstyle2");
    SetFontColor(RunBtn, Qt::white);
    connect(RunBtn, &QPushButton::clicked, this, [this] { RunBtnClick(); });
    connect(ExitBtn, &QPushButton::clicked, this, [this] { ExitBtnClick(); });

    // The detail view stacks downwards: content from 10 to 286, tabs from 296 to 473, the answer
    // row from 473 to 507, within a height of 522. The button row starts at 522, so a taller part
    // here would need the others moved.
    DetailLayout = MakeRow(ClientRect, "DetailLayout", QRect(0, 0, 510, 522));
    ContentLayout = MakeRow(DetailLayout, "ContentLayout", QRect(10, 10, 490, 276));
    ContentFrame = new TContentFrame(ContentLayout);
    ContentFrame->setGeometry(0, 0, 490, 276);
    // The factors are about 0.907 across and 0.908 down, so a 540 by 304 layout fits 490 by 276
    // almost without distortion.
    ContentFrame->SetScale(490.0 / 540.0, 276.0 / 304.0);

    WaitTab = Named(new TWaitTab(DetailLayout), "WaitTab", QRect(10, 296, 490, 177));
    SetStyleLookup(WaitTab, "tabcontrolstyle");
    BuildTabs();

    AnswerLayout = MakeRow(DetailLayout, "AnswerLayout", QRect(10, 473, 490, 34));
    AnswerCntLabel = MakeLabel(AnswerLayout, "AnswerCntLabel", QStringLiteral("共有 %d 个同学提交了答案"),
                               QRect(0, 6, 241, 22));
    AnswerCntLabel->setFont(PixelFont(AnswerCntLabel->font(), 16));
    AnswerCntLabel->setWordWrap(false);
    AnswerDetailImg = Named(new TIconImage(AnswerLayout, 5), "AnswerDetailImg", QRect(422, 0, 68, 34));
    connect(AnswerDetailImg, &TIconImage::Click, this, [this] { AnswerDetailImgClick(); });

    ListLayout = MakeRow(ClientRect, "ListLayout", QRect(0, 0, 510, 522));
    // The list covers the same rectangle as DetailLayout, so one of the two is hidden whenever the
    // other shows.
    ListLayout->hide();
    ActTree = Named(new QTreeWidget(ListLayout), "ActTree", QRect(0, 0, 510, 522));
    SetStyleLookup(ActTree, "ActTreeStyle1");
    ActTree->setHeaderHidden(true);
    ActTree->setColumnCount(1);
    // Qt then measures one row and uses its height for all, which holds because BuildActTree gives
    // every row the same 40-pixel hint.
    ActTree->setUniformRowHeights(true);
    connect(ActTree, &QTreeWidget::itemSelectionChanged, this, [this] { ActTreeChange(); });
}

void TPushForm::BuildTabs() {
    NoneItem = WaitTab->AddTab(QStringLiteral("NoneItem"), QStringLiteral("资　料"));
    OptionSingleItem = WaitTab->AddTab(QStringLiteral("OptionSingleItem"), QStringLiteral("单选题"));
    OptionMultiItem = WaitTab->AddTab(QStringLiteral("OptionMultiItem"), QStringLiteral("多选题"));
    QsnSingleItem = WaitTab->AddTab(QStringLiteral("QsnSingleItem"), QStringLiteral("问　卷"));
    ReplyItem = WaitTab->AddTab(QStringLiteral("ReplyItem"), QStringLiteral("主观题"));
    WaitTab->Change = [this] { WaitTabChange(); };
    // The three builders use the tabs as parents, so they run after the AddTab calls.
    BuildSourceIcons();
    BuildSettingRows();
    BuildReplyFormats();
}

void TPushForm::BuildSourceIcons() {
    Screenshot2Img = new TIconImage(NoneItem, 2);
    SelectFileImg = new TIconImage(NoneItem, 4);
    Edit2Img = new TIconImage(NoneItem, 3);
    // Icon and caption share a centre: 76 + 25 and 71 + 30 are both 101. The next two columns
    // follow at steps of 144.
    Named(Screenshot2Img, "Screenshot2Img", QRect(76, 34, 50, 50));
    Named(SelectFileImg, "SelectFileImg", QRect(220, 34, 50, 50));
    Named(Edit2Img, "Edit2Img", QRect(364, 34, 50, 50));
    MakeLabel(NoneItem, "Label1", QStringLiteral("屏幕截屏"), QRect(71, 88, 60, 20));
    MakeLabel(NoneItem, "Label2", QStringLiteral("选择文件"), QRect(215, 88, 60, 20));
    MakeLabel(NoneItem, "Label7", QStringLiteral("编辑文本"), QRect(359, 88, 60, 20));
    // Screenshot and edit share their handlers with the content frame's icons, so both places do
    // the same thing.
    connect(Screenshot2Img, &TIconImage::Click, this, [this] { ContentFrameScreenshotImgClick(); });
    connect(SelectFileImg, &TIconImage::Click, this, [this] { SelectFileImgClick(); });
    connect(Edit2Img, &TIconImage::Click, this, [this] { ContentFrameEditImgClick(); });
}

// There is one set of rows for all question tabs. LayRows moves the widgets between tabs, so what
// the teacher entered survives a change of tab.
void TPushForm::BuildSettingRows() {
    // The setting rows live in the single-choice tab until the active tab takes them.
    ScoreLayout = MakeRow(OptionSingleItem, "ScoreLayout", QRect(10, 12, 160, 32));
    MakeLabel(ScoreLayout, "Label9", QStringLiteral("分值"), QRect(0, 6, 40, 20));
    ScoreBox = MakeSpin(ScoreLayout, "ScoreBox", 0, 99, 5, QRect(40, 0, 90, 32));
    MakeLabel(ScoreLayout, "Label5", QStringLiteral("分"), QRect(136, 6, 24, 20));

    OptionNumLayout = MakeRow(OptionSingleItem, "OptionNumLayout", QRect(10, 56, 160, 32));
    MakeLabel(OptionNumLayout, "OptionNumLabel", QStringLiteral("选项"), QRect(0, 6, 40, 20));
    OptionNumBox = MakeSpin(OptionNumLayout, "OptionNumBox", 2, 12, 4, QRect(40, 0, 90, 32));
    MakeLabel(OptionNumLayout, "Label4", QStringLiteral("个"), QRect(136, 6, 24, 20));

    LimitLayout = MakeRow(OptionSingleItem, "LimitLayout", QRect(184, 12, 200, 32));
    LimitTimeCBox =
        Named(new QCheckBox(QStringLiteral("限时"), LimitLayout), "LimitTimeCBox", QRect(0, 6, 60, 20));
    // The arrows move by 10 seconds, so 30 becomes 40; the last step from 990 stops at 999.
    LimitTimeSBox = MakeSpin(LimitLayout, "LimitTimeSBox", 10, 999, 30, QRect(64, 0, 100, 32), 10);
    MakeLabel(LimitLayout, "Label3", QStringLiteral("秒"), QRect(170, 6, 30, 20));

    PriorLayout = MakeRow(OptionSingleItem, "PriorLayout", QRect(10, 104, 353, 32));
    PriorLimitCBox =
        Named(new QCheckBox(QStringLiteral("抢答"), PriorLayout), "PriorLimitCBox", QRect(0, 6, 60, 20));
    PriorNumBar = MakeSpin(PriorLayout, "PriorNumBar", 1, 99, 1, QRect(64, 0, 90, 32));
    MakeLabel(PriorLayout, "Label6", QStringLiteral("前几个答案正确者得分"), QRect(160, 6, 193, 20));

    GroupLayout = MakeRow(OptionSingleItem, "GroupLayout", QRect(184, 56, 161, 32));
    GroupSwitch =
        Named(new QCheckBox(QStringLiteral("分组模式"), GroupLayout), "GroupSwitch", QRect(0, 6, 161, 20));

    // Stays in the questionnaire tab; LayRows shows or hides it but does not move it as it does
    // the rows above.
    QsnMultiCbox = Named(new QCheckBox(QStringLiteral("允许多选"), QsnSingleItem), "QsnMultiCbox",
                         QRect(10, 18, 120, 20));
}

void TPushForm::BuildReplyFormats() {
    MakeLabel(ReplyItem, "Label8", QStringLiteral("答题格式"), QRect(184, 58, 70, 20));
    ReplyTypeRbtn2 =
        Named(new QRadioButton(QStringLiteral("图片"), ReplyItem), "ReplyTypeRbtn2", QRect(256, 56, 66, 24));
    ReplyTypeRbtn1 =
        Named(new QRadioButton(QStringLiteral("文字"), ReplyItem), "ReplyTypeRbtn1", QRect(324, 56, 66, 24));
    ReplyTypeRbtn3 = Named(new QRadioButton(QStringLiteral("图文混排"), ReplyItem), "ReplyTypeRbtn3",
                           QRect(392, 56, 96, 24));
    // One of them at most, and none when a pushed question has another format.
    for (QRadioButton* button : {ReplyTypeRbtn1, ReplyTypeRbtn2, ReplyTypeRbtn3}) {
        // Under Qt's automatic exclusivity the checked button cannot be cleared by
        // setChecked(false), which ShowActSettings needs for a format without a button. The
        // toggled handler takes over the exclusion; the buttons it clears report false and return
        // at once, so it does not recurse.
        button->setAutoExclusive(false);
        connect(button, &QRadioButton::toggled, this, [this, button](bool on) {
            if (!on) return;
            for (QRadioButton* other : {ReplyTypeRbtn1, ReplyTypeRbtn2, ReplyTypeRbtn3})
                if (other != button) other->setChecked(false);
        });
    }
    ReplyTypeRbtn2->setChecked(true);
    ReplyTypeRbtn3->setEnabled(false);
    // Hidden as well as disabled, because SetSettingsEditable(true) enables it again along with
    // the others.
    ReplyTypeRbtn3->setVisible(false);
}

void TPushForm::WireIcons() {
    // One filter serves all three images, as it reads the Tag of whichever image the event is for.
    // The dialog owns it.
    auto* filter = new TToggleFilter(this);
    for (TImageControl* image :
         {ContentFrame->ScreenshotImg, ContentFrame->EditImg, ContentFrame->PreviewImg}) {
        image->installEventFilter(filter);
        TToggleFilter::Show(image, TBaseForm::ToggleSelected(image->property("Tag").toInt())
                                       ? TIconState::Click
                                       : TIconState::Normal);
    }
    ContentFrame->ScreenshotImg->OnClick = [this](QObject*) { ContentFrameScreenshotImgClick(); };
    ContentFrame->EditImg->OnClick = [this](QObject*) { ContentFrameEditImgClick(); };
    ContentFrame->PreviewImg->OnClick = [this](QObject*) { ContentFramePreviewImgClick(); };
    for (TIconImage* image : {Screenshot2Img, Edit2Img, SelectFileImg, AnswerDetailImg, SwitchImg})
        UseTwoStateIcon(image);
}

// Fills the tree from the lesson, then decides what the dialog opens with: an activity still
// taking answers, else the given file, else a copy of the screen.
void TPushForm::BuildActTree(const QString& fileName, int voteOptionCount) {
    SelectedItem = nullptr;
    {
        TModelLock lock;
        if (CurrentLesson) {
            for (const auto& act : CurrentLesson->acts) {
                // An activity without content still gets a row, with an empty name. Number 3 named
                // "Test" reads "03.Test"; without content it reads "03.".
                const QString name = act->content ? act->content->name : QString();
                auto* item = new QTreeWidgetItem(ActTree);
                // Unicode as it is: a name keeps every character.
                item->setText(0, QStringLiteral("%1.%2").arg(act->seq, 2, 10, QLatin1Char('0')).arg(name));
                // The number ties the row to its activity, and ActNumberOf reads it back. Zero is
                // taken as no activity, so a real number must not be zero.
                item->setData(0, Qt::UserRole, act->seq);
                item->setSizeHint(0, QSize(0, 40));
                act->itemFrame = item;
                FRows.push_back({act->seq, item});
                // An active activity whose vote is closed has its row but is not opened by itself.
                if (act->GetStatus() == omx3::AS_ACTIVE && !act->voteClosed) SelectedItem = item;
            }
        }
    }
    VoteOptionCount = voteOptionCount;
    // With an activity to show, fileName is ignored and no screen copy is made.
    if (SelectedItem) return;
    HasNewContent = true;
    if (!fileName.isEmpty()) {
        PushSettings.PendingContent = fileName;
        return;
    }
    // Not shown yet, so not in the picture.
    try {
        if (TFormHost* host = Host()) {
            const QString shot = host->TakeScreenshot(true);
            // An empty result leaves PendingContent as it was.
            if (!shot.isEmpty()) PushSettings.PendingContent = shot;
        }
    } catch (const std::exception& e) {
        // A failed copy is only logged, and the dialog still opens.
        qCWarning(lcPush) << "no copy of the screen:" << e.what();
    }
}

qint32 TPushForm::ActNumberOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

QTreeWidgetItem* TPushForm::RowAt(int position) const {
    // Positions count from 0 in lesson order. With three rows, 0 to 2 give a row, while -1 and 3
    // give null.
    if (position < 0 || std::size_t(position) >= FRows.size()) return nullptr;
    return FRows[std::size_t(position)].item;
}

TAct* TPushForm::ShownAct() const {
    // The activity is looked up by number each time, so the result is null once the lesson or the
    // activity has gone.
    const qint32 number = ActNumberOf(SelectedItem);
    if (!number) return nullptr;
    TModelLock lock;
    if (!CurrentLesson) return nullptr;
    for (const auto& act : CurrentLesson->acts)
        if (act->seq == number) return act.get();
    return nullptr;
}

void TPushForm::showEvent(QShowEvent* event) {
    // Stored before the base class handles the event, because FormShow gets no event and has to
    // read the flag.
    FSpontaneousShow = event->spontaneous();
    TRegistryForm::showEvent(event);
}

void TPushForm::FormShow() {
    TBaseForm::FormShow();
    // A restore from minimised and the screen copy's hide and show are not the dialog's own
    // shows: the editor, the viewer and the view stay as they are.
    if (FSpontaneousShow || ScreenCopiesUnderWay > 0) return;
    // The delay lets the editor or viewer finish: it shows this dialog from inside its own
    // closeEvent and hides itself afterwards, so freeing it at once would destroy it while that
    // handler still runs. The timer hangs on qApp and captures nothing, so the dialog may go
    // before it fires.
    QTimer::singleShot(100, qApp, [] { AfterShow(); });
}

void TPushForm::AfterShow() {
    // Looked up afresh, since the dialog may have closed during the delay.
    auto* form = qobject_cast<TPushForm*>(PushForm.data());
    if (!form) return;
    if (ImgForm) {
        // Coming back from the viewer changes nothing in the dialog, so the view stays as it was.
        delete ImgForm.data();
        return;
    }
    if (auto* editor = qobject_cast<TEditerForm*>(EditerForm.data())) {
        if (editor->Saved) {
            form->ContentFrame->SetText(editor->Text);
            // The saved text replaces a pending file, so the two are not both left waiting to be
            // pushed.
            PushSettings.PendingContent.clear();
            PushSettings.PendingText = editor->Text;
        }
        // Freed whether saved or cancelled, and only after Text has been read.
        delete editor;
        return;
    }
    if (form->SelectedItem) {
        // A row already selected would send no signal and its view stands already. Otherwise
        // setSelected raises the selection signal, and ActTreeChange fills the view.
        if (!form->SelectedItem->isSelected()) {
            form->ActTree->clearSelection();
            form->SelectedItem->setSelected(true);
        }
        return;
    }
    form->ShowNewContent();
}

void TPushForm::ActTreeChange() {
    const QList<QTreeWidgetItem*> selected = ActTree->selectedItems();
    // clearSelection in AfterShow also lands here, with nothing selected. SelectedItem must
    // survive that, as AfterShow selects it on its next line.
    if (selected.isEmpty()) return;
    SelectedItem = selected.first();
    ShowSelectedAct(ActNumberOf(SelectedItem), true);
    if (isVisible()) PushTState();
}

// What the activity view shows of an activity, read under the model lock.
struct TPushForm::TShownAct {
    // A pointer to the activity's own content, null without one; the other fields are copied
    // values.
    TDataContent* data = nullptr;
    bool choice = false, reply = false, mult = false;
    qint32 score = 0, optionNum = 0, replyType = 0, answers = 0;
    qint32 groupMode = 0, limitTime = 0, limitPrior = 0;
    bool lessonGrouped = false, running = false, firstRunning = false;
};

TPushForm::TShownAct TPushForm::ReadShownAct(TAct* act) {
    TShownAct v;
    TModelLock lock;
    const TAct* running = nullptr;
    for (const auto& a : CurrentLesson->acts)
        if (a->GetStatus() == omx3::AS_ACTIVE) {
            running = a.get();
            break;
        }
    TContent* content = act->content.get();
    v.data = content ? content->AsData() : nullptr;
    // The tabs show a choice's and a reply's own settings.
    if (const TOptionQuestionContent* q = content ? content->AsChoice() : nullptr) {
        v.choice = true;
        v.score = q->score;
        v.optionNum = q->optionNum;
        v.mult = q->isMult;
    } else if (const TReplyQuestionContent* r = content ? content->AsReply() : nullptr) {
        v.reply = true;
        v.score = r->score;
        v.replyType = r->replyType;
    }
    if (content) v.answers = content->AnswerCount(act->groupMode > 0);
    v.groupMode = act->groupMode;
    v.limitTime = act->limitTime;
    v.limitPrior = act->limitPrior;
    v.lessonGrouped = CurrentLesson->Grouped();
    v.running = act->GetStatus() == omx3::AS_ACTIVE;
    // Only the first active activity in lesson order counts. If 2 and 5 are both active, 5 gets
    // running true but firstRunning false, and ShowSelectedAct gives it no end button.
    v.firstRunning = running == act;
    return v;
}

void TPushForm::ShowSelectedAct(qint32 actNumber, bool reportMissingFile) {
    // A call for an activity other than the selected one is dropped, so news of activity 3 does
    // not overwrite the view of activity 5.
    if (!SelectedItem || ActNumberOf(SelectedItem) != actNumber) return;
    TAct* act = ShownAct();
    if (!act) return;
    ListLayout->hide();
    DetailLayout->show();
    // These tools would replace the content, which is fixed once it belongs to an activity. The
    // preview tool stays.
    for (QWidget* tool : std::initializer_list<QWidget*>{ContentFrame->ScreenshotImg, ContentFrame->EditImg,
                                                         Screenshot2Img, Edit2Img, SelectFileImg})
        tool->hide();
    WaitTab->show();

    // The lock is released when ReadShownAct returns, so the widgets below are set without holding
    // it.
    const TShownAct v = ReadShownAct(act);
    ContentFrame->SetContent(v.data, reportMissingFile);
    ShowActSettings(v);

    AnswerLayout->setVisible(v.choice || v.reply);
    AnswerCntLabel->setText(QStringLiteral("共有 %1 人/组提交答案").arg(v.answers));
    // Disabling OptionNumBox also stops PresetOptionCount from writing over the activity's own
    // count on a later tab change.
    SetSettingsEditable(false);

    if (v.running && v.firstRunning) {
        RunBtn->setText(QStringLiteral("结    束"));
        RunBtn->show();
        RunBtn->setEnabled(true);
    } else {
        RunBtn->hide();
    }
    RefreshWinStat();
}

void TPushForm::ShowActSettings(const TShownAct& v) {
    // A choice with score 0 or less is a questionnaire, even when it allows several answers. With
    // score 5 it goes to the multiple or single choice tab by mult. Content that is neither choice
    // nor reply stays on the material tab.
    QWidget* tab = NoneItem;
    if (v.choice)
        tab = v.score <= 0 ? QsnSingleItem : v.mult ? OptionMultiItem : OptionSingleItem;
    else if (v.reply)
        tab = ReplyItem;
    WaitTab->SetActiveTab(tab);
    for (QWidget* page : WaitTab->Pages())
        WaitTab->SetTabVisible(page, page == tab);
    // Runs before the values are set, because it may preset the option count. With a last count of
    // 4 and an activity of 6 options, the box takes 4 here and 6 below.
    WaitTabChange();

    if (v.choice) {
        ScoreBox->setValue(v.score);
        OptionNumBox->setValue(v.optionNum);
    } else if (v.reply) {
        ScoreBox->setValue(v.score);
        ReplyTypeRbtn1->setChecked(v.replyType == 1);
        ReplyTypeRbtn2->setChecked(v.replyType == 2);
        ReplyTypeRbtn3->setChecked(v.replyType == 6);
    }
    GroupSwitch->setChecked(v.lessonGrouped && v.groupMode == 1);
    LimitTimeCBox->setChecked(v.limitTime > 0);
    // Zero means no limit: the box is unticked and shows its usual 30, since 0 lies outside its
    // range.
    LimitTimeSBox->setValue(v.limitTime > 0 ? v.limitTime : 30);
    PriorLimitCBox->setChecked(v.limitPrior > 0);
    PriorNumBar->setValue(v.limitPrior > 0 ? v.limitPrior : 1);
}

void TPushForm::SetSettingsEditable(bool idle) {
    for (QWidget* control : std::initializer_list<QWidget*>{LimitTimeCBox, LimitTimeSBox, PriorLimitCBox,
                                                            PriorNumBar, GroupSwitch, ScoreBox, OptionNumBox,
                                                            ReplyTypeRbtn1, ReplyTypeRbtn2, ReplyTypeRbtn3})
        control->setEnabled(idle);
}

void TPushForm::WaitTabChange() {
    LayRows();
    PresetOptionCount();
}

void TPushForm::LayRows() {
    QWidget* active = WaitTab->ActiveTab();
    // For new content the tab alone decides which rows show. For an existing activity its content
    // type must also be a choice or a reply, or the limit, priority and group rows stay hidden.
    bool question = true;
    if (SelectedItem) {
        TModelLock lock;
        const TAct* act = nullptr;
        if (CurrentLesson)
            for (const auto& a : CurrentLesson->acts)
                if (a->seq == ActNumberOf(SelectedItem)) act = a.get();
        const qint32 type = act && act->content ? act->content->contentType : 0;
        question = type == omx3::OPTION_QUESTION || type == omx3::REPLY_QUESTION;
    }
    const bool choiceTab = active == OptionSingleItem || active == OptionMultiItem;
    ScoreLayout->setVisible(choiceTab || active == ReplyItem);
    OptionNumLayout->setVisible(choiceTab || active == QsnSingleItem);
    QsnMultiCbox->setVisible(active == QsnSingleItem);
    LimitLayout->setVisible(active != NoneItem && question);
    PriorLayout->setVisible(choiceTab && question);
    // isHidden reads the row's own flag. isVisible would also be false while the dialog or the tab
    // is not on screen, as during construction.
    GroupLayout->setVisible(!LimitLayout->isHidden());

    const auto move = [](QWidget* row, QWidget* tab) {
        if (row->parentWidget() == tab) return;
        // setParent hides a widget, so the row's own state is noted first and restored afterwards.
        const bool hidden = row->isHidden();
        row->setParent(tab);
        row->setVisible(!hidden);
    };
    const auto place = [](QWidget* row, std::optional<int> x, std::optional<int> y) {
        row->move(x.value_or(row->x()), y.value_or(row->y()));
    };
    if (choiceTab) {
        for (QWidget* row : {ScoreLayout, OptionNumLayout, GroupLayout, LimitLayout, PriorLayout})
            move(row, active);
        place(ScoreLayout, std::nullopt, 12);
        // Back to the right of the option count, which ends at 170 on the same line; the reply tab
        // may have left the row at 10.
        place(GroupLayout, 184, std::nullopt);
    } else if (active == QsnSingleItem) {
        for (QWidget* row : {OptionNumLayout, GroupLayout, LimitLayout})
            move(row, active);
        place(GroupLayout, 184, std::nullopt);
    } else if (active == ReplyItem) {
        for (QWidget* row : {ScoreLayout, GroupLayout, LimitLayout})
            move(row, active);
        place(ScoreLayout, std::nullopt, 12);
        // The answer formats start at 184 here, so the 161-wide group row goes to the left and
        // ends at 171.
        place(GroupLayout, 10, std::nullopt);
    }
}

void TPushForm::PresetOptionCount() {
    // A disabled box is showing an activity's settings, which a preset must not replace.
    if (!OptionNumBox->isEnabled()) return;
    QWidget* active = WaitTab->ActiveTab();
    if (active == OptionSingleItem || active == QsnSingleItem)
        OptionNumBox->setValue(PushSettings.LastSingleOptionCount);
    else if (active == OptionMultiItem)
        OptionNumBox->setValue(PushSettings.LastMultiOptionCount);
}

void TPushForm::SwitchImgClick() {
    if (!ListLayout->isHidden()) {
        ListLayout->hide();
        DetailLayout->show();
        return;
    }
    ListLayout->show();
    DetailLayout->hide();
    {
        const QSignalBlocker quiet(ActTree);
        // Without this, clicking the row shown last would be no change of selection and would not
        // open it. SelectedItem itself is kept, so going back needs no reselection.
        ActTree->clearSelection();
    }
    // The button belongs to the detail view; ShowSelectedAct brings it back for the first running
    // activity.
    RunBtn->hide();
    SwitchImg->hide();
}

void TPushForm::AnswerDetailImgClick() {
    // Without a selected row the number is 0 and nothing opens.
    if (const qint32 number = ActNumberOf(SelectedItem)) OpenAnswerForm(number);
}

void TPushForm::OpenAnswerForm(qint32 actNumber) {
    // One answer wall at a time: the new activity's replaces an open one.
    if (AnswerForm) AnswerForm->close();
    (new TAnswerForm(actNumber))->show();
    // Sent before close, so that listeners hear of it while the dialog is still open.
    Q_EMIT Acted(QStringLiteral("OpenAnswerForm"));
    close();
}

void TPushForm::RefreshDownloadButton() {
    Q_EMIT Acted(QStringLiteral("RefreshDownloadButton"));
}

void TPushForm::ExitBtnClick() {
    close();
}
