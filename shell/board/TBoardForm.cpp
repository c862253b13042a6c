// The board form: construction, placement and scaling, the backing image and its paint, and
// the routing of Qt's events to the board's handlers.
#include "TBoardForm.h"

#include "BoardControls.h"
#include "BoardResources.h"
#include "PagePicture.h"
#include "SelectFolder.h"
#include "TZkDisplay.h"
#include "Utils.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTouchEvent>
#include <QWheelEvent>

#include <chrono>
#include <cmath>

// Joins Qt's event and widget world, which counts in logical pixels, to board handlers that work
// in physical ones. Mouse, wheel and touch events are converted by ToPhysical and passed to the
// Form handlers. In the other direction, LayoutBars computes physical rectangles and Place
// converts them back. Repaint only marks the backing image stale; the next paintEvent rebuilds it
// through PaintBoard and copies the exposed part to the window. The size of FBacking is the
// board's size, so it must be set before anything is laid out.
TBoardForm* BoardForm = nullptr;

namespace {

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days; only differences
// between two readings mean anything.
std::uint32_t MonotonicMs() {
    using namespace std::chrono;
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// The order counts: the controls must exist before they are hidden, and the settings and backing
// image are in place before NewPage runs. BoardForm is set near the end, so a failure while
// loading leaves the global untouched.
TBoardForm::TBoardForm(QWidget* owner, const TDisplayMonitor* display, TClock clock)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), FDisplay(display),
      FClock(clock ? std::move(clock) : TClock(MonotonicMs)) {
    setObjectName(QStringLiteral("BoardForm"));
    setWindowTitle(QStringLiteral("黑板"));
    // Every pixel comes from the backing image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Move events are wanted with no button held as well.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    FolderPicker = SelectFolder;

    LoadGridTiles();
    // Integer arithmetic: a display scale of 150 gives 75.
    EraserHalfSize = FDisplay->Scale * 50 / 100;
    BuildControls();
    FBarRect->hide();
    HidePanels();

    // A named local, because config may refer to it until the constructor ends.
    const TSysConfig defaults{QString()};
    const TSysConfig& config = SysConfig ? *SysConfig : defaults;
    MaxPictureWidth = config.maxWidth;
    MaxPictureHeight = config.maxHeight;
    FPenWidth = config.penWidth;
    FPenModel = config.penModel;
    FBackgroundKind = config.bkg;
    FGridType = config.gridType;
    FGridSize = config.gridSize;

    // Sized for the monitor from the start, so that a picture opened before the first
    // showing is fitted to the board it will be shown on.
    const TRect monitor = FDisplay->MonitorRect;
    resize(ToLogical(QRectF(0, 0, monitor.Width(), monitor.Height())).size());
    FBacking = QImage(std::max(1, monitor.Width()), std::max(1, monitor.Height()),
                      QImage::Format_ARGB32_Premultiplied);

    FSettle.setInterval(40);
    connect(&FSettle, &QTimer::timeout, this, [this] { SettleStep(); });

    NewPage();
    HidePanels();
    RefreshToolBar();
    // The first form keeps the global; a later one does not replace it.
    if (!BoardForm) BoardForm = this;
    if (config.autoEnter) show();
}

TBoardForm::~TBoardForm() {
    if (BoardForm == this) BoardForm = nullptr;
    FreeBoardResources();
}

double TBoardForm::Ratio() const {
    const double r = devicePixelRatioF();
    return r > 0 ? r : 1.0;
}

QPointF TBoardForm::ToPhysical(QPointF logical) const {
    return logical * Ratio();
}

// Rounds outward to whole logical pixels, so the result always covers the physical area. At ratio
// 1.5, x 10 and width 100 span 6.67 to 73.33 and become x 6, width 68.
QRect TBoardForm::ToLogical(const QRectF& physical) const {
    const double r = Ratio();
    return QRectF(physical.x() / r, physical.y() / r, physical.width() / r, physical.height() / r)
        .toAlignedRect();
}

// Gives the area relative to the form, however deeply the control is nested. It may differ
// slightly from what Place was given: the x 6, width 68 from the ToLogical example reads back as 9
// and 102.
QRect TBoardForm::PhysicalGeometry(const QWidget* control) const {
    const QRect logical(control->mapTo(this, QPoint(0, 0)), control->size());
    const double r = Ratio();
    return QRectF(logical.x() * r, logical.y() * r, logical.width() * r, logical.height() * r).toRect();
}

// The rectangle is relative to the control's parent, while PhysicalGeometry answers relative to
// the form; the two agree only for the form's direct children.
void TBoardForm::Place(QWidget* control, const QRect& physical) {
    control->setGeometry(ToLogical(physical));
}

TPage* TBoardForm::CurrentPage() const {
    if (FPageIndex < 0 || FPageIndex >= int(PageList.size())) return nullptr;
    return PageList[FPageIndex].get();
}

void TBoardForm::Repaint() {
    FDirty = true;
    update();
}

// Leaves FDirty alone, so the coming paint merely copies the backing image instead of rebuilding
// the whole page.
void TBoardForm::ShowPiece(const QRectF& physical) {
    update(ToLogical(physical.adjusted(-2, -2, 2, 2)));
}

// Catches std::exception and its descendants only. The message box runs its own event loop, so
// other events can be handled before this returns.
void TBoardForm::Guard(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        QMessageBox box(QMessageBox::Critical, QString(), QString::fromUtf8(e.what()), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("BoardError"));
        box.exec();
    }
}

