// Pen input: the mouse and touch handlers, the pen, block eraser and lasso on the current
// page, and the undo of what a second finger interrupts. Live pieces go straight into the
// backing image; a stroke is stored in screen pixels until its release converts it.
#include "BoardInput.h"
#include "BoardMath.h"
#include "BoardResources.h"
#include "TBoardForm.h"
#include "Utils.h"

#include <QPainter>

#include <algorithm>

using board_math::Trunc;

namespace {

// Input that follows a touch this soon is the system's mouse copy of it.
constexpr std::uint32_t kPressAfterTouch = 200;
constexpr std::uint32_t kMoveAfterTouch = 500;
// A second finger this soon after a stroke began takes the stroke back.
constexpr std::uint32_t kTakeBack = 100;

} // namespace

void TBoardForm::FormMouseDown(Qt::MouseButton button, float x, float y) {
    HidePanels();
    if (Now() - FLastTouchTime < kPressAfterTouch) {
        DebugLog(QStringLiteral("d"));
        return;
    }
    if (button == Qt::RightButton) {
        SetAnchor(x, y);
    } else if (button == Qt::LeftButton) {
        DebugLog(QStringLiteral("D"));
        if (PenDown(Trunc(x), Trunc(y))) {
            FInputState = 1;
            FLiveByMouse = true;
        }
    }
}

void TBoardForm::FormMouseMove(Qt::MouseButtons buttons, float x, float y) {
    if (Now() - FLastTouchTime < kMoveAfterTouch) return;
    if (buttons & Qt::LeftButton) {
        DebugLog(QStringLiteral("M"));
        PenMove(Trunc(x), Trunc(y), true);
    } else if (buttons & Qt::RightButton) {
        const double nx = FAnchorX - x / FZoom, ny = FAnchorY - y / FZoom;
        if (nx == FPanX && ny == FPanY) return;
        FPanX = Trunc(nx);
        FPanY = Trunc(ny);
        SetAnchor(x, y);
        if (FPicture) {
            // Past an edge the page follows the pointer less and less; the anchor stays
            // unresisted, so the next move starts from where the pointer is.
            const auto resist = [this](std::int32_t& pan, int board, int picture) {
                const double shown = board / FZoom;
                if (shown <= picture) {
                    const std::int32_t limit = Trunc(picture - shown);
                    if (pan < 0) pan = -Trunc(std::pow(double(-pan), 0.8));
                    if (pan > limit) pan = Trunc(std::pow(double(pan - limit), 0.8) + limit);
                } else {
                    pan = Trunc((picture - shown) * 0.5);
                }
            };
            const std::int32_t oldX = FPanX, oldY = FPanY;
            resist(FPanX, BoardWidth(), FPicture->width());
            resist(FPanY, BoardHeight(), FPicture->height());
            if (FPanX != oldX || FPanY != oldY) FAnchorAt.reset();
        }
        Repaint();
    } else {
        SetAnchor(x, y);
        PenMove(Trunc(x), Trunc(y), false);
    }
}

void TBoardForm::FormMouseUp(Qt::MouseButton button, float x, float y) {
    if (Now() - FLastTouchTime < kMoveAfterTouch) {
        // The release is dropped, but a stroke the mouse began must not stay in screen pixels.
        if (button == Qt::LeftButton && FLiveByMouse) FinishStroke();
        return;
    }
    if (button == Qt::RightButton) {
        Repaint();
        DragReset();
    } else if (button == Qt::LeftButton) {
        DebugLog(QStringLiteral("U"));
        PenUp(Trunc(x), Trunc(y));
    }
}

bool TBoardForm::FormTouch(const std::vector<QPointF>& touches, TTouchAction action, bool allLifted) {
    FLastTouchTime = Now();
    const std::uint32_t now = FLastTouchTime;
    const int n = int(touches.size());
    if (action == TTouchAction::Cancel) {
        // The system took the touch away: what was drawn so far is kept, in page units.
        FinishStroke();
        FInputState = 0;
        return true;
    }
    if (n == 0) return true;
    const QPointF t0 = touches[0];
    switch (action) {
    case TTouchAction::Up:
        DebugLog(QStringLiteral("A"));
        if (FInputState == 1) {
            PenUp(Trunc(t0.x()), Trunc(t0.y()));
            FInputState = 0;
        }
        // n counts the lifting finger: with three or more the gesture goes on.
        if (n < 3 || allLifted) {
            FreeEraserOutline();
            FInputState = 0;
            Repaint();
            DragReset();
        }
        return true;
    case TTouchAction::Move:
        DebugLog(QStringLiteral("-"));
        if (FInputState == 1) {
            const TPage* page = CurrentPage();
            if (page && !page->Strokes.empty()) PenMove(Trunc(t0.x()), Trunc(t0.y()), true);
        } else if (FInputState == 2 && n >= 2) {
            PinchStep(touches);
        } else if (FInputState == 3 && n >= 2) {
            PanStep(touches);
        }
        return true;
    case TTouchAction::Down:
        if (n == 1) {
            if (OnBarOrPanel(t0)) return false;
            if (PenDown(Trunc(t0.x()), Trunc(t0.y()))) {
                FInputState = 1;
                FLiveByMouse = false;
            }
            return true;
        }
        if (TPage* page = CurrentPage()) {
            if (!page->Strokes.empty()) {
                const TStroke& last = *page->Strokes.back();
                // A stroke under way is not interrupted by a palm or a late finger.
                if (FInputState == 1 && now - last.StartTime > kTakeBack) return true;
                if (now - last.StartTime <= kTakeBack) TakeBackLiveStroke(*page);
            }
            UpdateInkBounds(*page);
        }
        if (n == 3 && FInputState <= 1) FInputState = 3;
        if (n == 2) TwoFingerSetUp(touches);
        Repaint();
        return true;
    case TTouchAction::Cancel:
    case TTouchAction::None:
        return true;
    }
    return true;
}

