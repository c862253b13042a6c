// The pick dialog ("挑人/抢答"): one tile per roster student; the teacher picks students at
// random among those who signed in, lets them race for it on their devices, or points at them,
// and hands the ones chosen to the teacher's or the classmates' scoring. The quick answer's
// places are taken on the connection threads in QuickAnswerState; the dialog opens and closes
// it there and shows its winners when the main window refreshes it. UI thread only.
#pragma once

#include "TBaseForm.h"
#include "TRandom.h"

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;
class TStudent;
class TStudentFrame;
class TTileWall;
namespace omx3 {
class PickPb;
} // namespace omx3

class TRouletteForm : public TBaseForm {
    Q_OBJECT
public:
    // random: where the pick draws from (a test passes a seeded one). Stores itself in
    // RouletteForm.
    explicit TRouletteForm(QObject* owner = nullptr, TRandom& random = ProcessRandom());
    ~TRouletteForm() override;

    // Redraws every tile, takes the quick answer's winners and updates the buttons; a quick
    // answer that closed itself since is reported to the handheld.
    void Refresh();
    void UpdateButtons();
    // FCandidates: the tiles of students with a sign-in time, in tile order.
    void BuildCandidates();
    // The handheld's part of the window state (rebuilds the candidates).
    void FillWinStat(omx3::PickPb& win);
    // The handheld's operations: 1 pick, 2 quick answer, 3 assign the accounts; 0 done, -1
    // refused (nothing changed).
    int DoWinOpt(int fun, int opt, const std::vector<QString>& accounts, int stuCnt);

    // The buttons; a null sender is the handheld (no question, no message).
    void RunBtnClick(QObject* sender = nullptr);
    void QuickBtnClick();
    void AssignBtnClick();
    void TeacherMarkBtnClick();
    void StudentMarkBtnClick();
    void CloseBtnClick();
    void GoTimerTimer();
    void RunTimerTimer();
    void TileClick(TStudentFrame* tile);

    // What the dialog holds now, for its tests.
    const std::vector<TStudentFrame*>& Tiles() const { return FTiles; }
    const std::optional<std::vector<TStudentFrame*>>& Picks() const { return FPicks; }
    const std::vector<TStudentFrame*>& Candidates() const { return FCandidates; }
    bool Picking() const;
    bool QuickOpen() const { return FQuickOpen; }
    bool AssignMode() const { return FAssignMode; }
    QSize TileDesign() const;

    // Frames left in the countdown: one per program, as only one pick dialog exists.
    static int GoFrameCount;

Q_SIGNALS:
    // A refresh has redrawn the dialog.
    void Refreshed();

public:
    QScrollArea* StudentSbox;
    QLabel* GoImg;
    QWidget* BtnLayout;
    QSpinBox* NumBox;
    QLabel* Label1;
    QPushButton* RunBtn;
    QPushButton* QuickBtn;
    QPushButton* AssignBtn;
    QPushButton* TeacherMarkBtn;
    QPushButton* StudentMarkBtn;
    QPushButton* CloseBtn;
    QTimer* GoTimer;
    QTimer* RunTimer;

protected:
    void FormShow() override;
    void FormResize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lays the tiles out over StudentSbox's visible area.
    void Arrange();
    void PlaceControls();
    // The dialog lost its slot (the lesson ended): it does nothing more.
    bool Gone() const;
    // Drops the pick, un-highlighting its tiles.
    void DropPicks();
    // The students of the tiles, with the model lock held.
    static std::vector<TStudent*> StudentsOf(const std::vector<TStudentFrame*>& tiles);
    // PUSH_RANDOM to the tiles' students.
    static void PushPicked(const std::vector<TStudentFrame*>& tiles);
    // Closes the quick answer on the devices' side: nobody takes a place any more.
    void EndQuick();
    // The winners of the quick answer so far become the pick; true when it closed itself.
    bool TakeQuickWinners();
    // Both marking buttons: the pick's students go to the marking dialog made by create.
    template <class Make> void HandToMarking(Make create);

    TRandom& FRandom;
    std::vector<TStudentFrame*> FTiles; // children of the scroll box's content
    std::optional<std::vector<TStudentFrame*>> FPicks;
    std::vector<TStudentFrame*> FCandidates;
    bool FQuickOpen = false;
    bool FAssignMode = false;
    bool FRefreshing = false;
    std::unique_ptr<TTileWall> FWall;
};
