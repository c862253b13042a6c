// Drawing and clicks of the board's controls.
#include "BoardControls.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

TBoardControl::TBoardControl(QWidget* parent, const QString& name, TLook look, int tag, QRect design)
    : QWidget(parent), Tag(tag), Design(design), FLook(look) {
    setObjectName(name);
    // A marker only frames its item: clicks on its edge belong to the panel.
    if (look == Marker) setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TBoardControl::SetImage(const QImage& image) {
    Image = image;
    // Schedules the repaint; assigning Image directly would leave the old picture on screen until
    // something else repaints.
    update();
}

void TBoardControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Disabled buttons keep their picture, faded.
    if (!isEnabled()) painter.setOpacity(0.35);
    const QRectF area = QRectF(rect());
    switch (FLook) {
    case Picture:
        if (!Image.isNull()) painter.drawImage(area, Image);
        break;
    case ColorSquare: {
        // Three design pixels, scaled like the control: designed 40 wide and shown 60 wide, the
        // radius is 4.5. The max keeps a zero design width from dividing by zero.
        const double radius = 3.0 * width() / std::max(1, Design.width());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Fill);
        painter.drawRoundedRect(area, radius, radius);
        break;
    }
    case Circle: {
        // The same scale as the square's radius; drawEllipse takes radii, hence the halves below.
        const double d = double(CircleSize) * width() / std::max(1, Design.width());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(area.center(), d / 2, d / 2);
        break;
    }
    case Marker:
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        // A one-pixel outline reaches one pixel past the rectangle's right and bottom, so without
        // the -1 those two sides would be clipped away.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        break;
    }
}

void TBoardControl::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the flag, which also cancels a left click already begun.
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TBoardControl::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    // Called last, with FPressed already reset, so the handler finds the control ready for a new
    // press. The enabled test covers a control disabled between press and release.
    if (click && isEnabled() && OnClick) OnClick(this);
}

void TBoardControl::enterEvent(QEnterEvent*) {
    if (OnEnter) OnEnter(this);
}

void TBoardControl::leaveEvent(QEvent*) {
    if (OnLeave) OnLeave(this);
}

// fromRgba keeps the alpha of fill, so a translucent panel colour is blended over what lies behind
// it.
TBoardPanel::TBoardPanel(QWidget* parent, const QString& name, QRgb fill, QSize design)
    : QWidget(parent), Design(design), FFill(QColor::fromRgba(fill)) {
    setObjectName(name);
}

void TBoardPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), FFill);
}

void TBoardPanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
