// The answer wall ("答案") of one activity: a tile per roster student or per group, a counter
// of submitted answers, the remaining time, four orders and two views (a scrolling grid or
// every tile stretched over the box), and the commands that end the activity, switch delayed
// submission, start peer marking or teacher scoring, enlarge answers and chart the options.
// The teacher's handheld reads its state and drives it (FillWinStat, DoWinOpt, DoViewOpt).
//
// It holds the activity and its content through model references: a lesson that ends under
// it (or under one of its modal dialogs) leaves it nothing to read, and every handler tests
// the reference again after a modal dialog returns. Rebuilds are coalesced by a 100 ms
// single-shot timer on the UI thread; each rebuild copies what the counter and the order read
// in one hold of the model lock and works on that copy.
#pragma once

#include "AnswerWallRules.h"
#include "ModelLock.h"
#include "TRegistryForm.h"
#include "thread/Worker.h"

#include <QCollator>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class TAct;
class TAnswer;
class TAnswerFrame;
class TContent;
class TGroupworkContent;
class TOptionQuestionContent;
class TPaperContent;
class TRandom;
class TReplyQuestionContent;
class TStudent;
class TTileWall;
namespace omx3 {
class ActOptPb;
class StudentAnswerPb;
} // namespace omx3

class TAnswerForm : public TRegistryForm {
    Q_OBJECT
public:
    // The wall of act (a current activity; null: a wall with nothing to show) and content
    // (the act's own when null). Fills AnswerForm; the caller shows it. UI thread.
    TAnswerForm(QObject* owner, TAct* act, TContent* content = nullptr);
    // The current lesson's activity of that number (none when there is no such activity).
    explicit TAnswerForm(qint32 actNumber, QObject* owner = nullptr);
    ~TAnswerForm() override;

    // Asks for a rebuild within about 100 ms; any number of calls in that time give one.
    void RequestRefresh();
    // The rebuild: new roster students get tiles, every tile is redrawn, the tiles sorted and
    // laid out when something moved, the counter, the time and the end button updated.
    void RefreshTiles();
    // The order of OrderCbox between two tiles, as the last rebuild read them: negative when
    // a comes first.
    int CompareTiles(const TAnswerFrame* a, const TAnswerFrame* b) const;

    void TileClick(QObject* sender);
    void TileDblClick(QObject* sender);

    // Commands; a null sender (the handheld) asks no confirmation.
    void CloseBtnClick(QObject* sender);
    void RemainTimeTimerTimer();
    void ExitBtnClick();
    void MarkBtnClick(QObject* sender);
    void TeacherMarkBtnClick(QObject* sender);
    void ShowBtnClick();
    void ChartBtnClick();
    void StretchImgClick() { ShowView(false); }
    void TileImgClick() { ShowView(true); }
    void OrderCboxChange();

    // The handheld: the wall's part of the window state, the admission of an operation (0
    // admitted, -1 refused, -6 a choice question without correct answer) and the operation
    // itself, 100 ms later (true when fun names one).
    void FillWinStat(omx3::StudentAnswerPb& out) const;
    int DoWinOpt(int fun, int opt, const omx3::ActOptPb& actOpt);
    bool DoViewOpt(int fun, int opt);
    // The choice question's multiple flag and option count; false without one.
    bool ChoiceFacts(qint32& isMult, qint32& optionCnt) const;

    // Pairs the answers for peer marking and tells each marker what to mark: every pending
    // mark (-1) is written in one hold of the model lock before the first PUSH_MARK leaves.
    // Runs on a worker; random: the draw of the rotation (the process's when null).
    static void DispatchPeerMarks(TModelRef<TReplyQuestionContent> question,
                                  std::vector<TModelRef<TAnswer>> answers, TRandom* random = nullptr);
    // Where peer marking draws from; tests put a seeded source here. UI thread.
    static inline TRandom* PeerMarkRandom = nullptr;

    qint32 ActNumber() const { return FActNumber; }
    const std::vector<TAnswerFrame*>& Tiles() const { return FTiles; }
    bool TileView() const { return FTileView; }
    bool GroupTiles() const { return FGroupTiles; }
    bool TeacherScoring() const { return FTeacherScoring; }
    // Rebuilds run so far, and layouts that placed the tiles.
    int RebuildCount() const { return FRebuilds; }
    int LayoutCount() const { return FLayouts; }
    // Whether a rebuild is waiting for its timer.
    bool RefreshPending() const;

