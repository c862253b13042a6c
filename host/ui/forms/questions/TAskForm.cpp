/*
 * Shows the current lesson's asks as rows and carries their read state back to the lesson.
 * RefreshList copies the asks under the model lock and builds the rows after releasing it; each
 * item then holds its ask's number and state in its roles. A click on a row and the mark-all
 * button both go through MarkRead, which updates the lesson first and the items second. The
 * handheld's operations drive the same switch and button handler, so they have the same effects as
 * the teacher's own clicks.
 */
#include "TAskForm.h"

#include "ControlLooks.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "Named.h"
#include "Pictures.h"
#include "ShellMessages.h"
#include "TLesson.h"
#include "TLessonBiz.pb.h"
#include "TStudent.h"
#include "TSysConfig.h"
#include "TZkDisplay.h"
#include "WinStatReport.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <vector>

namespace {

const QString Unnamed = QStringLiteral("未命名");
const QString HandRaise = QStringLiteral("举手");

// One ask as read under the lock.
struct TAskRow {
    qint32 number = 0;
    QString name;
    QString detail;
    bool question = false;
    bool read = false;
};

// The sender's name: a student's true name, his account when he joined unnamed; nothing for a
// group screen. Model lock.
QString SenderName(const TAsk& ask) {
    // The flag is tested before the cast below, which is valid only when user really is a
    // TStudent.
    if (!ask.byStudent || !ask.user) return {};
    const auto* student = static_cast<const TStudent*>(ask.user);
    return student->truename == Unnamed ? student->account : student->truename;
}

QPixmap Picture(PictureSet set, int scale) {
    QPixmap picture(set.At(scale).ResourcePath());
    // The ratio makes the picture's logical size independent of the scale: at scale 150 it is 1.5,
    // so 72 pixels would measure 48 units.
    picture.setDevicePixelRatio(scale / 100.0);
    return picture;
}

QWidget* ItemWidget(const QPixmap& picture, const QString& name, const QString& detail) {
    auto* row = Named(new QWidget, "AskItem");
    row->setAutoFillBackground(true);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(0);
    auto* icon = Named(new QLabel(row), "IconLabel");
    icon->setFixedSize(48, 48);
    icon->setScaledContents(true);
    icon->setPixmap(picture);
    auto* text = Named(new QLabel(name, row), "TextLabel");
    text->setFixedHeight(24);
    SetFontColor(text, Qt::black);
    auto* detailLabel = Named(new QLabel(detail, row), "DetailLabel");
    detailLabel->setFixedHeight(44);
    detailLabel->setWordWrap(true);
    detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // The icon spans both text rows, and the stretch on column 1 gives the labels the spare width.
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignVCenter);
    grid->addWidget(text, 0, 1);
    grid->addWidget(detailLabel, 1, 1);
    grid->setColumnStretch(1, 1);
    return row;
}

int IconOf(bool question, bool read) {
    if (question) return read ? TAskForm::QuestionIcon : TAskForm::NewQuestionIcon;
    return read ? TAskForm::HandIcon : TAskForm::NewHandIcon;
}

} // namespace

// A "0" counts as nothing: text "0" with file ".jpg" is a question, text "0" with an empty file is
// a hand-raise.
bool TAskForm::IsQuestion(const QString& text, const QString& file) {
    const auto carries = [](const QString& s) { return !s.isEmpty() && s != u"0"; };
    return carries(text) || carries(file);
}

TAskForm::TAskForm(QObject* owner)
    : TBaseForm(FixedDesign(QStringLiteral("AskForm"), QStringLiteral("提问"), {520, 706}), owner),
      FPanel(ClientRect, "AskLv") {
    KeepInSlot(this, AskForm);
    PlaceBesideButtonBar();

    const int scale = GetPrimaryMonitor()->Scale;
    // The order must match HandIcon, QuestionIcon, NewHandIcon and NewQuestionIcon (0 to 3),
    // because IconOf's result indexes this array directly.
    IconImgs = {Picture("ASK_HAND_{}_NORMAL", scale), Picture("ASK_QUESTION_{}_NORMAL", scale),
                Picture("ASK_HAND_NEW_{}_NORMAL", scale), Picture("ASK_QUESTION_NEW_{}_NORMAL", scale)};

    AskLv = FPanel.List();
    BtnLayout = FPanel.Bar();
    BarrageSwitch = Named(new QCheckBox(BtnLayout), "BarrageSwitch");
    BarrageSwitch->setFixedSize(44, 20);
    SetStyleLookup(BarrageSwitch, "switchstyle");
    Label1 = Named(new QLabel(QStringLiteral("弹幕"), BtnLayout), "Label1");
    ClearBtn = DialogButton(BtnLayout, "ClearBtn", QStringLiteral("全部标记为已读"), QSize(142, 30));
    CloseBtn =
        DialogButton(BtnLayout, "CloseBtn", QStringLiteral("关    闭"), QSize(110, 30), TButtonStyle::Second);
    FPanel.AddLeftSpace(10);
    FPanel.AddLeft(BarrageSwitch);
    FPanel.AddLeft(Label1);
    FPanel.AddRight(ClearBtn);
    FPanel.AddRight(CloseBtn);

    // The switch shows the flag before its handler listens: showing it changes nothing.
    BarrageSwitch->setChecked(SysConfig && SysConfig->barrage.load());
    connect(BarrageSwitch, &QCheckBox::toggled, this, &TAskForm::BarrageSwitchSwitch);
    connect(AskLv, &QListWidget::itemClicked, this, &TAskForm::AskLvItemClick);
    connect(ClearBtn, &QPushButton::clicked, this, &TAskForm::ClearBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TAskForm::CloseBtnClick);

    // Comes last because it uses the list, the pictures and ClearBtn set up above.
    RefreshList();
}

