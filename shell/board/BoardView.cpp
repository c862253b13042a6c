// Zoom and pan: the wheel, the two- and three-finger gestures, the resistance past a
// picture's edges while a gesture runs, and the settle animation that brings the view back
// into bounds afterwards (40 ms steps on the UI thread).
#include "BoardMath.h"
#include "TBoardForm.h"
#include "Utils.h"

#include <algorithm>
#include <cmath>

using board_math::Trunc;

namespace {

// The view is FZoom plus FPanX and FPanY, the page coordinates at the board's top-left corner, so
// board x shows page x / FZoom + FPanX. Wheel and gestures hold a page point as an anchor, change
// the zoom, and solve that formula for the pan that puts the anchor back under the pointer or
// fingers. An anchor must therefore be taken before PinchStep or PanStep runs. DragReset works out
// the permitted pan range and, if the view lies outside it, stores the targets that SettleStep
// then approaches.
constexpr double kMinZoom = 0.2, kMaxZoom = 30.0;
constexpr double kResistance = 0.8;
constexpr int kSettleSteps = 5, kSettleMaxSteps = 10;

double ClampZoom(double z) {
    return std::max(kMinZoom, std::min(kMaxZoom, z));
}

// The centre of the contacts, each coordinate rounded up to a whole pixel first.
QPoint Centre(const std::vector<QPointF>& touches, std::size_t count) {
    int sx = 0, sy = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sx += Trunc(std::ceil(touches[i].x()));
        sy += Trunc(std::ceil(touches[i].y()));
    }
    return QPoint(sx / int(count), sy / int(count));
}

// A negative low means the picture is narrower than the board on this axis, and low is the one
// permitted, centred pan; otherwise the pan may lie anywhere from 0 to high.
bool AxisInBounds(int pan, int low, int high) {
    return (low < 0 && pan == low) || (low == 0 && pan >= 0 && pan <= high);
}

} // namespace

void TBoardForm::SetAnchor(float x, float y) {
    FAnchorX = float(x / FZoom + FPanX);
    FAnchorY = float(y / FZoom + FPanY);
    FAnchorAt = QPoint(Trunc(x), Trunc(y));
}

double TBoardForm::FitZoom() const {
    if (!FPicture || FPicture->isNull()) return 1.0;
    return std::min(float(BoardHeight()) / float(FPicture->height()),
                    float(BoardWidth()) / float(FPicture->width()));
}

void TBoardForm::FormMouseWheel(int delta, float x, float y) {
    if (Now() - FLastTouchTime < 500) return;
    // The anchor is the page point under the pointer; one taken there before the view last
    // moved otherwise is taken again.
    if (!FAnchorAt || *FAnchorAt != QPoint(Trunc(x), Trunc(y))) SetAnchor(x, y);
    FZoom = ClampZoom(FZoom * (delta > 0 ? 1.1 : 0.9));
    FPanX = Trunc(FAnchorX - x / FZoom);
    FPanY = Trunc(FAnchorY - y / FZoom);
    Repaint();
    DragReset();
}

void TBoardForm::TwoFingerSetUp(const std::vector<QPointF>& touches) {
    const QPointF d = touches[1] - touches[0];
    FPinchDistance = Trunc(std::sqrt(d.x() * d.x() + d.y() * d.y()));
    const QPoint c = Centre(touches, 2);
    FAnchorX = float(c.x() / FZoom + FPanX);
    FAnchorY = float(c.y() / FZoom + FPanY);
    FAnchorAt.reset();
    // A board 1920 wide splits at 192: fingers farther apart enter state 2 and record the zoom
    // that PinchStep scales, closer ones enter state 3.
    if (FPinchDistance <= BoardWidth() / 10) {
        FInputState = 3;
    } else {
        FInputState = 2;
        FPinchZoom = FZoom;
    }
}

void TBoardForm::PinchStep(const std::vector<QPointF>& touches) {
    const QPointF d = touches[1] - touches[0];
    const int distance = Trunc(std::sqrt(d.x() * d.x() + d.y() * d.y()));
    if (FPinchDistance <= 0) return;
    // Scaling from the zoom at the gesture's start keeps rounding from piling up: 1.5 at distance
    // 200 becomes 2.25 at 300.
    FZoom = ClampZoom(distance * FPinchZoom / FPinchDistance);
    // This has to precede the pan, which depends on the final zoom; the pan it resists is replaced
    // below.
    ConstrainView();
    // The page point under the fingers' centre stays there.
    const QPoint c = Centre(touches, 2);
    FPanX = Trunc(FAnchorX - c.x() / FZoom);
    FPanY = Trunc(FAnchorY - c.y() / FZoom);
    Repaint();
}

