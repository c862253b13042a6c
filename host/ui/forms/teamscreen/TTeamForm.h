// The group-screen mode dialog ("分组研讨"): independent display, main-screen broadcast, the
// broadcast of one group's screen or the comparison of several. It shows one tile per group of
// the lesson (or per group screen that logged in), keeps the teacher's pending choice apart
// from the running one, and on OK stops the running mode, applies the choice, tells the group
// screens and, for main-screen broadcast, pushes the teacher's screen to each connected one.
// While it exists the stream supervisor idles. It belongs to no lesson and, unlike the
// lesson's dialogs, tells the main window nothing when it goes.
#pragma once

#include "TBaseForm.h"
#include "TTeam.h"

#include <QTimer>

#include <chrono>
#include <set>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QTabWidget;
namespace omx3 {
class ScreenOptPb;
}

class TTeamForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TTeamForm(QObject* owner = nullptr);
    ~TTeamForm() override;

    void ModeTabChange();
    void SubScreenClick(QPushButton* sender);
    void Refresh();
    // Stops the running mode, applies the pending one and closes, in steps on UI timers. A
    // call while one runs is dropped.
    void OkBtnClick();
    void CancelBtnClick();
    // The handheld's choice: taken as the pending one and applied with OkBtnClick. Dropped
    // (and logged) while an apply runs.
    void SetMode(const omx3::ScreenOptPb& option);
    // The handheld's functions 1 to 3: nothing to do.
    void DoNothing([[maybe_unused]] int fun, [[maybe_unused]] int opt) {}

    // True from OK (or SetMode) until the choice is applied or given up.
    bool Applying() const { return FApplying; }

    QLabel* Image1;
    QLabel* Label3;
    QLabel* Label4;
    QTabWidget* ModeTab;
    QWidget* MainItem;
    QWidget* AloneItem;
    QWidget* SyncItem;
    QWidget* CompareItem;
    QLabel* Label1;
    QLabel* Label2;
    QWidget* SubScreenBox;
    QWidget* BtnLayout;
    QPushButton* CancelBtn;
    QPushButton* OkBtn;

    // The pending choice; equal to the running one until a tab or tile changes it.
    TTeamScreenMode FMode = TTeamScreenMode::Independent;
    int FSyncNum = 0;
    std::set<int> FCompareNums;
    int FScreenCount = 0;
    std::vector<QPushButton*> FScreenButtons;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildTiles();
    void SelectModeTab();
    void StopStep();
    void WaitOutStop();
    void ApplyStep();
    void EndApply();

    QButtonGroup* FTileGroup = nullptr;
    bool FApplying = false;
    bool FCloseWanted = false;                        // a close arrived during an apply: it follows the apply
    std::chrono::steady_clock::time_point FStoppedAt; // when the stop step told the screens
    QTimer FStepTimer;
};
