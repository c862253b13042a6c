#include "TApplyForm.h"

#include "Admission.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "Named.h"
#include "ShellMessages.h"
#include "TDmServer.h"
#include "TLessonBiz.pb.h"
#include "TRandom.h"
#include "TStudent.h"
#include "Typedef.h"
#include "WinStatReport.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <tuple>
#include <vector>

namespace {

// The list waits this long before its first fill, so the dialog shows at once.
constexpr int FirstFillMs = 500;

// One request as its item shows it: the true name over the account, and "同意".
QWidget* ItemWidget(const QString& name, const QString& account, QPushButton** agree) {
    auto* row = Named(new QWidget, "ApplyItem");
    row->setAutoFillBackground(true);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(6, 0, 6, 0);
    grid->setVerticalSpacing(0);
    auto* text = Named(new QLabel(name, row), "TextLabel");
    text->setFixedSize(363, 22);
    auto* detail = Named(new QLabel(account, row), "DetailLabel");
    detail->setFixedSize(363, 22);
    detail->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    *agree = DialogButton(row, "AgreeBtn", QStringLiteral("同意"));
    (*agree)->setFlat(true);
    grid->addWidget(text, 0, 0);
    grid->addWidget(detail, 1, 0);
    grid->addWidget(*agree, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

} // namespace

TApplyForm::TApplyForm(QObject* owner)
    : TBaseForm(FixedDesign(QStringLiteral("ApplyForm"), QStringLiteral("申请"), {520, 706}), owner),
      FPanel(ClientRect, "ApplyLv") {
    KeepInSlot(this, ApplyForm);
    PlaceBesideButtonBar();

    ApplyLv = FPanel.List();
    BtnLayout = FPanel.Bar();
    RefuseBtn = DialogButton(BtnLayout, "RefuseBtn", QStringLiteral("全部拒绝"), QSize(110, 30));
    CloseBtn = DialogButton(BtnLayout, "CloseBtn", QStringLiteral("关    闭"), QSize(110, 30));
    FPanel.AddRight(RefuseBtn);
    FPanel.AddRight(CloseBtn);

    connect(ApplyLv, &QListWidget::itemClicked, this, &TApplyForm::ApplyLvItemClick);
    connect(RefuseBtn, &QPushButton::clicked, this, &TApplyForm::RefuseBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TApplyForm::CloseBtnClick);

    // Only while this dialog is still the open one: a closed dialog fills nothing.
    QTimer::singleShot(FirstFillMs, this, [this] {
        if (ApplyForm.data() == this) RefreshList();
    });
}

TApplyForm::~TApplyForm() = default;

void TApplyForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TApplyForm::RefreshList() {
    std::vector<std::tuple<QString, QString, QString>> rows; // key, true name, account
    {
        TModelLock lock;
        if (Applicants)
            for (const auto& [key, student] : *Applicants)
                if (student) rows.emplace_back(key, student->truename, student->account);
    }
    ApplyLv->clear();
    for (const auto& [key, name, account] : rows) {
        QPushButton* agree = nullptr;
        // The name stays for readers of the list; the row shows it.
        QListWidgetItem* item = FPanel.AddRow(ItemWidget(name, account, &agree), 48, name);
        item->setData(KeyRole, key);
        item->setData(DetailRole, account);
        // Queued: the accept takes the item, and with it this button, away.
        connect(
            agree, &QPushButton::clicked, this,
            [this, key = key] {
                if (QListWidgetItem* item = ItemOf(key)) ApplyLvItemClick(item);
            },
            Qt::QueuedConnection);
    }
    RefreshWinStat();
}

QListWidgetItem* TApplyForm::ItemOf(const QString& key) const {
    for (int i = 0; i < ApplyLv->count(); ++i)
        if (ApplyLv->item(i)->data(KeyRole).toString() == key) return ApplyLv->item(i);
    return nullptr;
}

void TApplyForm::RemoveItem(QListWidgetItem* item) {
    delete ApplyLv->takeItem(ApplyLv->row(item));
}

TRandom& TApplyForm::Draws() const {
    return Random ? *Random : ProcessRandom();
}

void TApplyForm::Refuse(TStudent* student, const QString& why) {
    if (DmServer) DmServer->PushApplyResult(student, false);
    QMessageBox box(QMessageBox::Critical, windowTitle(), why, QMessageBox::Ok, this);
    Named(&box, "ApplyRefusedBox");
    box.exec();
}

void TApplyForm::ApplyLvItemClick(QListWidgetItem* item) {
    if (!item || item->listWidget() != ApplyLv) return;
    const QString key = item->data(KeyRole).toString();
    const TAdmitted admitted = Admit(key, Draws());
    // A student on the roster already stays listed: taking him in would leave one of the two
    // without an owner.
    if (admitted.outcome == TAdmission::OnRoster) return;
    RemoveItem(item);
    switch (admitted.outcome) {
    case TAdmission::TooOld:
        // The request stays in the map and comes back with the next refill.
        Refuse(admitted.student, QStringLiteral("客户端版本太低，不能接入本服务器。"));
        break;
    case TAdmission::Grouped:
        Refuse(admitted.student, QStringLiteral("已经完成分组，客户端不能接入。"));
        break;
    case TAdmission::Accepted: {
        // The push signs in, tells the main window and sends the group a second later.
        if (DmServer) DmServer->PushApplyResult(admitted.student, true);
        bool empty = true;
        {
            TModelLock lock;
            empty = !Applicants || Applicants->empty();
        }
        if (empty) SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_MORE, 0);
        break;
    }
    default:
        break;
    }
    RefreshWinStat();
}

void TApplyForm::RefuseBtnClick() {
    std::vector<std::unique_ptr<TStudent>> refused;
    {
        TModelLock lock;
        if (!Applicants) return;
        for (auto& [key, student] : *Applicants)
            if (student) refused.push_back(std::move(student));
        Applicants->clear();
    }
    for (const auto& student : refused)
        if (DmServer) DmServer->PushApplyResult(student.get(), false);
    {
        // Their connections and queued pushes may still name them: kept until the server stops.
        TModelLock lock;
        for (auto& student : refused)
            RefusedApplicants.push_back(std::move(student));
    }
    SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_MORE, 0);
    close();
}

void TApplyForm::CloseBtnClick() {
    close();
}

void TApplyForm::FillWinStat(omx3::ApplyWinPb& win) const {
    TModelLock lock;
    if (!Applicants) return;
    for (const auto& [key, student] : *Applicants) {
        if (!student) continue;
        omx3::TStudentPb* pb = win.add_students();
        pb->set_account(ToUtf8(student->account));
        pb->set_name(ToUtf8(student->truename));
    }
}

int TApplyForm::DoWinOpt(const QString& account) {
    const TAdmitted admitted = Admit(account, Draws());
    switch (admitted.outcome) {
    case TAdmission::TooOld:
        return -5;
    case TAdmission::Grouped:
        return -4;
    case TAdmission::Accepted:
        if (DmServer) DmServer->PushApplyResult(admitted.student, true);
        RefreshList();
        return 0;
    default:
        return -1;
    }
}
