// The grouping dialog ("分组"): one tile per roster student with its group in the badge, and
// four ways to group the lesson once: dealt at random, from a stored grouping, set by the
// teacher (click or paint tiles with a chosen group), or chosen by the students up to a maximum
// per group. OK hands the grouping to the lesson and announces it to the devices.
#pragma once

#include "TBaseForm.h"
#include "TGroupMode.h"
#include "TRandom.h"

#include <array>
#include <memory>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class TStudentFrame;
class TTileWall;
namespace omx3 {
class GroupOptPb;
class GroupWinPb;
} // namespace omx3

class TGroupForm : public TBaseForm {
    Q_OBJECT
public:
    // random: where the dealings draw from (a test passes a seeded one).
    explicit TGroupForm(QObject* owner = nullptr, TRandom& random = ProcessRandom());
    ~TGroupForm() override;

    // Redraws every tile (connections and sign-ins show). UI thread.
    void RefreshTiles();

    void CloseBtnClick();
    void OkBtnClick();
    void RandomBtnClick();
    void PregroupBtnClick();
    void TeacherBtnClick();
    void FreeBtnClick();
    void GroupNum1Click(int group);
    void GroupNumBoxChange();
    void TileClick(TStudentFrame* tile);
    // A move with the left button held over tile.
    void TileMouseMove(TStudentFrame* tile);
    // The lesson keeps no stored groupings yet: an index names none, and nothing changes.
    void ApplyStoredGrouping(int index);

    // The handheld's part of the window state: the roster's size (the lesson keeps no stored
    // groupings to list).
    void FillWinStat(omx3::GroupWinPb& win) const;
    // The handheld's operations: 1 confirm (1 formed, -2 or -3 refused, 0 nothing while OK is
    // disabled), 2 choose a mode (1), anything else 0.
    int DoWinOpt(int fun, const omx3::GroupOptPb& opt);

    // The pressed mode, none when no mode is.
    TGroupMode CurrentMode() const;
    const std::vector<TStudentFrame*>& Tiles() const { return FTiles; }

    QWidget* Layout2;
    QPushButton* CloseBtn;
    QPushButton* OkBtn;
    QLabel* HiteLabel;
    QGroupBox* GroupBox1;
    QToolButton* RandomBtn;
    QToolButton* PregroupBtn;
    QToolButton* TeacherBtn;
    QToolButton* FreeBtn;
    QButtonGroup* GroupType;
    QGroupBox* ParamsBox;
    QLabel* Label1;
    QSpinBox* GroupNumBox;
    QWidget* GroupNumBar;
    QButtonGroup* GroupNum;
    QLabel* MaxLabel;
    QSpinBox* MaxBox;
    QScrollArea* StudentSbox;

protected:
    void FormShow() override;
    void FormResize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Arrange();
    void PlaceControls();
    int RosterSize() const;
    // Deals every tile a group (badges on); nothing with fewer than two students.
    void Deal(int maxDraws);
    // Every student without a group, badges on.
    void ClearGroups();
    void SetGroup(TStudentFrame* tile, int group);
    int GroupOf(TStudentFrame* tile) const;
    // The group-number button pressed and visible, 0 when none is.
    int SelectedGroup() const;
    void ShowGroupButtons(int count);
    void CheckComplete();
    // With fewer than two students nobody can be grouped: OK stays off and the hint shows.
    void KeepOkForFewStudents();
    void SetMaxBoxRange();
    // 1 formed; -2, -3 refused; 0 nothing to form. Asks nothing.
    int Confirm();
    // Forms the lesson's groups from what the dialog shows, announces them and closes.
    void FormGroups();

    TRandom& FRandom;
    std::vector<TStudentFrame*> FTiles; // the tiles are the dialog's children
    std::unique_ptr<TTileWall> FWall;
    std::array<QToolButton*, 4> FModeButtons{};
    std::array<QToolButton*, 9> FGroupNumButtons{};
};