void TBoardForm::FormShow() {
    // One board pixel is one screen pixel: the window covers the monitor's physical
    // rectangle, the taskbar included.
    const TRect monitor = FDisplay->MonitorRect;
    const QRect logical = ToLogical(QRectF(0, 0, monitor.Width(), monitor.Height()))
                              .translated(QPoint(monitor.Left, monitor.Top) / Ratio());
    setGeometry(logical);
    // Full-screen state is requested only if the rectangle is exactly one screen's; otherwise the
    // frameless window just keeps its geometry.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() == logical) {
            setWindowState(windowState() | Qt::WindowFullScreen);
            break;
        }
    }
    FBarRect->show();
    // Setting an unchanged size brings no resize event, so the layout is run here too.
    LayoutBars();
}

void TBoardForm::LayoutBars() {
    const int s = FDisplay->Scale;
    // Design units to physical pixels, rounded down. At scale 150 the bar is 930 by 72, and on a
    // 1920 by 1080 board it starts at x 495, y 1008.
    const auto S = [s](int v) { return s * v / 100; };
    const int W = BoardWidth(), H = BoardHeight();
    Place(FBarRect, QRect((W - S(620)) / 2, H - S(48), S(620), S(48)));
    // The gap between 60 and 140 is left for the page label.
    static constexpr int kButtonX[9] = {0, 140, 200, 260, 320, 380, 440, 500, 560};
    for (int i = 0; i < 9; ++i)
        Place(FToolButtons[i], QRect(S(kButtonX[i]), 0, S(60), S(48)));
    Place(FPageLabel, QRect(S(60), S(6), S(80), S(32)));
    QFont font = FPageLabel->font();
    // Font sizes are logical, hence the division; Qt accepts no pixel size below 1.
    font.setPixelSize(std::max(1, int(S(24) / Ratio())));
    FPageLabel->setFont(font);

    // The panels keep their design layout and grow as a whole.
    const double scale = s / 100.0;
    for (TBoardPanel* panel : {FPenRect, FEraserrRect, FBoardRect}) {
        panel->Scale = scale;
        const QRect at = PhysicalGeometry(panel);
        Place(panel, QRect(at.topLeft(), QSize(qRound(panel->Design.width() * scale),
                                               qRound(panel->Design.height() * scale))));
        for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QRect d = child->property("design").toRect();
            // Both edges are rounded and the width is their difference, so neighbours still meet.
            // At scale 1.25, a child at 10 with width 10 runs from 13 to 25, and the next one, at
            // 20, starts at 25.
            const int left = qRound(d.left() * scale), top = qRound(d.top() * scale);
            Place(child, QRect(left, top, qRound((d.left() + d.width()) * scale) - left,
                               qRound((d.top() + d.height()) * scale) - top));
            if (auto* label = qobject_cast<QLabel*>(child)) {
                QFont f = label->font();
                f.setPixelSize(std::max(1, int(14 * scale / Ratio())));
                label->setFont(f);
            }
        }
    }
}

