// The board's controls: the tool-bar buttons, the option panels' items and their markers, and
// the rectangles that hold them. Each keeps its place at design size; the form multiplies it by
// the display scale, so a control's geometry is the area it covers on screen.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>

// One control of the bar or a panel: a picture, a rounded colour square, a circle on a clear
// square, or a marker frame. Clicks go to OnClick on a left release inside it.
class TBoardControl : public QWidget {
    Q_OBJECT

public:
    enum TLook { Picture, ColorSquare, Circle, Marker };

    TBoardControl(QWidget* parent, const QString& name, TLook look, int tag, QRect design);

    const int Tag;
    const QRect Design; // place and size at 100 %, in the parent's design units
    QImage Image;       // Picture look
    QColor Fill;        // ColorSquare look
    int CircleSize = 0; // Circle look: diameter at design size

    std::function<void(TBoardControl*)> OnClick;
    std::function<void(TBoardControl*)> OnEnter;
    std::function<void(TBoardControl*)> OnLeave;

    void SetImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TLook FLook;
    bool FPressed = false;
};

// The tool bar and the option panels: a filled rectangle whose controls and labels sit at
// their design places times Scale. Presses on it stop here, as on any opaque control.
class TBoardPanel : public QWidget {
    Q_OBJECT

public:
    TBoardPanel(QWidget* parent, const QString& name, QRgb fill, QSize design);

    const QSize Design;
    double Scale = 1.0; // the horizontal and vertical scale factor of the panel

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor FFill;
};