    QWidget* Layout1;
    QLabel* CntLabel;
    QLabel* RemainTimeLabel;
    QComboBox* OrderCbox;
    TIconImage* StretchImg;
    TIconImage* TileImg;
    QScrollArea* AnswerSbox;
    QWidget* Layout2;
    QPushButton* ShowBtn;
    QPushButton* MarkBtn;
    QPushButton* TeacherMarkBtn;
    QPushButton* ChartBtn;
    QPushButton* CloseBtn;
    QPushButton* ExitBtn;
    QTimer* RemainTimeTimer;

protected:
    void FormShow() override;
    void FormResize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TActView; // what the buttons and the time read of the act, copied under the lock
    void BuildDesign();
    void PlaceBars();
    void SetUpButtons();
    void CreateTiles();
    TAnswerFrame* AddStudentTile(TStudent* student, const QString& number);
    // Makes tiles for the roster's students that have none, in the roster's order, for budgetNs
    // (no bound when negative) and until the wall has upTo tiles; true when it made any, the
    // layout then asked for.
    bool BuildSomeTiles(qint64 budgetNs, std::size_t upTo = SIZE_MAX);
    // Every tile made and laid out now: what goes through the whole wall calls it first.
    void BuildAllTiles();
    // A later pass of the open: some tiles made and laid out, another pass asked for if any are left.
    void BuildTilesPass();
    void TrimOrders();
    TActView ReadAct() const;
    void ShowTime(const TActView& view);
    QString WantedCloseCaption(const TActView& view) const;
    // Copies the tiles' sort keys and the counter's figures in one hold of the lock.
    TWallCount Snapshot();
    void SortTiles();
    void LayOut();
    // The grid (tileView) or the stretched tiles, the toggles and the handheld told.
    void ShowView(bool tileView);
    // The answer of a tile: the group's when the act is answered by groups. Model lock held.
    TAnswer* AnswerOf(const TAnswerFrame* tile) const;
    // Opens the detail view over the answers; false (and an error box) when it failed.
    bool OpenDetail(std::vector<TAnswer*> answers, int start, bool wholeWall);
    void ShowError(const QString& text);
    bool Confirm(const QString& text);
    void WinStatChanged();

    TModelRef<TAct> FAct;
    TModelRef<TContent> FContent;
    TModelRef<TOptionQuestionContent> FOptionQuestion;
    TModelRef<TReplyQuestionContent> FReplyQuestion;
    TModelRef<TPaperContent> FPaper;
    TModelRef<TGroupworkContent> FGroupwork;
    qint32 FActNumber = 0;
    bool FHasAct = false;
    std::vector<TAnswerFrame*> FTiles; // display order; the tiles are the scroll box's children
    std::map<QString, TAnswerFrame*> FTileByStudent;
    std::map<const TAnswerFrame*, TWallTileKey> FTileKeys; // as the last snapshot read them
    bool FTeacherScoring = false;
    std::unique_ptr<TTileWall> FWall;
    QTimer* FRefreshTimer; // single-shot, 100 ms: the coalesced rebuild
    QTimer* FBuildTimer;   // single-shot, 0 ms: the next pass that makes tiles
    int FUnbuilt = 0;      // roster students without a tile at the last count
    bool FRebuilding = false;
    bool FRefreshAgain = false; // a request came while a rebuild ran
    bool FTileView = true;
    bool FGroupTiles = false;
    bool FRunning = false;   // the act ran at the last snapshot
    bool FIndividual = true; // the act is answered one by one
    // Layout memory of this wall: the visible size at the last layout, and a layout asked for
    // whatever the size.
    int FLastLayoutWidth = 0;
    int FLastLayoutHeight = 0;
    bool FLayoutForced = false;
    // The peer-marking dispatchers this wall started; the destructor joins them.
    std::list<omx::platform::TWorker> FMarkWorkers;
    int FRebuilds = 0;
    int FLayouts = 0;
    QCollator FCollator;
};
