// The area capture: the primary monitor frozen into a picture and covered by a dimmed window;
// the teacher drags a rectangle (shown undimmed) and presses inside it to take that part of
// the frozen picture. Escape closes the form without a result. Not a lesson dialog: its
// caller runs it modally and frees it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>

class TScreenShotForm : public QDialog {
    Q_OBJECT
public:
    explicit TScreenShotForm(QWidget* owner = nullptr);
    ~TScreenShotForm() override;

    // The chosen part of the snapshot in physical pixels; null when the form closed without a
    // choice.
    const QImage& Result() const { return FResult; }
    // Why the screen could not be frozen; empty when it was. The form closes at once then.
    const QString& SnapshotError() const { return FSnapshotError; }

    // The selection in snapshot pixels, right and bottom exclusive; left below 0 when none.
    QRect Selection() const;

    // The pointer in snapshot pixels (already converted from the form's units).
    void PointerDown(int x, int y);
    void PointerMove(int x, int y);

    // The primary monitor in physical pixels, the shell's button bar hidden for the copy and
    // shown again afterwards. Throws std::runtime_error when the screen cannot be read.
    static QImage SnapshotPrimaryMonitor();

    // The dim colour over everything but the selection.
    static constexpr QRgb DimColour = 0x77000000;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

public Q_SLOTS:
    void reject() override;

private:
    void FormShow();
    void PaintOverlay(QPainter& painter, const QRect& area);
    QPoint ToSnapshot(const QPointF& position) const;
    // A rectangle of snapshot pixels in the form's units, grown to whole units.
    QRect ToForm(const QRect& pixels) const;

    QImage FSnapshot; // the monitor as it was at the first show
    QImage FOverlay;  // what the form paints over the desktop
    QImage FResult;
    QString FSnapshotError;
    QPoint FOrigin; // the monitor's top left on the root window, physical pixels
    // Without a compositing manager nothing shows through the form: it paints the dimmed
    // snapshot itself.
    bool FOpaque = true;
    // Where the current drag began; x below 0 = no drag.
    QPoint FStart{-1, -1};
    QPoint FCurrent{-1, -1};
    // Right and bottom exclusive; left below 0 = none.
    int FSelLeft = -1, FSelTop = -1, FSelRight = -1, FSelBottom = -1;
};

// The form while a capture runs, set by its caller.
inline QPointer<QWidget> ScreenShotForm;
