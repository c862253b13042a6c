// Students' join requests ("申请"): the applicants waiting outside the roster, each with the
// button that accepts it into the lesson (signed in, grouped when the lesson groups at random),
// and the refusal of them all. The handheld reads the applicants, accepts one by account and
// refuses them all. Nothing in the host produces requests yet: whoever fills the applications
// map posts WM_NEW_APPLY, and the main window refreshes an open dialog.
#pragma once

#include "ListPanel.h"
#include "TBaseForm.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;
class TRandom;
class TStudent;
namespace omx3 {
class ApplyWinPb;
}

class TApplyForm : public TBaseForm {
    Q_OBJECT
public:
    // The item roles: the request's key (the applicant's account) and the detail line.
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int DetailRole = Qt::UserRole + 1;

    // Placed beside the button bar; the list fills half a second later.
    explicit TApplyForm(QObject* owner = nullptr);
    ~TApplyForm() override;

    // Refills the list from the applications map, in account order.
    void RefreshList();

    void CloseBtnClick();
    // Accepts the clicked item's request; a request that cannot join is refused (and stays).
    void ApplyLvItemClick(QListWidgetItem* item);
    // Refuses every request and closes the dialog; nothing without an applications map.
    void RefuseBtnClick();

    // The handheld's part of the window state: the applicants in account order.
    void FillWinStat(omx3::ApplyWinPb& win) const;
    // The handheld's accept of one request: 0 accepted, -1 no such request (or the account is
    // on the roster already), -4 the lesson's groups are set, -5 the client is too old.
    int DoWinOpt(const QString& account);

    // The source of the group draws; the process's unless a test sets one. Not owned.
    TRandom* Random = nullptr;

    QListWidget* ApplyLv;
    QWidget* BtnLayout;
    QPushButton* RefuseBtn;
    QPushButton* CloseBtn;

protected:
    void FormShow() override;

private:
    TListPanel FPanel;
    QListWidgetItem* ItemOf(const QString& key) const;
    void RemoveItem(QListWidgetItem* item);
    // A refusal by a rule: the device is told, the teacher reads why.
    void Refuse(TStudent* student, const QString& why);
    TRandom& Draws() const;
};
