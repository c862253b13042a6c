#include "TControl.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Paints in design units: the painter maps the control's design size onto its real size.
void ScaleToDesign(QPainter& painter, const QWidget* control) {
    const QPointF s = ScaleOf(control);
    painter.scale(s.x(), s.y());
}

} // namespace

// ---- TControl

TControl::TControl(QWidget* parent) : QWidget(parent) {}

void TControl::SetHitTest(bool hitTest) {
    FHitTest = hitTest;
    FPressed = false;
}

void TControl::StyleWhenShown(QWidget* root) {
    if (auto* control = dynamic_cast<TControl*>(root)) control->FStyleWhenShown = true;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* control = dynamic_cast<TControl*>(child)) control->FStyleWhenShown = true;
}

bool TControl::event(QEvent* event) {
    // Its show polishes it (and what it holds) before the first paint.
    if (event->type() == QEvent::PolishRequest && FStyleWhenShown && !isVisible()) return true;
    // It paints its own design and takes nothing of the dialog's style sheet but the text
    // colour, which StyleTextColor reads off the widget it sits in: matching each of a wall's
    // hundreds of controls against the sheet was most of the wall's open. The standard
    // controls it holds are styled as ever.
    if (event->type() == QEvent::Polish) {
        setAttribute(Qt::WA_WState_Polished);
        return true;
    }
    return QWidget::event(event);
}

QColor TControl::StyleTextColor() const {
    // A widget does not inherit the palette of one the sheet styles, so the sheet's colour is
    // read where it was set: the nearest widget that is not one of these controls.
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (!dynamic_cast<const TControl*>(w)) return w->palette().color(QPalette::WindowText);
    return palette().color(QPalette::WindowText);
}

void TControl::mousePressEvent(QMouseEvent* event) {
    if (!FHitTest) {
        event->ignore();
        return;
    }
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!FHitTest) {
        event->ignore();
        return;
    }
    event->accept();
    const bool click =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    if (click) Click();
}

void TControl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!FHitTest) {
        event->ignore();
        return;
    }
    event->accept();
    FPressed = event->button() == Qt::LeftButton;
    if (OnDblClick) OnDblClick(this);
}

void TControl::Click() {
    if (OnClick) OnClick(this);
}

// ---- TFrame

TFrame::TFrame(QWidget* owner, const QSizeF& designSize) : TControl(owner) {
    SetDesignSize(this, designSize);
}

void TFrame::SetScale(qreal sx, qreal sy) {
    ::SetScale(this, sx, sy);
}

// ---- TTextLabel

TTextLabel::TTextLabel(QWidget* parent) : TControl(parent) {
    SetHitTest(false);
}

void TTextLabel::SetText(const QString& text) {
    if (text == FText) return;
    FText = text;
    update();
}

void TTextLabel::SetFontFamily(const QString& family) {
    FFamily = family;
    update();
}

void TTextLabel::SetFontSize(qreal pixels) {
    if (pixels == FFontSize) return;
    FFontSize = pixels;
    update();
}

void TTextLabel::SetBold(bool bold) {
    FBold = bold;
    update();
}

void TTextLabel::SetFontColor(const QColor& color) {
    if (color == FColor) return;
    FColor = color;
    update();
}

QColor TTextLabel::FontColor() const {
    return FColor.isValid() ? FColor : StyleTextColor();
}

void TTextLabel::SetAlignment(Qt::Alignment alignment) {
    if (alignment == FAlignment) return;
    FAlignment = alignment;
    update();
}

void TTextLabel::SetWordWrap(bool wrap) {
    FWordWrap = wrap;
    update();
}

void TTextLabel::SetOutline(const QColor& color, qreal width) {
    FOutline = color;
    FOutlineWidth = width;
    update();
}

QFont TTextLabel::DesignFont() const {
    QFont font;
    if (!FFamily.isEmpty()) font.setFamily(FFamily);
    // Sizes are pixels; fractional ones (a badge of 25 units: 12.5) keep their fraction.
    font.setPixelSize(std::max(1, int(std::lround(FFontSize))));
    font.setBold(FBold);
    return font;
}

QSizeF TTextLabel::TextSize() const {
    const QFontMetricsF metrics(DesignFont());
    return QSizeF(metrics.horizontalAdvance(FText), metrics.height());
}

bool TTextLabel::Cut() const {
    // Half a unit of slack: an advance that ends within the last pixel loses no ink.
    return !FWordWrap && !FText.isEmpty() && TextSize().width() > DesignSize(this).width() + 0.5;
}

bool TTextLabel::event(QEvent* event) {
    // Asked when the pointer rests on it: the tooltip follows whatever the text and size are now.
    if (event->type() == QEvent::ToolTip) setToolTip(Cut() ? FText : QString());
    return TControl::event(event);
}

