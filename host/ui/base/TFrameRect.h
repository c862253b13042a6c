// A filled rectangle with a thin stroke and rounded corners on its top or bottom side only:
// the dialog base's title bar and client area.
#pragma once

#include <QColor>
#include <QWidget>

class TFrameRect : public QWidget {
    Q_OBJECT
public:
    enum Corners { TopCorners, BottomCorners };
    TFrameRect(QWidget* parent, QColor fill, QColor stroke, qreal radius, Corners corners);
    // A transparent fill lets what lies beneath the rectangle show (the answer view's answers).
    void SetFill(QColor fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FFill;
    QColor FStroke;
    qreal FRadius;
    Corners FCorners;
};
