// The area-capture dialog: a full-screen copy of the primary monitor over which the teacher
// drags a rectangle. Once an area is selected the dialog closes and holds that part of the
// copy; closed any other way (Escape, the window manager) it holds no picture. Until the
// classroom tools build the full dialog, this is the least the main window needs of it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>

class TScreenShotForm : public QDialog {
    Q_OBJECT
public:
    // Copies the screen now, before it shows. Throws std::runtime_error when the screen cannot
    // be read.
    explicit TScreenShotForm(QWidget* owner = nullptr);

    // The selected area, physical pixels; null until an area was selected.
    const QImage& Picture() const { return FPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect Selection() const;

    QImage FScreen; // the whole monitor, physical pixels
    QImage FPicture;
    QPoint FFrom;
    QPoint FTo;
    bool FDragging = false;
};

// The dialog while it exists.
inline QPointer<QWidget> ScreenShotForm;
