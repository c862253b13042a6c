// The whiteboard form: a frameless window over the whole primary monitor on which the teacher
// writes on pages, erases, zooms and pans, with a tool bar at its bottom edge and three
// option panels above it. One instance per shell, created hidden at start.
//
// The board works in physical pixels: the page is painted into a backing image of the
// window's physical size, only when something made it dirty, and the live piece of a stroke
// is drawn straight into that image. Qt's logical coordinates are converted in ToPhysical and
// ToLogical alone.
#pragma once

#include "BoardPaint.h"
#include "TPage.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct TDisplayMonitor;
class QLabel;
class TBoardControl;
class TBoardPanel;

// What a touch event does, as the board reads it.
enum class TTouchAction { None, Up, Down, Move, Cancel };

// The half side of the block eraser in page units: display scale × 50 / 100.
inline std::int32_t EraserHalfSize = 50;

class TBoardForm : public QWidget {
    Q_OBJECT

public:
    // The board's millisecond clock: differences are taken modulo 2^32.
    using TClock = std::function<std::uint32_t()>;

    // display: the primary monitor's record; it must outlive the form. Loads the grid tiles
    // and panel pictures (throws when one cannot be loaded) and makes the first page. clock:
    // the monotonic clock unless a test passes its own.
    TBoardForm(QWidget* owner, const TDisplayMonitor* display, TClock clock = {});
    ~TBoardForm() override;

    // Pages and files. These throw std::runtime_error with the board's message.
    void GotoPage(int index);
    void NewPage();
    // Shows a picture file as a page background (on the current page while it has no strokes,
    // else on a new page) and shows the board. ownPicture false: the host's picture, handed
    // back by SavePageToFile.
    void OpenImage(const QString& path, bool ownPicture);
    bool IsAnnotatingHostImage() const { return !FOwnPicture; }
    // Writes the page that received the host's picture to path. False, and nothing written,
    // when that page no longer exists (the pages were freed since).
    bool SavePageToFile(const QString& path);
    // Asks for a folder and writes pages 0 .. current there as "<index>.jpg".
    void ExportPages();
    // Destroys every page and empties the board's temporary folder; no page is current after.
    void FreeBoardPages();

    void RefreshToolBar();
    void UpdateSelectionMarkers();

    // The bar's and panels' handlers.
    void PriorImgClick();
    void NextImgClick();
    void CreateImgClick();
    void BoardImgClick();
    void PenImgClick();
    void EraserImgClick();
    void UndoImgClick();
    void SaveImgClick();
    void CloseImgClick();
    void PriorImgMouseEnter(TBoardControl* sender);
    void PriorImgMouseLeave(TBoardControl* sender);
    void ColorRedRectClick(TBoardControl* sender);
    void Width1RectClick(TBoardControl* sender);
    void ModelSoftImgClick(TBoardControl* sender);
    void EraserRectImgClick(TBoardControl* sender);
    void EraserCleanImgClick();
    void BoardGreenImgClick(TBoardControl* sender);
    void TypeNoneImgClick(TBoardControl* sender);
    void SizeXiaoImgClick(TBoardControl* sender);

    // Input, in physical pixels of the client area.
    void FormMouseDown(Qt::MouseButton button, float x, float y);
    void FormMouseMove(Qt::MouseButtons buttons, float x, float y);
    void FormMouseUp(Qt::MouseButton button, float x, float y);
    void FormMouseWheel(int delta, float x, float y);
    // False when a one-finger press landed on the bar or an open panel: the touch is then
    // left to Qt, whose mouse synthesis clicks the control under it. allLifted: an up after
    // which no contact remains (Qt may lift several fingers in one event); it always ends a
    // gesture.
    bool FormTouch(const std::vector<QPointF>& touches, TTouchAction action, bool allLifted = false);
    bool PenDown(int x, int y);
    void PenMove(int x, int y, bool pressed);
    void PenUp(int x, int y);
    void ConstrainView();
    void DragReset();

    // The shell's pen-button handler, which the Close button hands the board to. Without one,
    // Close hides the board itself.
    std::function<void()> PenButtonHandler;
    // The folder picker of the export (the common one unless a test sets its own).
    std::function<bool(QWidget* owner, const QString& title, QString& folder)> FolderPicker;