TAskForm::~TAskForm() = default;

void TAskForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TAskForm::RefreshList() {
    std::vector<TAskRow> rows;
    {
        // Only plain copies are made while the lock is held, so the slower widget work below
        // neither blocks other users of the model nor reads asks that may be changing.
        TModelLock lock;
        if (CurrentLesson)
            for (const auto& ask : CurrentLesson->asks) {
                if (!ask) continue;
                TAskRow row;
                row.number = ask->num;
                row.name = SenderName(*ask);
                row.question = IsQuestion(ask->text, ask->fileExt);
                // A question that brought only a file shows no text.
                row.detail = row.question ? ask->text : HandRaise;
                row.read = ask->readState != 0;
                rows.push_back(std::move(row));
            }
    }
    // This deletes the old items, so a QListWidgetItem pointer must not be kept across a refresh.
    AskLv->clear();
    for (const TAskRow& row : rows) {
        const int icon = IconOf(row.question, row.read);
        QListWidgetItem* item =
            FPanel.AddRow(ItemWidget(IconImgs[std::size_t(icon)], row.name, row.detail), 68, row.name);
        // MarkRead finds the ask again through this number; the item holds no pointer into the
        // lesson.
        item->setData(NumberRole, row.number);
        item->setData(QuestionRole, row.question);
        item->setData(ReadRole, row.read);
        item->setData(IconRole, icon);
        item->setData(Qt::AccessibleDescriptionRole, row.detail);
    }
    ClearBtn->setEnabled(true);
}

// Works out the icon from the item's roles, so ReadRole must be up to date before the call. Only
// the label in the existing row changes; the row is not rebuilt.
void TAskForm::ShowPicture(QListWidgetItem* item) {
    const int icon = IconOf(item->data(QuestionRole).toBool(), item->data(ReadRole).toBool());
    item->setData(IconRole, icon);
    if (QWidget* row = AskLv->itemWidget(item))
        if (auto* label = row->findChild<QLabel*>(QStringLiteral("IconLabel")))
            label->setPixmap(IconImgs[std::size_t(icon)]);
}

void TAskForm::MarkRead(const std::vector<QListWidgetItem*>& items) {
    std::vector<QListWidgetItem*> marked;
    {
        TModelLock lock;
        // Taken once, so asks marked together share the same read time.
        const TDateTime now = Now();
        for (QListWidgetItem* item : items) {
            // Skipping read items keeps the time at which they were first read.
            if (item->data(ReadRole).toBool()) continue;
            const qint32 number = item->data(NumberRole).toInt();
            // Asks are numbered by their place in the lesson's list.
            if (CurrentLesson && number >= 1 && std::size_t(number) <= CurrentLesson->asks.size()) {
                // Number 3 is looked up at index 2 and must itself carry number 3. The range and
                // number checks cover a lesson that has changed or ended since the rows were
                // built.
                TAsk* ask = CurrentLesson->asks[std::size_t(number) - 1].get();
                if (ask && ask->num == number) {
                    ask->readState = 1;
                    ask->readTime = now;
                }
            }
            // The item is marked even when no matching ask was found, so the row still turns read
            // on screen.
            marked.push_back(item);
        }
    }
    // The widgets are touched only after the lock is released, and only for items that were
    // unread.
    for (QListWidgetItem* item : marked) {
        item->setData(ReadRole, true);
        ShowPicture(item);
    }
}

void TAskForm::AskLvItemClick(QListWidgetItem* item) {
    if (!item || item->listWidget() != AskLv) return;
    MarkRead({item});
    // The first unread row ends the handler, so the shell hears nothing until none is left. With
    // two of three rows read, clicking the third sends the message.
    for (int i = 0; i < AskLv->count(); ++i)
        if (!AskLv->item(i)->data(ReadRole).toBool()) return;
    ClearBtn->setEnabled(false);
    SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_ASK, 0);
}

void TAskForm::ClearBtnClick() {
    std::vector<QListWidgetItem*> items;
    for (int i = 0; i < AskLv->count(); ++i)
        items.push_back(AskLv->item(i));
    // Passing the whole list is fine, as MarkRead skips what is already read. The message below
    // goes out even when nothing was unread.
    MarkRead(items);
    ClearBtn->setEnabled(false);
    SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_ASK, 0);
}

void TAskForm::BarrageSwitchSwitch() {
    // Without SysConfig the flag is not stored, but the window state is still refreshed.
    if (SysConfig) SysConfig->barrage = BarrageSwitch->isChecked();
    RefreshWinStat();
}

void TAskForm::CloseBtnClick() {
    close();
}

void TAskForm::FillWinStat(omx3::QuestionWinPb& win) const {
    // Reports the stored flag rather than the check mark, and 0 when there is no SysConfig.
    win.set_barrage(SysConfig && SysConfig->barrage.load() ? 1 : 0);
}

bool TAskForm::DoWinOpt(int fun, int opt) {
    switch (fun) {
    // Qt emits toggled only on a real change, so repeating the same opt does not run the handler
    // again.
    case 1:
        // Through the switch, so its handler sets the flag.
        BarrageSwitch->setChecked(opt == 1);
        return true;
    case 2:
        ClearBtnClick();
        return true;
    default:
        return false;
    }
}
