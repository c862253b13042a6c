/*
 * Shows one child picture inside a viewer, with the child's geometry as the only record of zoom
 * and position. Mouse events on the child go to the player, which moves it freely during a drag;
 * Zoom with a step of 0 then puts it back in place on release, leave or resize. Until SetImage has
 * loaded a picture, Zoom and RotateLeft return at once.
 */
#include "TImagePlayer.h"

#include "Named.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "Utils.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

// The picture inside the player: the only part that reacts to the mouse.
class TImagePlayerImg : public TImageControl {
public:
    // Tracking delivers moves with no button held, which keep FPointer current for the wheel's
    // zoom.
    TImagePlayerImg(TImagePlayer* player) : TImageControl(player), FPlayer(player) {
        setMouseTracking(true);
        SetWrapMode(TWrapMode::Stretch);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        FPlayer->ImgMouseDown(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        event->accept();
        FPlayer->ImgMouseMove(event->position(), event->buttons() & Qt::LeftButton);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        FPlayer->Zoom(0, true);
    }
    void leaveEvent(QEvent*) override { FPlayer->Zoom(0, true); }
    void wheelEvent(QWheelEvent* event) override {
        FPlayer->ImgMouseWheel(event->angleDelta().y());
        event->ignore();
    }

private:
    TImagePlayer* FPlayer;
};

TImagePlayer::TImagePlayer(QWidget* owner) : TShape(TShapeKind::Rectangle, owner) {
    SetFillColor(QColor(0xFF4C4C4Cu));
    Img = Named(new TImagePlayerImg(this), "Img");
    Img->hide();
}

void TImagePlayer::SetImage(TAnswer* answer) {
    {
        TModelLock lock;
        FAnswers.assign(1, TModelRef<TAnswer>(answer));
    }
    FIndex = 0;
    ShowCurrent();
    Img->show();
}

// The path is copied under the lock and the file loaded after its release, so slow disk work does
// not hold up the model.
void TImagePlayer::ShowCurrent() {
    QString path;
    {
        TModelLock lock;
        TAnswer* answer = FIndex < FAnswers.size() ? FAnswers[FIndex].Get() : nullptr;
        if (!answer || !answer->answerData) return;
        path = answer->answerData->GetFilePath(); // raises to the caller, as the path is its concern
    }
    QImage picture;
    if (!picture.load(path)) return; // a missing or undecodable file keeps what was shown
    TRect r{0, 0, picture.width(), picture.height()};
    FitRect(r, TRect{0, 0, width(), height()});
    Img->SetBitmap(picture);
    Img->setGeometry(r.ToQRect());
}

void TImagePlayer::Zoom(int delta, bool aroundCentre) {
    const QImage& picture = Img->Bitmap();
    const int W = width(), H = height();
    if (picture.isNull() || W <= 0 || H <= 0) return;
    QSize fitted = picture.size();
    FitSize(fitted, QSize(W, H));
    if (fitted.width() <= 0) return;
    QRect img = Img->geometry();
    // The step is recovered from the width. Truncation can lower it: a fitted width of 333 at 125
    // % becomes 416 and reads back as 124, hence the tolerance of 4.
    const int p = int(qint64(img.width()) * 100 / fitted.width());
    int i = -1;
    for (int s = 0; s < 8; ++s) {
        if (std::abs(p - ZoomSteps[s]) <= 4) {
            i = s;
            break;
        }
    }
    // No step matches, for instance after a turn: 800 by 400 fitted to 400 by 200 in a 400 by 300
    // player turns into 200 by 400, whose fitted width is 150, giving 133. Zooming restarts from
    // the fitted picture.
    if (i < 0) {
        TRect r{0, 0, picture.width(), picture.height()};
        FitRect(r, TRect{0, 0, W, H});
        img = r.ToQRect();
        Img->setGeometry(img);
        i = 0;
    }
    if ((i == 0 && delta < 0) || (i == 7 && delta > 0)) return;
    const int n = std::clamp(i + delta, 0, 7);
    const double oldStep = ZoomSteps[i], newStep = ZoomSteps[n];
    const QPoint fixed = aroundCentre ? QPoint(W / 2, H / 2) : FPointer;
    const int w = int(std::trunc(img.width() * newStep / oldStep));
    const int h = int(std::trunc(img.height() * newStep / oldStep));
    // Keeps the picture point under the fixed point where it is: with the pointer at 300 and the
    // left edge at 100, going from 100 to 125 % puts the edge at 50.
    int x = int(std::trunc(fixed.x() - (fixed.x() - img.x()) * newStep / oldStep));
    int y = int(std::trunc(fixed.y() - (fixed.y() - img.y()) * newStep / oldStep));
    // A larger picture may leave no gap: 500 wide in 400, its edge stays within -100 to 0.
    const auto clamp = [](int V, int S, int q) {
        if (S < V) return (V - S) / 2;
        if (q > 0) return 0;
        if (q < V - S) return V - S;
        return q;
    };
    x = clamp(W, w, x);
    y = clamp(H, h, y);
    Img->setGeometry(x, y, w, h);
    if (QWidget* form = parentWidget()) form->update();
}

// Width and height swap without rescaling: in a 400 by 300 player, 200 by 100 at (100, 100)
// becomes 100 by 200 at (150, 50).
void TImagePlayer::RotateLeft() {
    const QImage& picture = Img->Bitmap();
    if (picture.isNull()) return;
    const double W = width(), H = height();
    const QRect img = Img->geometry();
    const int w = img.width(), h = img.height();
    const double X = img.x(), Y = img.y();
    // Its old top-right corner becomes its new top-left corner, about the player's centre.
    const int x = int(std::trunc(W / 2 + std::trunc(Y - H / 2)));
    const int y = int(std::trunc(H / 2 - std::trunc(X + w - W / 2)));
    Img->SetBitmap(picture.transformed(QTransform().rotate(-90)));
    Img->setGeometry(x, y, h, w);
}

void TImagePlayer::resizeEvent(QResizeEvent* event) {
    TShape::resizeEvent(event);
    PlayerResized();
}

void TImagePlayer::PlayerResized() {
    if (!Img->isHidden()) Zoom(0, true);
}

void TImagePlayer::ImgMouseDown(const QPointF& pos) {
    FPressPoint = QPoint(int(pos.x()), int(pos.y()));
}

// Positions are relative to the picture, so adding its origin gives player coordinates. Moving by
// the distance from the press point brings that point back under the pointer.
void TImagePlayer::ImgMouseMove(const QPointF& pos, bool leftHeld) {
    const QPoint origin = Img->pos();
    FPointer = origin + QPoint(int(pos.x()), int(pos.y()));
    if (!leftHeld) return;
    Img->move(origin.x() + int(pos.x()) - FPressPoint.x(), origin.y() + int(pos.y()) - FPressPoint.y());
}

void TImagePlayer::ImgMouseWheel(int delta) {
    Zoom(delta > 0 ? 1 : -1, false);
}
