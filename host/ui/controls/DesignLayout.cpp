#include "DesignLayout.h"

#include <QEvent>
#include <QHash>
#include <QWidget>

#include <cmath>
#include <optional>

namespace omx_design {

// What the layout knows of one placed control, kept on the control itself so that it goes with
// the control and follows it when it changes parent.
struct TDesign {
    QRectF Given;  // the bounds as last set
    QSizeF Ref;    // the parent's design size when they were set, for the anchors
    QRectF Bounds; // the bounds as computed by the last alignment
    TAlign Align = TAlign::None;
    int Anchors = akLeftTop;
    QMarginsF Margins;
};

} // namespace omx_design

using omx_design::TDesign;

struct TDesignState {
    std::optional<TDesign> Design;
    std::optional<QPointF> Scale;
    std::optional<QSizeF> RootSize;
    bool Watched = false;
};

TDesignHolder::TDesignHolder() = default;
TDesignHolder::~TDesignHolder() = default;

// The state of a control, made on first use when create is set; null otherwise. UI thread.
TDesignState* DesignStateOf(const QWidget* control, bool create) {
    // Any widget may be laid out here; the design state is a side interface only ours carry.
    if (auto* holder = dynamic_cast<const TDesignHolder*>(control)) {
        auto& state = const_cast<TDesignHolder*>(holder)->FDesignState;
        if (!state && create) state = std::make_unique<TDesignState>();
        return state.get();
    }
    // Few widgets of others (a memo, a scroll box's content) are placed; each leaves the
    // table when destroyed.
    static QHash<const QWidget*, TDesignState>* others = new QHash<const QWidget*, TDesignState>;
    auto it = others->find(control);
    if (it != others->end()) return &it.value();
    if (!create) return nullptr;
    QObject::connect(control, &QObject::destroyed, [control] { others->remove(control); });
    return &others->insert(control, TDesignState()).value();
}

namespace {

bool ReadDesign(const QWidget* control, TDesign& design) {
    const TDesignState* state = DesignStateOf(control, false);
    if (!state || !state->Design) return false;
    design = *state->Design;
    return true;
}

void WriteDesign(QWidget* control, const TDesign& design) {
    DesignStateOf(control, true)->Design = design;
}

bool IsWatched(const QWidget* control) {
    const TDesignState* state = DesignStateOf(control, false);
    return state && state->Watched;
}

// Edges are rounded, not sizes, so neighbouring controls meet without gaps at any scale.
QRect Scaled(const QRectF& r, QPointF scale) {
    const int x0 = int(std::lround(r.left() * scale.x()));
    const int y0 = int(std::lround(r.top() * scale.y()));
    const int x1 = int(std::lround(r.right() * scale.x()));
    const int y1 = int(std::lround(r.bottom() * scale.y()));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

qreal LayOut(QWidget* parent);

// A hidden widget gets its resize event only when shown, so a control whose size changes lays
// out its own children at once.
void Apply(QWidget* control, const TDesign& design) {
    const QRect target = Scaled(design.Bounds, ScaleOf(control));
    if (control->geometry() == target) return;
    const bool resized = control->size() != target.size();
    control->setGeometry(target);
    if (resized && IsWatched(control)) LayOut(control);
}

// Lays out a parent's children again when the parent's size changes from outside (a scroll
// box resizing its rows, a dialog resizing an inline frame) or from its own bounds.
class TRealignFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched->isWidgetType())
            LayOut(static_cast<QWidget*>(watched));
        return false;
    }
};

void Watch(QWidget* parent) {
    if (!parent) return;
    TDesignState* state = DesignStateOf(parent, true);
    if (state->Watched) return;
    static TRealignFilter* filter = new TRealignFilter; // lives with the process, UI thread only
    parent->installEventFilter(filter);
    state->Watched = true;
}

QRectF Deflate(const QRectF& r, const QMarginsF& m) {
    return QRectF(r.left() + m.left(), r.top() + m.top(),
                  std::max<qreal>(0, r.width() - m.left() - m.right()),
                  std::max<qreal>(0, r.height() - m.top() - m.bottom()));
}

QRectF Anchored(const TDesign& d, const QSizeF& parentSize) {
    QRectF r = d.Given;
    if (!d.Ref.isValid()) return r;
    const qreal dw = parentSize.width() - d.Ref.width();
    const qreal dh = parentSize.height() - d.Ref.height();
    if (d.Anchors & akRight) {
        if (d.Anchors & akLeft)
            r.setWidth(std::max<qreal>(0, r.width() + dw));
        else
            r.moveLeft(r.left() + dw);
    }
    if (d.Anchors & akBottom) {
        if (d.Anchors & akTop)
            r.setHeight(std::max<qreal>(0, r.height() + dh));
        else
            r.moveTop(r.top() + dh);
    }
    return r;
}

