// A picture control of the dialogs: shows one picture centred and reports the mouse, so a
// dialog can swap the picture on hover and press. Its Tag picks the picture from the dialog
// base's icon tables.
#pragma once

#include <QLabel>

class TIconImage : public QLabel {
    Q_OBJECT
public:
    explicit TIconImage(QWidget* parent = nullptr, int tag = 0);

    // Index into an icon table; for a toggle icon index + 10000 x a counter (odd: selected).
    int Tag = 0;

Q_SIGNALS:
    void MouseEnter(TIconImage* sender);
    void MouseLeave(TIconImage* sender);
    void MouseDown(TIconImage* sender, Qt::MouseButton button);
    void MouseUp(TIconImage* sender, Qt::MouseButton button);
    // A left press released over the picture.
    void Click(TIconImage* sender);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
