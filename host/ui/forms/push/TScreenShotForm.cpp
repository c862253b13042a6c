#include "TScreenShotForm.h"

#include "Named.h"
#include "SharedNames.h"
#include "TZkDisplay.h"
#include "Utils.h"
#include "X11Pointer.h"
#include "X11WindowShape.h"
#include "ipc/Messaging.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Lets the windows below the hidden ones repaint before the copy: the event loop runs (our
// own windows repaint too), but no input reaches any window meanwhile.
void WaitForRepaints(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Hides the shell's floating button bar while it lives and shows it again afterwards. A bar
// that was not showing is left alone.
class TButtonBarAside {
public:
    TButtonBarAside() {
        using namespace omx::platform;
        const WindowHandle bar = FindWindow(ShellButtonBar.Class(), ShellButtonBar.Title());
        if (bar != 0 && IsWindowVisible(bar) && ShowWindow(bar, false)) FHidden = bar;
    }
    ~TButtonBarAside() {
        if (FHidden) omx::platform::ShowWindow(FHidden, true);
    }
    TButtonBarAside(const TButtonBarAside&) = delete;
    TButtonBarAside& operator=(const TButtonBarAside&) = delete;

private:
    omx::platform::WindowHandle FHidden = 0;
};

} // namespace

TScreenShotForm::TScreenShotForm(QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    Named(this, "ScreenShotForm");
    setWindowTitle(QStringLiteral("MainForm"));
    setCursor(Qt::CrossCursor);
    resize(640, 480);
    FOpaque = QGuiApplication::platformName() != QLatin1String("xcb") || !X11CompositorRunning();
    if (FOpaque)
        setAttribute(Qt::WA_OpaquePaintEvent);
    else
        setAttribute(Qt::WA_TranslucentBackground);
    setWindowState(Qt::WindowFullScreen);
}

TScreenShotForm::~TScreenShotForm() {
    if (ScreenShotForm == this) ScreenShotForm = nullptr;
}

QRect TScreenShotForm::Selection() const {
    if (FSelLeft < 0) return {};
    return QRect(QPoint(FSelLeft, FSelTop), QSize(FSelRight - FSelLeft, FSelBottom - FSelTop));
}

QImage TScreenShotForm::SnapshotPrimaryMonitor() {
    TButtonBarAside bar;
    WaitForRepaints(500);
    return CaptureScreen(true);
}

void TScreenShotForm::showEvent(QShowEvent* event) {
    // Sent before the window maps: the snapshot never holds the form itself.
    QDialog::showEvent(event);
    FormShow();
}

void TScreenShotForm::FormShow() {
    if (!FSnapshot.isNull() || !FSnapshotError.isEmpty()) return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    try {
        FOrigin = GetPrimaryMonitor()->MonitorRect.ToQRect().topLeft();
        FSnapshot = SnapshotPrimaryMonitor();
        FSnapshot.setDevicePixelRatio(1);
    } catch (const std::exception& e) {
        FSnapshotError = QString::fromLocal8Bit(e.what());
        if (FSnapshotError.isEmpty()) FSnapshotError = QStringLiteral("no primary monitor");
        QTimer::singleShot(0, this, &TScreenShotForm::reject);
        return;
    }
    FOverlay = QImage(FSnapshot.size(), QImage::Format_ARGB32_Premultiplied);
    FOverlay.fill(QColor::fromRgba(DimColour));
    // Without a window manager nothing else gives the window the keyboard (Escape) or keeps
    // it above a bar that maps again just after it.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
}

QPoint TScreenShotForm::ToSnapshot(const QPointF& position) const {
    const qreal dpr = devicePixelRatioF();
    const QPoint scaled(int(std::floor(position.x() * dpr + 1e-6)),
                        int(std::floor(position.y() * dpr + 1e-6)));
    if (dpr == 1) return scaled;
    // Scaled, a whole logical position is a few physical pixels wide: the server's pointer,
    // when it is still where the event says, names the very pixel.
    QPoint root;
    if (!X11PointerPosition(&root)) return scaled;
    const QPoint exact = root - FOrigin;
    const int slack = int(std::ceil(dpr));
    return qAbs(exact.x() - scaled.x()) <= slack && qAbs(exact.y() - scaled.y()) <= slack ? exact : scaled;
}

QRect TScreenShotForm::ToForm(const QRect& pixels) const {
    const qreal dpr = devicePixelRatioF();
    const int left = int(std::floor(pixels.left() / dpr));
    const int top = int(std::floor(pixels.top() / dpr));
    const int right = int(std::ceil((pixels.left() + pixels.width()) / dpr));
    const int bottom = int(std::ceil((pixels.top() + pixels.height()) / dpr));
    return QRect(left, top, right - left, bottom - top).adjusted(-1, -1, 1, 1);
}

void TScreenShotForm::PointerDown(int x, int y) {
    if (FSelLeft >= 0 && FSelLeft <= x && x < FSelRight && FSelTop <= y && y < FSelBottom) {
        FResult = FSnapshot.copy(Selection());
        FStart.setX(-1);
        return;
    }
    FStart = QPoint(x, y);
}

void TScreenShotForm::PointerMove(int x, int y) {
    FCurrent = QPoint(x, y);
    if (FStart.x() < 0 || FOverlay.isNull()) return;
    const QRect old = Selection();
    FSelLeft = std::min(FStart.x(), x);
    FSelTop = std::min(FStart.y(), y);
    FSelRight = std::max(FStart.x(), x);
    FSelBottom = std::max(FStart.y(), y);
    const QRect now = Selection();
    {
        // Only the old and the new selection change: the rest stays dimmed.
        QPainter painter(&FOverlay);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (old.isValid()) painter.fillRect(old, QColor::fromRgba(DimColour));
        painter.drawImage(now.topLeft(), FSnapshot, now);
    }
    update(ToForm(old.isValid() ? old.united(now) : now));
}

void TScreenShotForm::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    PaintOverlay(painter, event->rect());
}

void TScreenShotForm::PaintOverlay(QPainter& painter, const QRect& area) {
    if (FOverlay.isNull()) return;
    // The pictures are in physical pixels: drawn at 1/dpr of their size they map one to one
    // onto the screen.
    const qreal dpr = devicePixelRatioF();
    const QRectF target(0, 0, FOverlay.width() / dpr, FOverlay.height() / dpr);
    painter.setClipRect(area);
    if (FOpaque) {
        painter.drawImage(target, FSnapshot, QRectF(FSnapshot.rect()));
    } else {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
    }
    painter.drawImage(target, FOverlay, QRectF(FOverlay.rect()));
}

void TScreenShotForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = ToSnapshot(event->position());
    PointerDown(p.x(), p.y());
}

void TScreenShotForm::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = ToSnapshot(event->position());
    PointerMove(p.x(), p.y());
}

void TScreenShotForm::mouseReleaseEvent(QMouseEvent*) {
    if (!FResult.isNull()) {
        accept();
        return;
    }
    FStart.setX(-1); // the selection stays shown
}

void TScreenShotForm::reject() {
    // Escape, or a close from outside: whatever was chosen is dropped.
    FResult = QImage();
    QDialog::reject();
}