qreal LayOut(QWidget* parent) {
    const QSizeF size = DesignSize(parent);
    QRectF rest(QPointF(0, 0), size);
    qreal topUsed = 0;
    const QObjectList children = parent->children();
    // Top and bottom first, in creation order, so that client and centre take what is left.
    for (int pass = 0; pass < 2; ++pass) {
        for (QObject* object : children) {
            if (!object->isWidgetType()) continue;
            auto* child = static_cast<QWidget*>(object);
            TDesign d;
            if (!ReadDesign(child, d)) continue;
            const bool stacked = d.Align == TAlign::Top || d.Align == TAlign::Bottom;
            if ((pass == 0) != stacked) continue;
            const QMarginsF& m = d.Margins;
            switch (d.Align) {
            case TAlign::None:
                d.Bounds = Anchored(d, size);
                break;
            case TAlign::Top:
                if (child->isHidden()) continue;
                d.Bounds = QRectF(rest.left() + m.left(), rest.top() + m.top(),
                                  std::max<qreal>(0, rest.width() - m.left() - m.right()), d.Given.height());
                rest.setTop(rest.top() + m.top() + d.Given.height() + m.bottom());
                topUsed = rest.top();
                break;
            case TAlign::Bottom:
                if (child->isHidden()) continue;
                d.Bounds = QRectF(rest.left() + m.left(), rest.bottom() - m.bottom() - d.Given.height(),
                                  std::max<qreal>(0, rest.width() - m.left() - m.right()), d.Given.height());
                rest.setBottom(rest.bottom() - m.top() - d.Given.height() - m.bottom());
                break;
            case TAlign::Client:
                d.Bounds = Deflate(rest, m);
                break;
            case TAlign::Contents:
                d.Bounds = Deflate(QRectF(QPointF(0, 0), size), m);
                break;
            case TAlign::Center:
                d.Bounds = QRectF(rest.left() + (rest.width() - d.Given.width()) / 2,
                                  rest.top() + (rest.height() - d.Given.height()) / 2, d.Given.width(),
                                  d.Given.height());
                break;
            case TAlign::HorzCenter:
                d.Bounds = QRectF(rest.left() + (rest.width() - d.Given.width()) / 2, rest.top() + m.top(),
                                  d.Given.width(), std::max<qreal>(0, rest.height() - m.top() - m.bottom()));
                break;
            }
            WriteDesign(child, d);
            Apply(child, d);
        }
    }
    return topUsed;
}

// Places a whole tree again after its scale changed: parents first, then their children.
void Reapply(QWidget* parent) {
    LayOut(parent);
    for (QObject* object : parent->children()) {
        if (object->isWidgetType()) Reapply(static_cast<QWidget*>(object));
    }
    parent->update();
}

} // namespace

void SetBounds(QWidget* control, const QRectF& bounds) {
    TDesign d;
    ReadDesign(control, d);
    d.Given = bounds;
    QWidget* parent = control->parentWidget();
    d.Ref = parent ? DesignSize(parent) : QSizeF();
    d.Bounds = bounds;
    WriteDesign(control, d);
    Watch(parent);
    if (d.Align != TAlign::None && parent)
        LayOut(parent);
    else
        Apply(control, d);
}

QRectF Bounds(const QWidget* control) {
    TDesign d;
    if (ReadDesign(control, d)) return d.Bounds;
    const QPointF s = ScaleOf(control);
    const QRect g = control->geometry();
    return QRectF(g.x() / s.x(), g.y() / s.y(), g.width() / s.x(), g.height() / s.y());
}

void SetAlign(QWidget* control, TAlign align, const QMarginsF& margins) {
    TDesign d;
    if (!ReadDesign(control, d)) {
        d.Given = d.Bounds = Bounds(control);
        if (control->parentWidget()) d.Ref = DesignSize(control->parentWidget());
    }
    d.Align = align;
    d.Margins = margins;
    WriteDesign(control, d);
    if (QWidget* parent = control->parentWidget()) {
        Watch(parent);
        LayOut(parent);
    }
}

void SetAnchors(QWidget* control, int anchors) {
    TDesign d;
    if (!ReadDesign(control, d)) {
        d.Given = d.Bounds = Bounds(control);
        if (control->parentWidget()) d.Ref = DesignSize(control->parentWidget());
    }
    d.Anchors = anchors;
    WriteDesign(control, d);
    Watch(control->parentWidget());
}

void SetDesignSize(QWidget* root, const QSizeF& size) {
    DesignStateOf(root, true)->RootSize = size;
    Watch(root);
    const QRect target = Scaled(QRectF(QPointF(0, 0), size), ScaleOf(root));
    root->resize(target.size());
    LayOut(root);
}

QSizeF DesignSize(const QWidget* control) {
    TDesign d;
    if (ReadDesign(control, d)) return d.Bounds.size();
    const QPointF s = ScaleOf(control);
    const TDesignState* state = DesignStateOf(control, false);
    if (state && state->RootSize) {
        // A root resized from outside (a dialog's layout, a scroll box) takes its new size.
        const QSizeF size = *state->RootSize;
        if (Scaled(QRectF(QPointF(0, 0), size), s).size() == control->size()) return size;
    }
    return QSizeF(control->width() / s.x(), control->height() / s.y());
}

void SetScale(QWidget* root, qreal sx, qreal sy) {
    if (sx <= 0 || sy <= 0) return;
    const QSizeF size = DesignSize(root);
    TDesignState* state = DesignStateOf(root, true);
    const QRect current = Scaled(QRectF(QPointF(0, 0), size), QPointF(sx, sy));
    if (state->Scale && *state->Scale == QPointF(sx, sy) && root->size() == current.size()) return;
    state->Scale = QPointF(sx, sy);
    state->RootSize = size;
    Watch(root);
    const QRect target = Scaled(QRectF(QPointF(0, 0), size), QPointF(sx, sy));
    // Children first get their places from the new scale, whether or not the size changes.
    root->resize(target.size());
    Reapply(root);
}

QPointF ScaleOf(const QWidget* control) {
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        const TDesignState* state = DesignStateOf(w, false);
        if (state && state->Scale) return *state->Scale;
    }
    return QPointF(1, 1);
}

qreal Realign(QWidget* parent) {
    Watch(parent);
    return LayOut(parent);
}

int ScaledPixels(const QWidget* control, qreal designPixels) {
    return std::max(1, int(std::lround(designPixels * ScaleOf(control).y())));
}