void TBoardForm::PanStep(const std::vector<QPointF>& touches) {
    const QPoint c = Centre(touches, touches.size());
    FPanX = Trunc(FAnchorX - c.x() / FZoom);
    FPanY = Trunc(FAnchorY - c.y() / FZoom);
    ConstrainView();
    Repaint();
}

void TBoardForm::ConstrainView() {
    if (!FPicture) return;
    FAnchorAt.reset();
    const double fit = FitZoom();
    // The result is the geometric mean of the two, so zooming out past the fit meets resistance:
    // fit 1 and zoom 0.25 give 0.5.
    if (fit > FZoom) FZoom = fit / std::sqrt(fit / FZoom);
    const auto resist = [this](std::int32_t& pan, int board, int picture) {
        const double span = picture - board / FZoom;
        if (board / FZoom <= picture) {
            const std::int32_t limit = Trunc(span);
            // The overshoot is raised to the power 0.8: a pan of -100 becomes -39.
            if (pan < 0) pan = -Trunc(std::pow(double(-pan), kResistance));
            if (pan > limit) pan = Trunc(limit + std::pow(double(pan - limit), kResistance));
        } else {
            const std::int32_t target = Trunc(span * 0.5);
            const double d = double(pan) - target;
            pan = Trunc(target + (d < 0 ? -1 : 1) * std::pow(std::fabs(d), kResistance));
        }
    };
    resist(FPanX, BoardWidth(), FPicture->width());
    resist(FPanY, BoardHeight(), FPicture->height());
}

bool TBoardForm::ViewInBounds(double z, int minX, int minY, int maxX, int maxY) const {
    return FZoom == z && AxisInBounds(FPanX, minX, maxX) && AxisInBounds(FPanY, minY, maxY);
}

void TBoardForm::DragReset() {
    if (!FPicture) return;
    const int pw = FPicture->width(), ph = FPicture->height();
    // The bounds belong to the zoom the settle ends on, not the current one. With z 1, a picture
    // 400 wide on a board 1000 wide gives minX -300 and maxX 0; one 2000 wide gives 0 and 1000.
    const double z = std::max(FitZoom(), FZoom);
    const int minX = std::min(Trunc(0.5 * (pw - BoardWidth() / z)), 0);
    const int minY = std::min(Trunc(0.5 * (ph - BoardHeight() / z)), 0);
    const int maxX = std::max(Trunc(pw - BoardWidth() / z), 0);
    const int maxY = std::max(Trunc(ph - BoardHeight() / z), 0);
    if (ViewInBounds(z, minX, minY, maxX, maxY)) return;

    // A new settle replaces one still running: it starts from the view as it is now.
    FSettleZoom = z;
    FSettleMinX = minX;
    FSettleMinY = minY;
    FSettleMaxX = maxX;
    FSettleMaxY = maxY;
    FSettleZoomStep = FZoom < z ? double(float((z - FZoom) / kSettleSteps)) : 0.0;
    // Truncation can stretch a settle past five steps: a distance of 13 gives 2 a step and takes
    // seven.
    const auto step = [](int pan, int low, int high) {
        if (low < 0) return Trunc(std::abs(pan - low) / double(kSettleSteps));
        if (pan < 0) return Trunc(-pan / double(kSettleSteps));
        if (pan > high) return Trunc((pan - high) / double(kSettleSteps));
        return 0;
    };
    FSettleStepX = step(FPanX, minX, maxX);
    FSettleStepY = step(FPanY, minY, maxY);
    FSettleSteps = 0;
    FSettle.start();
}

void TBoardForm::SettleStep() {
    ++FSettleSteps;
    if (FZoom < FSettleZoom) FZoom = std::min(FSettleZoom, FZoom + FSettleZoomStep);
    // Clamping each move to its target makes the pan land exactly, which the equality tests in
    // ViewInBounds rely on.
    const auto step = [](std::int32_t& pan, int low, int high, int by) {
        if (low < 0) {
            pan = pan > low ? std::max(low, pan - by) : std::min(low, pan + by);
        } else {
            if (pan < 0) pan = std::min(0, pan + by);
            if (pan > high) pan = std::max(high, pan - by);
        }
    };
    step(FPanX, FSettleMinX, FSettleMaxX, FSettleStepX);
    step(FPanY, FSettleMinY, FSettleMaxY, FSettleStepY);
    FAnchorAt.reset();
    Repaint();
    // The step limit also ends a settle whose pan step truncated to 0, as for a distance of 3.
    if (ViewInBounds(FSettleZoom, FSettleMinX, FSettleMinY, FSettleMaxX, FSettleMaxY) ||
        FSettleSteps >= kSettleMaxSteps)
        FSettle.stop();
}