void TBoardForm::TakeBackLiveStroke(TPage& page) {
    if (page.Strokes.back().get() == FLiveStroke) FLiveStroke = nullptr;
    page.Strokes.pop_back();
    FInputState = 0;
}

void TBoardForm::FreeEraserOutline() {
    if (!FEraserOutline) return;
    FEraserOutline.reset();
    Repaint();
}

QRectF TBoardForm::OutlineAt(int x, int y) const {
    const int hs = Trunc(FZoom * EraserHalfSize);
    const int left = std::max(x - hs, 0), top = std::max(y - hs, 0);
    const int right = std::min(x + hs, BoardWidth()), bottom = std::min(y + hs, BoardHeight());
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

TStrokePoint TBoardForm::EraseRectAt(std::uint32_t time, int x, int y) const {
    const double px = x / FZoom + FPanX, py = y / FZoom + FPanY;
    const int h = EraserHalfSize;
    return TStrokePoint{time, float(Trunc(px - h)), float(Trunc(py - h)), float(Trunc(px + h)),
                        float(Trunc(py + h))};
}

void TBoardForm::WidenInk(TPage& page, int x, int y) const {
    const std::int32_t px = Trunc(x / FZoom + FPanX), py = Trunc(y / FZoom + FPanY);
    page.InkLeft = std::min(page.InkLeft, px);
    page.InkTop = std::min(page.InkTop, py);
    page.InkRight = std::max(page.InkRight, px);
    page.InkBottom = std::max(page.InkBottom, py);
}

bool TBoardForm::PenDown(int x, int y) {
    FreeEraserOutline();
    if (OnBarOrPanel(QPointF(x, y))) return false;
    // A stroke still open (its release never came) is stored before the next begins.
    FinishStroke();
    TPage* page = CurrentPage();
    if (!page) return false;
    const std::uint32_t now = Now();
    auto stroke = std::make_unique<TStroke>();
    if (FTool == 1) {
        FEraserOutline = OutlineAt(x, y);
        const TStrokePoint r = EraseRectAt(now, x, y);
        InitBlockEraserStroke(*stroke, now, r.X, r.Y, r.X2, r.Y2);
        page->Strokes.push_back(std::move(stroke));
        Repaint();
        return true;
    }
    if (FTool == 2) {
        InitLassoStroke(*stroke, now, float(x), float(y));
        FLiveStroke = stroke.get();
        page->Strokes.push_back(std::move(stroke));
        return true;
    }
    stroke->Kind = FPenModel == 0 ? SoftPen : HardPen;
    stroke->Width = PenWidths[std::size_t(std::clamp(FPenWidth, 0, 2))];
    stroke->Color = std::clamp(FPenColor, 0, 5);
    stroke->StartTime = now;
    auto segment = std::make_unique<TStrokeSegment>();
    InitSegment(*segment, now, float(x), float(y));
    stroke->Segments.push_back(std::move(segment));
    FLiveStroke = stroke.get();
    page->Strokes.push_back(std::move(stroke));
    WidenInk(*page, x, y);

    // The dot under the pen, at once.
    QPen pen = PenBrushes[std::size_t(FLiveStroke->Color)];
    pen.setWidthF(FLiveStroke->Width * FZoom);
    QPainter painter(&FBacking);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.drawLine(QPointF(x, y), QPointF(x, y));
    const double half = pen.widthF() / 2 + 1;
    ShowPiece(QRectF(x - half, y - half, 2 * half, 2 * half));
    return true;
}

void TBoardForm::PenMove(int x, int y, bool pressed) {
    TPage* page = CurrentPage();
    if (!page) return;
    const std::uint32_t now = Now();
    if (FTool == 1) {
        FEraserOutline = OutlineAt(x, y);
        if (pressed && FInputState == 1 && !page->Strokes.empty() &&
            page->Strokes.back()->Kind == BlockErase) {
            const TStrokePoint r = EraseRectAt(now, x, y);
            auto& points = page->Strokes.back()->Segments.back()->Points;
            // A pen held still adds nothing.
            if (!(points.back() == r)) points.push_back(r);
        }
        Repaint();
        return;
    }
    if (FInputState != 1 || !pressed || !FLiveStroke || page->Strokes.empty() ||
        page->Strokes.back().get() != FLiveStroke)
        return;
    QPainter painter(&FBacking);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF piece = AddStrokePoint(*FLiveStroke, painter, now, float(x), float(y), FZoom);
    painter.end();
    WidenInk(*page, x, y);
    if (!piece.isEmpty()) ShowPiece(piece);
}

void TBoardForm::PenUp(int, int) {
    if (FTool == 1 && !FLiveStroke) {
        FInputState = 0;
        return;
    }
    FinishStroke();
}

void TBoardForm::FinishStroke() {
    if (FInputState != 1) return;
    FInputState = 0;
    TStroke* live = FLiveStroke;
    FLiveStroke = nullptr;
    TPage* page = CurrentPage();
    if (!live || !page) return;
    const bool onPage = std::any_of(page->Strokes.begin(), page->Strokes.end(),
                                    [live](const auto& s) { return s.get() == live; });
    if (!onPage) return;
    for (auto& segment : live->Segments) {
        for (TStrokePoint& p : segment->Points) {
            // The quotient is rounded to single precision before the pan is added.
            p.X = float(FPanX + float(p.X / FZoom));
            p.Y = float(FPanY + float(p.Y / FZoom));
        }
    }
    RefreshToolBar();
    Repaint();
}