// Centres the panel on the button and rests its bottom edge on the bar's top. A button at x 800,
// 60 wide, puts a 300-wide panel at scale 1 at x 680. It relies on the scale and size LayoutBars
// gave the panel.
void TBoardForm::PlacePanelAbove(TBoardPanel* panel, TBoardControl* button) {
    const QRect bar = PhysicalGeometry(FBarRect);
    const QRect b = PhysicalGeometry(button);
    const double x =
        bar.x() + (b.x() - bar.x()) + b.width() * 0.5 - panel->Design.width() * 0.5 * panel->Scale;
    const double y = bar.y() - panel->Design.height() * panel->Scale;
    const QRect at = PhysicalGeometry(panel);
    Place(panel, QRect(int(x), int(y), at.width(), at.height()));
}

void TBoardForm::HidePanels() {
    FPenRect->hide();
    FEraserrRect->hide();
    FBoardRect->hide();
}

void TBoardForm::TogglePanel(TBoardPanel* panel) {
    // Read before HidePanels, which would make every panel look closed and a second click reopen
    // it.
    const bool open = !panel->isVisible();
    HidePanels();
    panel->setVisible(open);
    if (open) panel->raise();
}

bool TBoardForm::OnBarOrPanel(QPointF point) const {
    // The controls' geometry is the area they cover, scale included.
    if (FBarRect->isVisible() && PhysicalGeometry(FBarRect).contains(point.toPoint())) return true;
    for (const TBoardPanel* panel : {FBoardRect, FPenRect, FEraserrRect}) {
        if (panel->isVisible() && PhysicalGeometry(panel).contains(point.toPoint())) return true;
    }
    return false;
}

void TBoardForm::paintEvent(QPaintEvent* event) {
    if (FDirty) {
        TBoardView view;
        TPage* page = CurrentPage();
        view.Page = page;
        view.Picture = Picture();
        view.Zoom = FZoom;
        view.PanX = FPanX;
        view.PanY = FPanY;
        view.GridType = FGridType;
        view.GridSize = FGridSize;
        view.EraserOutline = FEraserOutline;
        view.DisplayScale = FDisplay->Scale;
        view.BoardKind = FBackgroundKind;
        // A stroke still in screen pixels is painted as it will be stored, then put back.
        std::unique_ptr<TStroke>* live = nullptr;
        std::unique_ptr<TStroke> shown;
        if (page && FLiveStroke) {
            // The owning pointer is needed for the swap, so the stroke is looked up in the page
            // rather than used through FLiveStroke.
            for (auto& s : page->Strokes) {
                if (s.get() == FLiveStroke) live = &s;
            }
        }
        if (live) {
            shown = std::make_unique<TStroke>();
            shown->Kind = FLiveStroke->Kind;
            shown->Width = FLiveStroke->Width;
            shown->Color = FLiveStroke->Color;
            shown->StartTime = FLiveStroke->StartTime;
            for (const auto& segment : FLiveStroke->Segments) {
                auto copy = std::make_unique<TStrokeSegment>();
                for (TStrokePoint p : segment->Points) {
                    // The inverse of (p - pan) * zoom: with pan 100 and zoom 2, screen x 50
                    // becomes 125, which is drawn at 50 again.
                    p.X = float(FPanX + float(p.X / FZoom));
                    p.Y = float(FPanY + float(p.Y / FZoom));
                    copy->Points.push_back(p);
                }
                shown->Segments.push_back(std::move(copy));
            }
            live->swap(shown);
        }
        PaintBoard(FBacking, view, FCache);
        // Must happen before shown goes out of scope, or the original would be destroyed with it
        // and FLiveStroke would dangle.
        if (live) live->swap(shown);
        FDirty = false;
        ++FPaintCount;
    }
    QPainter painter(this);
    const QRect logical = event->rect();
    const double r = Ratio();
    // The same area in backing pixels, so the copy is not rescaled on a high-density screen.
    const QRectF source(logical.x() * r, logical.y() * r, logical.width() * r, logical.height() * r);
    painter.drawImage(QRectF(logical), FBacking, source);
}

