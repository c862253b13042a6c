// Places the controls of a tile in design units, as its layout gives them: bounds in the
// parent (fractional places such as a badge at 82.5, 15 included), alignment, anchors and
// margins. A root control carries a scale (sx, sy): every control under it lands on its bounds
// times that scale and the painted controls draw their design scaled the same way, so a tile
// scaled non-uniformly is its design stretched, clicks on the stretched places included.
// UI thread only.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>

class QWidget;
struct TDesignState;

// Our own controls carry their layout state in themselves, so that reading it costs no
// property lookup; other widgets placed by the layout keep it in a side table.
class TDesignHolder {
public:
    TDesignHolder();
    virtual ~TDesignHolder();
    TDesignHolder(const TDesignHolder&) = delete;
    TDesignHolder& operator=(const TDesignHolder&) = delete;

private:
    friend TDesignState* DesignStateOf(const QWidget* control, bool create);
    std::unique_ptr<TDesignState> FDesignState;
};

enum class TAlign { None, Client, Contents, Top, Bottom, Center, HorzCenter };

enum TAnchor : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
inline constexpr int akLeftTop = akLeft | akTop;
inline constexpr int akAll = akLeft | akTop | akRight | akBottom;

// The control's place in its parent, in design units. Anchors keep their distances from the
// parent's edges as they stand at this call.
void SetBounds(QWidget* control, const QRectF& bounds);
// The design place last computed for the control (its geometry over the scale when it was
// never placed).
QRectF Bounds(const QWidget* control);
void SetAlign(QWidget* control, TAlign align, const QMarginsF& margins = {});
void SetAnchors(QWidget* control, int anchors);

// A root's size in design units; the root is resized to it times its scale.
void SetDesignSize(QWidget* root, const QSizeF& size);
// The design size of any control: its bounds, or a root's design size.
QSizeF DesignSize(const QWidget* control);
// Sets the root's scale, resizes it and places everything under it again.
void SetScale(QWidget* root, qreal sx, qreal sy);
// The scale a control is drawn at: that of its nearest ancestor (or itself) that has one.
QPointF ScaleOf(const QWidget* control);

// Places the aligned and anchored children of parent again (after one was shown or hidden).
// Returns the design height that its top-aligned children take, margins included.
qreal Realign(QWidget* parent);

// A design length on the scale's vertical axis, for font sizes of real widgets.
int ScaledPixels(const QWidget* control, qreal designPixels);