void TTextLabel::paintEvent(QPaintEvent*) {
    if (FText.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    ScaleToDesign(painter, this);
    const QFont font = DesignFont();
    painter.setFont(font);
    painter.setPen(FontColor());
    const QSizeF size = DesignSize(this);
    int flags = int(FAlignment);
    if (FWordWrap) flags |= Qt::TextWordWrap;
    // A name too long for its tile ends in an ellipsis rather than mid-character.
    const QString text = Cut() ? QFontMetricsF(font).elidedText(FText, Qt::ElideRight, size.width()) : FText;
    const QRectF area(QPointF(0, 0), size);
    if (FOutline.isValid() && FOutlineWidth > 0) {
        // The text in the outline's colour, shifted every way by the width, under the text.
        painter.setPen(FOutline);
        const qreal w = FOutlineWidth, d = w * 0.7071;
        for (const QPointF shift : {QPointF(-w, 0), QPointF(w, 0), QPointF(0, -w), QPointF(0, w),
                                    QPointF(-d, -d), QPointF(d, -d), QPointF(-d, d), QPointF(d, d)})
            painter.drawText(area.translated(shift), flags, text);
        painter.setPen(FontColor());
    }
    painter.drawText(area, flags, text);
}

// ---- TShape

TShape::TShape(TShapeKind kind, QWidget* parent) : TControl(parent), FKind(kind) {}

void TShape::SetFillColor(const QColor& color) {
    if (color == FFillColor) return;
    FFillColor = color;
    update();
}

void TShape::SetFillKind(TFillKind kind) {
    if (kind == FFillKind) return;
    FFillKind = kind;
    update();
}

void TShape::SetGradient(std::vector<std::pair<qreal, QColor>> stops) {
    FGradient = std::move(stops);
    FFillKind = TFillKind::Gradient;
    update();
}

void TShape::SetFillBitmap(const QImage& bitmap) {
    // Tiles refresh often with the same shared head picture: no repaint for it.
    if (bitmap.cacheKey() == FBitmap.cacheKey()) return;
    FBitmap = bitmap;
    update();
}

void TShape::SetStroke(const QColor& color) {
    FStroke = color;
    update();
}

void TShape::SetCorners(qreal rx, qreal ry) {
    FRx = rx;
    FRy = ry;
    update();
}

void TShape::SetCallout(qreal width, qreal length) {
    FCalloutWidth = width;
    FCalloutLength = length;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    ScaleToDesign(painter, this);
    const QSizeF size = DesignSize(this);
    // The outline runs half a unit inside the edge, as the framework strokes it.
    const bool stroked = FStroke.isValid() && FKind != TShapeKind::BottomLine;
    const QRectF box =
        stroked ? QRectF(0.5, 0.5, size.width() - 1, size.height() - 1) : QRectF(QPointF(0, 0), size);
    if (FKind == TShapeKind::BottomLine) {
        if (!FStroke.isValid()) return;
        painter.setPen(QPen(FStroke, 1));
        painter.drawLine(QPointF(0, size.height() - 0.5), QPointF(size.width(), size.height() - 0.5));
        return;
    }
    QPainterPath path;
    switch (FKind) {
    case TShapeKind::Ellipse:
        path.addEllipse(box);
        break;
    case TShapeKind::RightCallout: {
        // The pointer sits on the right edge, centred; the body leaves room for it.
        QRectF body = box.adjusted(0, 0, -FCalloutLength, 0);
        path.addRoundedRect(body, FRx, FRy);
        const qreal mid = body.center().y();
        QPainterPath tip;
        tip.moveTo(body.right(), mid - FCalloutWidth / 2);
        tip.lineTo(body.right() + FCalloutLength, mid);
        tip.lineTo(body.right(), mid + FCalloutWidth / 2);
        tip.closeSubpath();
        path = path.united(tip);
        break;
    }
    default:
        path.addRoundedRect(box, FRx, FRy);
        break;
    }
    switch (FFillKind) {
    case TFillKind::None:
        break;
    case TFillKind::Solid:
        painter.fillPath(path, FFillColor);
        break;
    case TFillKind::Gradient: {
        QLinearGradient gradient(QPointF(0, size.height() / 2), QPointF(size.width(), size.height() / 2));
        for (const auto& [offset, colour] : FGradient)
            gradient.setColorAt(offset, colour);
        painter.fillPath(path, gradient);
        break;
    }
    case TFillKind::Bitmap:
        if (!FBitmap.isNull()) {
            painter.save();
            painter.setClipPath(path);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF(0, 0), size), FBitmap);
            painter.restore();
        }
        break;
    }
    if (stroked) {
        painter.setPen(QPen(FStroke, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

// ---- TImageControl

TImageControl::TImageControl(QWidget* parent) : TControl(parent) {}

void TImageControl::SetBitmap(const QImage& bitmap) {
    FBitmap = bitmap;
    update();
}

void TImageControl::SetWrapMode(TWrapMode mode) {
    FWrap = mode;
    update();
}

void TImageControl::paintEvent(QPaintEvent*) {
    if (FBitmap.isNull() || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF target(rect());
    if (FWrap == TWrapMode::Fit) {
        QSizeF size = FBitmap.size();
        size.scale(target.size(), Qt::KeepAspectRatio);
        target = QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    }
    painter.drawImage(target, FBitmap);
}

// ---- TSpinControl

TSpinControl::TSpinControl(QWidget* parent) : QSpinBox(parent) {}

void TSpinControl::SetDesignFont(const QString& family, qreal pixels, bool bold) {
    FFamily = family;
    FPixels = pixels;
    FBold = bold;
    FApplied = 0;
    ApplyFont();
}

void TSpinControl::resizeEvent(QResizeEvent* event) {
    QSpinBox::resizeEvent(event);
    ApplyFont();
}

void TSpinControl::ApplyFont() {
    if (FPixels <= 0) return;
    const int pixels = ScaledPixels(this, FPixels);
    if (pixels == FApplied) return;
    FApplied = pixels;
    // Its own sheet, so the dialog's sheet does not set family and size over it.
    setStyleSheet(QStringLiteral("QSpinBox { font-family: \"%1\"; font-size: %2px; font-weight: %3; }")
                      .arg(FFamily)
                      .arg(pixels)
                      .arg(FBold ? QStringLiteral("bold") : QStringLiteral("normal")));
}
