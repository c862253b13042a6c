// The image viewer ("图片浏览"): a borderless, transparent, stay-on-top window over the whole
// primary monitor that shows one picture of the content being prepared. The picture grows from
// a small centred rectangle as the viewer opens, turns left in quarter turns, and shrinks back
// before the window closes on a click. Not a registry dialog, but the handheld's window state
// names it while it is in ImgForm. While a push dialog exists, closing only hides the viewer
// and shows the push dialog again, which frees the viewer a moment later; without one the
// viewer frees itself. UI thread only.
#pragma once

#include "TControl.h"

#include <QWidget>

class QPropertyAnimation;

// MainImg: a control of a logical size (SizeWidth x SizeHeight) that fits the picture into that
// size, aspect kept and centred, and turns it about its centre by RotationAngle degrees
// (negative: counter-clockwise). Its widget covers the turned control, centred in its parent.
class TTurnImage : public TControl {
    Q_OBJECT
    Q_PROPERTY(qreal SizeWidth READ SizeWidth WRITE SetSizeWidth)
    Q_PROPERTY(qreal SizeHeight READ SizeHeight WRITE SetSizeHeight)
public:
    explicit TTurnImage(QWidget* parent);

    void SetBitmap(const QImage& bitmap);
    const QImage& Bitmap() const { return FBitmap; }
    qreal SizeWidth() const { return FSize.width(); }
    qreal SizeHeight() const { return FSize.height(); }
    void SetSizeWidth(qreal width);
    void SetSizeHeight(qreal height);
    qreal RotationAngle() const { return FAngle; }
    void SetRotationAngle(qreal angle);
    // Where the picture lands on screen, in the parent's coordinates.
    QRectF PictureRect() const;
    // Centres the widget in its parent again.
    void Place();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage FBitmap;
    QSizeF FSize{320, 178};
    qreal FAngle = 0;
};

class TImgForm : public QWidget {
    Q_OBJECT
public:
    // Loads the picture. Raises std::runtime_error when it cannot be read, before anything
    // exists that would post or report. Built hidden; the viewer goes with owner.
    TImgForm(QObject* owner, const QString& fileName);
    // Leaves ImgForm and the handheld's record first, then tells the main window
    // (WM_FORM_CLOSED, once) and the handheld.
    ~TImgForm() override;

    // A click on the picture: it shrinks back and the window closes.
    void MainImgClick();
    void FloatAnimation1Finish();
    // A quarter turn left, at once; the turned picture fills the screen.
    void TrunLeftImgClick();

    TTurnImage* MainImg;
    QPropertyAnimation* FloatAnimation1; // MainImg's height
    QPropertyAnimation* FloatAnimation2; // MainImg's width
    QWidget* Layout1;                    // the column of the turn button
    TImageControl* TrunLeftImg;

protected:
    // The picture grows to the screen's size; the handheld is told the viewer is in front.
    void FormShow();
    void showEvent(QShowEvent* event) override;
    // Every close (the click's animation, the handheld, the owner): no animation runs on; hidden
    // while a push dialog exists, which is shown again; freed otherwise.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StartAnimations(qreal fromHeight, qreal height, qreal width);
};

// The opener's order: the viewer built with owner and stored in ImgForm (the handheld's record
// with it), the push dialog hidden and the viewer shown. A picture that cannot be read raises
// std::runtime_error before anything is stored or hidden; the caller shows it.
TImgForm* OpenImgForm(QObject* owner, const QString& fileName);
