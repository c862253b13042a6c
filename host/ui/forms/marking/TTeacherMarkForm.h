// The teacher scoring dialog ("教师打分"): one score tile per student picked in the pick
// dialog, each starting at the highest score; "确    定" adds the positive scores to the
// students' classroom performance and closes, "取    消" closes without storing. Created into
// TeacherMarkForm (CreateInSlot), owned by the pick dialog. UI thread only.
#pragma once

#include "FormRegistry.h" // TeacherMarkForm
#include "TBaseForm.h"

#include <vector>

class QPushButton;
class QScrollArea;
class TStudent;
class TStudentMarkFrame;
namespace omx3 {
class StartOptReq;
class TeacherMarkWinPb;
} // namespace omx3

class TTeacherMarkForm : public TBaseForm {
    Q_OBJECT
public:
    TTeacherMarkForm(QObject* owner, int maxScore, std::vector<TStudent*> students);

    void OkBtnClick();
    void CloseBtnClick();
    // The handheld's scores: each tile takes the first entry for its student (held within
    // the box's range), then as OkBtnClick. Returns 1.
    int DoWinOpt(const omx3::StartOptReq& request);
    // The handheld's view of the dialog: the highest score and the students in pick order, not
    // the scores being set.
    void FillWinStat(omx3::TeacherMarkWinPb& win) const;

    int MaxScore() const { return FMaxScore; }
    const std::vector<TStudentMarkFrame*>& StudentFrames() const { return FStudentFrames; }

    QScrollArea* StudentSbox;
    QWidget* Layout1;
    QPushButton* OkBtn;
    QPushButton* CloseBtn;

protected:
    void FormShow() override;
    void FormResize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayTiles();

    int FMaxScore = 0;
    std::vector<TStudent*> FStudents; // the roster's, in pick order
    std::vector<TStudentMarkFrame*> FStudentFrames;
    QWidget* FTileBox = nullptr; // the tiles' parent inside StudentSbox
};