void TBoardForm::resizeEvent(QResizeEvent*) {
    const QSize physical = (QSizeF(size()) * Ratio()).toSize();
    // An empty size keeps the old image, so the board never has zero width or height. A new image
    // starts with undefined pixels and must be fully painted before it is shown.
    if (physical != FBacking.size() && !physical.isEmpty()) {
        FBacking = QImage(physical, QImage::Format_ARGB32_Premultiplied);
        FDirty = true;
    }
    LayoutBars();
}

void TBoardForm::showEvent(QShowEvent*) {
    FormShow();
}

// A stroke must not stay in screen pixels while the board is hidden.
void TBoardForm::hideEvent(QHideEvent*) {
    FinishStroke();
}

void TBoardForm::closeEvent(QCloseEvent* event) {
    // The window manager's close (Alt+F4) never closes the board; the shell's own ending
    // (quitting the application) still does.
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

bool TBoardForm::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        std::vector<QPointF> points;
        bool pressed = false, released = false;
        // Lifted fingers are still among the points handed on; the handler has to allow for them.
        for (const QEventPoint& p : touch->points()) {
            points.push_back(ToPhysical(p.position()));
            pressed |= p.state() == QEventPoint::Pressed;
            released |= p.state() == QEventPoint::Released;
        }
        bool accepted = true;
        if (event->type() == QEvent::TouchCancel) {
            accepted = FormTouch(points, TTouchAction::Cancel);
        } else {
            // One event can carry both lifts and presses. The lift is handled first, and the
            // answer to the press then decides whether the event is accepted.
            if (released) accepted = FormTouch(points, TTouchAction::Up, event->type() == QEvent::TouchEnd);
            if (pressed) accepted = FormTouch(points, TTouchAction::Down);
            if (!pressed && !released) accepted = FormTouch(points, TTouchAction::Move);
        }
        event->setAccepted(accepted);
        return true;
    }
    // Ends the stroke, since its release may go to another window; QWidget still gets the event.
    case QEvent::WindowDeactivate:
        FinishStroke();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TBoardForm::mousePressEvent(QMouseEvent* event) {
    const QPointF p = ToPhysical(event->position());
    Guard([&] { FormMouseDown(event->button(), float(p.x()), float(p.y())); });
}

void TBoardForm::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = ToPhysical(event->position());
    // Takes the set of buttons held, whereas press and release pass the one that changed.
    FormMouseMove(event->buttons(), float(p.x()), float(p.y()));
}

void TBoardForm::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF p = ToPhysical(event->position());
    FormMouseUp(event->button(), float(p.x()), float(p.y()));
}

void TBoardForm::wheelEvent(QWheelEvent* event) {
    const QPointF p = ToPhysical(event->position());
    const int delta = event->angleDelta().y();
    // A purely horizontal scroll has no vertical delta and is swallowed.
    if (delta != 0) FormMouseWheel(delta, float(p.x()), float(p.y()));
    event->accept();
}

// With a form, its own method runs so that its page state is reset too; without one, only the list
// and the temporary folder need clearing.
void FreeBoardPages() {
    if (BoardForm) {
        BoardForm->FreeBoardPages();
        return;
    }
    PageList.clear();
    if (!BoardTempDir.isEmpty()) DeleteDirectory(BoardTempDir);
}
