/*
 * Turns the label's enter, leave, press and release events into signals that carry the sender, so
 * one handler can serve many images.
 */
#include "TIconImage.h"

#include <QMouseEvent>
#include <QPointer>

TIconImage::TIconImage(QWidget* parent, int tag) : QLabel(parent), Tag(tag) {
    setAlignment(Qt::AlignCenter);
}

void TIconImage::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    Q_EMIT MouseEnter(this);
}

void TIconImage::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    Q_EMIT MouseLeave(this);
}

void TIconImage::mousePressEvent(QMouseEvent* event) {
    // Accepting keeps the press from propagating to the parent widget beneath.
    event->accept();
    Q_EMIT MouseDown(this, event->button());
}

void TIconImage::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // A click may close and free the dialog that holds this picture.
    const QPointer<TIconImage> self(this);
    Q_EMIT MouseUp(this, event->button());
    // The pointer is tested first because the other conditions touch members; a MouseUp handler
    // may also have disabled the image, which suppresses the click.
    if (self && isEnabled() && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        Q_EMIT Click(this);
}