    // What the shell and tests read.
    double Zoom() const { return FZoom; }
    std::int32_t PanX() const { return FPanX; }
    std::int32_t PanY() const { return FPanY; }
    std::int32_t PageIndex() const { return FPageIndex; }
    std::int32_t Tool() const { return FTool; }
    std::int32_t InputState() const { return FInputState; }
    std::int32_t PenColor() const { return FPenColor; }
    std::int32_t PenWidth() const { return FPenWidth; }
    std::int32_t PenModel() const { return FPenModel; }
    std::int32_t BackgroundKind() const { return FBackgroundKind; }
    std::int32_t GridType() const { return FGridType; }
    std::int32_t GridSize() const { return FGridSize; }
    const std::optional<QRectF>& EraserOutline() const { return FEraserOutline; }
    const QImage* Picture() const { return FPicture ? &*FPicture : nullptr; }
    // The backing image, physical pixels, as last painted or drawn into.
    const QImage& Backing() const { return FBacking; }
    // Full repaints of the backing image so far (a live piece is not one).
    int PaintCount() const { return FPaintCount; }
    // The board's width and height in physical pixels.
    int BoardWidth() const { return FBacking.width(); }
    int BoardHeight() const { return FBacking.height(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class TBoardFormTest;

    void BuildControls();
    void BuildToolBar();
    void BuildPenPanel();
    void BuildEraserPanel();
    void BuildBoardPanel();
    void FormShow();
    // Places the bar and scales the panels for the board's size and the display scale.
    void LayoutBars();
    void Place(QWidget* control, const QRect& physical);
    void PlacePanelAbove(TBoardPanel* panel, TBoardControl* button);
    void TogglePanel(TBoardPanel* panel);
    void HidePanels();
    QRect PhysicalGeometry(const QWidget* control) const;
    bool OnBarOrPanel(QPointF point) const;

    QPointF ToPhysical(QPointF logical) const;
    QRect ToLogical(const QRectF& physical) const;
    double Ratio() const;
    std::uint32_t Now() const { return FClock(); }

    // The Part's repaint: the backing image is painted again at the next paint.
    void Repaint();
    // Shows a live piece drawn into the backing image (physical rectangle).
    void ShowPiece(const QRectF& physical);
    TPage* CurrentPage() const;

    // Pen input helpers.
    void FreeEraserOutline();
    QRectF OutlineAt(int x, int y) const;
    TStrokePoint EraseRectAt(std::uint32_t time, int x, int y) const;
    void WidenInk(TPage& page, int x, int y) const;
    // Converts the stroke being drawn to page coordinates; the drawing state ends.
    void FinishStroke();
    void TakeBackLiveStroke(TPage& page);

    // Zoom and pan helpers.
    void SetAnchor(float x, float y);
    void PanStep(const std::vector<QPointF>& touches);
    void PinchStep(const std::vector<QPointF>& touches);
    void TwoFingerSetUp(const std::vector<QPointF>& touches);
    bool ViewInBounds(double z, int minX, int minY, int maxX, int maxY) const;
    void SettleStep();
    double FitZoom() const;

    // Shows what a handler raised: exceptions never cross the event loop.
    void Guard(const std::function<void()>& action);

    const TDisplayMonitor* FDisplay; // not owned
    TClock FClock;
    double FZoom = 1.0;
    std::int32_t FPanX = 0;
    std::int32_t FPanY = 0;
    std::uint32_t FLastTouchTime = 0;
    std::int32_t FPageIndex = -1;
    std::optional<QRectF> FEraserOutline;
    std::optional<QImage> FPicture;
    bool FOwnPicture = true;
    std::int32_t FTool = 0;
    std::int32_t FBackgroundKind = 0;
    std::int32_t FGridType = 0;
    std::int32_t FGridSize = 0;
    std::int32_t FPenColor = 0;
    std::array<TBoardControl*, 6> FColorRects{};
    std::int32_t FPenWidth = 0;
    std::array<TBoardControl*, 3> FWidthRects{};
    std::int32_t FPenModel = 1;
    std::array<TBoardControl*, 2> FModelImages{};
    std::int32_t FInputState = 0;
    double FPinchZoom = 0;
    std::int32_t FPinchDistance = 0;
    float FAnchorX = 0;
    float FAnchorY = 0;
    std::array<TBoardControl*, 4> FBackgroundImages{};
    std::array<TBoardControl*, 3> FGridTypeImages{};
    std::array<TBoardControl*, 3> FGridSizeImages{};
    std::array<TBoardControl*, 3> FEraserImages{};

    // The controls (owned by the form through Qt's parent).
    TBoardPanel* FBarRect = nullptr;
    std::array<TBoardControl*, 9> FToolButtons{};
    QLabel* FPageLabel = nullptr;
    TBoardPanel* FPenRect = nullptr;
    TBoardPanel* FEraserrRect = nullptr;
    TBoardPanel* FBoardRect = nullptr;
    TBoardControl* FColorSelectRect = nullptr;
    TBoardControl* FThicknessSelectRect = nullptr;
    TBoardControl* FModelSelectRect = nullptr;
    TBoardControl* FEraserSelectRect = nullptr;
    TBoardControl* FBkgSelectRect = nullptr;
    TBoardControl* FTypeSelectRect = nullptr;
    TBoardControl* FSizeSelectRect = nullptr;

    // The stroke being drawn in screen pixels (the current page's, not owned), and whether
    // the mouse began it; null once it is in page coordinates.
    TStroke* FLiveStroke = nullptr;
    bool FLiveByMouse = false;
    // The screen point at which the anchor was last taken from the pointer.
    std::optional<QPoint> FAnchorAt;
    // The page that received the host's picture (not owned); null when there is none.
    const TPage* FHostPage = nullptr;

    QImage FBacking;
    TBackgroundCache FCache;
    bool FDirty = true;
    int FPaintCount = 0;

    // The settle animation: 40 ms steps toward the bounds taken when it started.
    QTimer FSettle;
    int FSettleSteps = 0;
    double FSettleZoom = 1.0, FSettleZoomStep = 0;
    int FSettleMinX = 0, FSettleMinY = 0, FSettleMaxX = 0, FSettleMaxY = 0;
    int FSettleStepX = 0, FSettleStepY = 0;
};

// The shell's one board form, null until the main window made it.
extern TBoardForm* BoardForm;
// Frees the pages of the shell's board (FreeBoardPages on BoardForm when it exists).
void FreeBoardPages();
