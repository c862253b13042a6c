// The picture of one answer on a dark grey rectangle: fitted first, then dragged with the left
// button, zoomed in eight steps from 100 % to 400 % of the fitted size (the wheel around the
// pointer, buttons around the centre) and turned left a quarter turn. After a drag, zoom or
// resize the picture covers the player on each axis where it is larger and is centred where it
// is smaller. Logical units throughout, every conversion truncated. UI thread only.
#pragma once

#include "ModelLock.h"
#include "TControl.h"

#include <vector>

class TAnswer;

class TImagePlayer : public TShape {
public:
    explicit TImagePlayer(QWidget* owner);

    // Shows that answer's picture fitted; a file that cannot be loaded leaves the picture as it
    // was, without an error. An answer whose file path cannot be formed raises.
    void SetImage(TAnswer* answer);
    // delta -1, 0 or +1 step, around the centre or the last pointer position. Does nothing
    // while there is no picture or the player has no size.
    void Zoom(int delta, bool aroundCentre);
    void RotateLeft();
    void ShowCurrent();

    TImageControl* Img;

    static constexpr int ZoomSteps[8] = {100, 125, 150, 175, 200, 250, 300, 400};

private:
    void PlayerResized();
    void ImgMouseDown(const QPointF& pos);
    void ImgMouseMove(const QPointF& pos, bool leftHeld);
    void ImgMouseWheel(int delta);

    friend class TImagePlayerImg;
    std::vector<TModelRef<TAnswer>> FAnswers; // the lesson's; not owned
    std::size_t FIndex = 0;
    QPoint FPressPoint;
    QPoint FPointer;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
