/*
 * Paints a copy of the screen taken at construction and lets the left button drag a rectangle over
 * it. Press, move and release share FFrom, FTo and FDragging; a release with a usable area cuts
 * that part out of the copy and accepts the dialog.
 */
#include "TScreenShotForm.h"

#include "Utils.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

TScreenShotForm::TScreenShotForm(QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("ScreenShotForm"));
    setWindowTitle(QStringLiteral("截图"));
    setCursor(Qt::CrossCursor);
    FScreen = CaptureScreen(true);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
}

// A drag to the left or upwards gives a negative width or height, which normalized() turns
// positive.
QRect TScreenShotForm::Selection() const {
    // From the press to the release point, the release point itself not included.
    return QRect(FFrom, QSize(FTo.x() - FFrom.x(), FTo.y() - FFrom.y())).normalized();
}

void TScreenShotForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(rect(), FScreen);
    if (!FDragging) return;
    painter.setPen(QPen(QColor(0x1E, 0x90, 0xFF), 2));
    painter.drawRect(Selection());
}

void TScreenShotForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    FFrom = FTo = event->position().toPoint();
    FDragging = true;
    update();
}

void TScreenShotForm::mouseMoveEvent(QMouseEvent* event) {
    if (!FDragging) return;
    FTo = event->position().toPoint();
    update();
}

void TScreenShotForm::mouseReleaseEvent(QMouseEvent* event) {
    if (!FDragging || event->button() != Qt::LeftButton) return;
    FDragging = false;
    FTo = event->position().toPoint();
    const QRect area = Selection();
    // FDragging is already false here, so the repaint removes the outline and the dialog waits for
    // another drag.
    if (area.width() < 2 || area.height() < 2) {
        update(); // a click selects nothing
        return;
    }
    // The copy is in physical pixels, the widget in logical ones.
    const qreal sx = width() > 0 ? qreal(FScreen.width()) / width() : 1;
    const qreal sy = height() > 0 ? qreal(FScreen.height()) / height() : 1;
    // With a copy 1920 wide over a widget 1280 wide, sx is 1.5: x 100 and width 200 become 150 and
    // 300.
    const QRect physical(qRound(area.x() * sx), qRound(area.y() * sy), qRound(area.width() * sx),
                         qRound(area.height() * sy));
    // Rounding or a release outside the window can pass the copy's edge; unclipped, copy() would
    // add blank pixels there.
    FPicture = FScreen.copy(physical.intersected(FScreen.rect()));
    accept();
}
