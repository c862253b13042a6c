/*
 * Draws a panel as one closed path with a pair of rounded corners, at the top or the bottom. The
 * path is rebuilt from the current size at every paint, so a resize leaves no stale geometry, and
 * a new fill needs only a repaint.
 */
#include "TFrameRect.h"

#include <QPainter>
#include <QPainterPath>

TFrameRect::TFrameRect(QWidget* parent, QColor fill, QColor stroke, qreal radius, Corners corners)
    : QWidget(parent), FFill(fill), FStroke(stroke), FRadius(radius), FCorners(corners) {
    setAttribute(Qt::WA_StyledBackground, false);
}

void TFrameRect::SetFill(QColor fill) {
    FFill = fill;
    update();
}

void TFrameRect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-pixel stroke inside the widget: at width 100 the path runs
    // from 0.5 to 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal d = 2 * FRadius;
    QPainterPath path;
    if (FCorners == TopCorners) {
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + FRadius);
        // Angles run counter-clockwise from three o'clock, so 180 with -90 turns from the left
        // edge up to the top.
        path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
        path.lineTo(r.right() - FRadius, r.top());
        path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
        path.lineTo(r.right(), r.bottom());
    } else {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.left(), r.bottom() - FRadius);
        path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 180, 90);
        path.lineTo(r.right() - FRadius, r.bottom());
        path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 270, 90);
        path.lineTo(r.right(), r.top());
    }
    path.closeSubpath();
    p.fillPath(path, FFill);
    p.setPen(QPen(FStroke, 1));
    p.drawPath(path);
}
