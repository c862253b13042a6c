// The sign-in board ("签到"): one tile per roster student, coloured by sign-in state, a counter
// of arrived and missing students, order by number or by sign-in, a scrolling grid or every tile
// stretched to fill the board, the teacher's agent sign-in and leave, and the switch that lets
// students off the roster join. It polls the roster every third second; the handheld reads and
// changes its view and its switch; each change refreshes its window-state record.
#pragma once

#include "TBaseForm.h"
#include "Typedef.h"

#include <QCollator>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTimer;
class TStudent;
class TStudentFrame;
class TTileWall;
namespace omx3 {
class SignWinPb;
}

// What a tile is ordered by: its student's number and first sign-in time (0: none).
struct TSignOrderKey {
    QString Number;
    TDateTime SigninTime = 0;
};

// True when a goes before b. By sign-in: earlier signed-in students first, then those without a
// time; equal times and the order by number compare the numbers as text by collator.
bool SignInBefore(const TSignOrderKey& a, const TSignOrderKey& b, bool bySignIn, const QCollator& collator);

// Ticks of the board's timer; it keeps its count from one board to the next. UI thread.
extern int RefreshTicks;
// The tile whose background the pointer entered last; the agent menu acts on its student.
extern QPointer<TStudentFrame> HoverTile;

class TSignInForm : public TBaseForm {
    Q_OBJECT
public:
    explicit TSignInForm(QObject* owner = nullptr);
    ~TSignInForm() override;

    // New roster students get tiles, every tile is redrawn and the counter updated.
    void RefreshTiles();

    void RefreshTimerTimer();
    void TileImgClick() { ShowView(true); }
    void StretchImgClick() { ShowView(false); }
    void OrderCombChange();
    // One handler for the three items of the agent menu.
    void AgentSigninItemClick(QAction* item);
    void ApplyCboxChange();
    void CloseBtnClick();

    // The handheld's part of the window state, as the board shows it now.
    void FillWinStat(omx3::SignWinPb& win) const;
    // The handheld's operations: 1 order, 2 and 3 the view, 4 the joining switch. False for
    // any other fun.
    bool DoWinOpt(int fun, int opt);

    // Tiles in display order.
    const std::vector<TStudentFrame*>& Tiles() const { return FTiles; }
    bool TileView() const { return FTileView; }

    QWidget* Layout1;
    QLabel* CntLabel;
    QComboBox* OrderComb;
    TIconImage* StretchImg;
    TIconImage* TileImg;
    QScrollArea* StudentSbox;
    QMenu* SigninMenu;
    QAction* AgentSigninItem;
    QAction* SickLeaveItem;
    QAction* PersonalLeaveItem;
    QTimer* RefreshTimer;
    QWidget* Layout2;
    QCheckBox* ApplyCbox;
    QPushButton* CloseBtn;

protected:
    void FormShow() override;
    void FormResize() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddTile(TStudent* student, const QString& number);
    void Arrange();
    void PlaceBars();
    // The grid (tileView) or the stretched tiles, the toggles and the handheld told.
    void ShowView(bool tileView);

    bool FRefreshing = false;
    std::vector<TStudentFrame*> FTiles; // the tiles are the board's children
    std::map<QString, TStudentFrame*> FTileByStudent;
    // Each tile's order, as the last roster read found it.
    std::map<const TStudentFrame*, TSignOrderKey> FTileKeys;
    bool FTileView = true;
    std::unique_ptr<TTileWall> FWall;
    QCollator FCollator;
};
