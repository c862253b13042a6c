// The peer marking dialog ("打分"): students mark classmates from their devices, and the
// dialog shows who has handed in his marks, the answers being marked and a chart of the
// scores. Answer mode: the answer wall opened it for its question, whose marking already runs.
// Picked-students mode: the pick dialog opened it for the students picked there, and the
// teacher starts the marking with a highest mark. Created into MarkForm (CreateInSlot).
//
// The marks live in MarkFormState under the model lock: the dialog opens that state when it
// is built and closes it when it closes; MARK stores there on the devices' threads and never
// waits for this dialog, which redraws from a snapshot on the UI thread. UI thread only.
#pragma once

#include "TBaseForm.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class TAnswerFrame;
class TQuestionContent;
class TScoreChart;
class TStudent;
class TStudentFrame;
namespace omx3 {
class StuMarkWinPb;
}

// Where a grid places tile i: n tiles of one size in rows as wide as the box allows (at least
// one column), or n answer tiles in a square grid of at most 4 columns over a tab control.
QPoint StudentTileSpot(int i, QSize tile, int boxWidth);
QRect AnswerTileRect(int i, int n, QSize tabControl, int header);

// Places the tiles of a scrolled box in rows of `boxWidth` and sizes the box to hold them.
template <class Tile> void LayTileBox(QWidget* box, const std::vector<Tile*>& tiles, int boxWidth) {
    if (tiles.empty()) return;
    box->setUpdatesEnabled(false);
    QRect used;
    for (int i = 0; i < int(tiles.size()); ++i) {
        Tile* tile = tiles[std::size_t(i)];
        tile->move(StudentTileSpot(i, tile->size(), boxWidth));
        used |= tile->geometry();
    }
    box->resize(std::max(boxWidth, used.right() + 1), used.bottom() + 1);
    box->setUpdatesEnabled(true);
}

class TMarkForm : public TBaseForm {
    Q_OBJECT
public:
    // Answer mode: the answer wall's current question (its score above 0).
    TMarkForm(QObject* owner, TQuestionContent* content);
    // Picked-students mode: the picked students, in pick order.
    TMarkForm(QObject* owner, std::vector<TStudent*> students);
    ~TMarkForm() override;

    void RunBtnClick();
    void CloseBtnClick();
    // Rebuilds the tiles' highlight, the counter and the bars from the marks.
    void Refresh();
    // The handheld's operations: 1 shows tab opt; 2 sets the highest mark and starts. 0 done,
    // -2 already running, -1 another fun.
    int DoWinOpt(int fun, int opt);
    // The handheld's view of the dialog.
    void FillWinStat(omx3::StuMarkWinPb& win) const;

    bool Running() const;
    bool AnswerMode() const { return FContent != nullptr; }
    const std::vector<TStudentFrame*>& StudentFrames() const { return FStudentFrames; }
    const std::vector<TAnswerFrame*>& AnswerFrames() const { return FAnswerFrames; }

    QTabWidget* MainTc;
    QWidget* ActTab;
    QWidget* StudentTab;
    QScrollArea* MarkSbox;
    QLabel* CounterLabel;
    QWidget* MarkTab;
    TScoreChart* MarkChart;
    QWidget* Layout2;
    QPushButton* CloseBtn;
    QLabel* Label1;
    QPushButton* RunBtn;
    QSpinBox* MaxScoreBox;

protected:
    void FormShow() override;
    void FormResize() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMarkForm(QObject* owner, TQuestionContent* content, std::vector<TStudent*>* students);
    void BuildDesign();
    void CreateStudentFrames();
    void CreateAnswerFrames();
    void LayStudentTiles();
    void LayAnswerTiles();
    void FormClose();
    void TabChanged(int index);

    TQuestionContent* FContent = nullptr; // answer mode; the model's
    std::vector<TStudent*> FPicked;       // picked-students mode; the roster's
    std::vector<TStudentFrame*> FStudentFrames;
    std::vector<TAnswerFrame*> FAnswerFrames;
    QWidget* FStudentBox = nullptr; // the tiles' parent inside MarkSbox
    int FRosterSize = 0;
    bool FClosed = false;
};
