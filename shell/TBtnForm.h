// The button bar: a small floating strip of picture buttons kept on top of everything at the
// bottom right of the primary monitor. It follows the host by polling it, sends it the lesson
// buttons' commands, opens the whiteboard and the live-class program, flashes Ask and More
// on the host's request, folds down to its Logo and can be dragged by it. The host finds it
// (ShellButtonBar in SharedNames.h) to place its dialogs beside it.
#pragma once

#include "ipc/AddressableWindow.h"

#include <QImage>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QGraphicsDropShadowEffect;

// One picture button of the bar: it paints its picture stretched over its 48 × 60 units and
// reports the pointer to the bar.
class TBarImage : public QWidget {
    Q_OBJECT

public:
    TBarImage(QWidget* parent, const QString& name, int tag, int y);

    int Tag = 0; // the picture index
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return FPicture; }

    std::function<void(TBarImage*)> OnMouseEnter;
    std::function<void(TBarImage*)> OnMouseLeave;
    std::function<void()> OnClick;
    // Positions in the image's own units.
    std::function<void(Qt::MouseButton, QPointF)> OnMouseDown;
    std::function<void(Qt::MouseButtons, QPointF)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage FPicture;
    bool FPressed = false;
};

// Picture states of the buttons; LOCK is loaded but no state of the bar shows it.
enum TBarPictureState { BpsNormal = 0, BpsOver = 1, BpsLock = 2 };

// The scale choice of the bar's pictures: the set's suffix and the corner radius in pixels.
struct TBarScale {
    QString Suffix;
    int Radius;
};
TBarScale BarScaleFor(int scalePercent);

class TBtnForm : public QWidget {
    Q_OBJECT

public:
    // Milliseconds of the local time of day; the flashing reads which half second it is in.
    using TClock = std::function<qint64()>;

    static constexpr int BarWidth = 64;
    static constexpr int BarHeight = 556;

    // Loads the pictures (throws what the loading throws), places the bar on the primary
    // work area's bottom-right corner, reads the live-class registry values and lays out.
    explicit TBtnForm(QWidget* owner, TClock clock = {});
    ~TBtnForm() override;

    void LayoutButtons();
    void ImgLogoMouseEnter(TBarImage* sender);
    void ImgLogoMouseLeave(TBarImage* sender);

    // Commands, the Logo, the poll.
    void ImgLessonClick();
    void ImgMoreClick();
    void ImgAskClick();
    void ImgPickClick();
    void ImgPushClick();
    void ImgTeamClick();
    void ImgLiveClick();
    void ImgLogoClick();
    void ImgLogoMouseDown(Qt::MouseButton button, QPointF at);
    void ImgLogoMouseMove(Qt::MouseButtons buttons, QPointF at);
    void SetCollapsed(bool collapsed);
    // The 100 ms tick: the poll, the flashing, the bar kept on the primary monitor.
    void HideTimerTimer();
    void PollHost();
    void FlashButtons();
    void KeepOnMonitor();
    // The host's main window, starting the host and waiting for its window (about 3 s) when
    // it is missing; 0 when it did not come or when a wait is already running.
    omx::platform::WindowHandle EnsureHostWindow();

    // The whiteboard.
    void ImgPenClick();
    void AnnotateHostImage();
    void SetLessonActive(bool lesson);

    // The bar's top-left in physical pixels of the virtual screen.
    QPoint PhysicalPos() const;
    void SetPhysicalPos(QPoint physical);
    void SetPhysicalTop(int top);

    omx::platform::WindowHandle WindowHandle() const { return FWindow->Handle(); }
    QWidget* BkgRect() const { return FBkgRect; }
    QGraphicsDropShadowEffect* BkgGlow() const { return FBkgGlow; }
    const std::array<TBarImage*, 9>& Buttons() const { return FButtons; }
    TBarImage* ImgLogo() const { return FButtons[0]; }
    TBarImage* ImgLive() const { return FButtons[1]; }
    TBarImage* ImgTeam() const { return FButtons[2]; }
    TBarImage* ImgPen() const { return FButtons[3]; }
    TBarImage* ImgLesson() const { return FButtons[4]; }
    TBarImage* ImgMore() const { return FButtons[5]; }
    TBarImage* ImgAsk() const { return FButtons[6]; }
    TBarImage* ImgPick() const { return FButtons[7]; }
    TBarImage* ImgPush() const { return FButtons[8]; }
    QTimer* HideTimer() const { return FHideTimer; }
    const QImage& ButtonPicture(int index, TBarPictureState state) const {
        return FButtonPictures[index][state];
    }
    const QImage& AskFlashPicture() const { return FAskFlashPicture; }
    const QImage& MoreFlashPicture() const { return FMoreFlashPicture; }
    int CornerRadius() const { return FRadius; }
    int NoLessonPolls() const { return FNoLessonPolls; }
    omx::platform::WindowHandle HostWindow() const { return FHostWindow; }
    int SystemMovesStarted() const { return FSystemMoves; }

    // The host asks to flash the Ask or the More button; they flash while a lesson runs.
    bool FlashAsk = false;
    bool FlashMore = false;
    bool LessonActive = false;
    bool Collapsed = false;
    bool TeamAvailable = false;

    // Starts the host for EnsureHostWindow (the main window's StartHost unless set).
    std::function<void()> StartHostHook;
    // The program folder of the exchange file "tmp.jpg" (GetAppDir() when empty).
    QString AppDir;
    QString ExchangeFile() const;
    // How long the bar waits, hidden, before the screen shot.
    int ScreenShotSettleMs = 150;
    // Errors of handlers are shown in a box of their own unless a test turns it off.
    bool ShowErrors = true;
    const QString& LastError() const { return FLastError; }

private:
    omx::platform::LResult WndProc(unsigned message, omx::platform::WParam wParam,
                                   omx::platform::LParam lParam);
    void LoadPictures(int scale);
    void ApplyPicture(TBarImage* image, TBarPictureState state);
    void PostButton(int button);
    // The lesson state's change with its consequences: the Lesson picture, the board
    // emptied when a lesson ends, the layout.
    void ChangeLessonActive(bool lesson);
    void Flash(TBarImage* image, bool flash, bool& shown, const QImage& flashPicture, bool secondHalf);
    qreal Ratio() const;
    void ShowError(const QString& text);
    void MoveInFrontOf(QWidget* parent);
    bool TakeScreenShot(const QString& path);

    omx::platform::AddressableWindow* FWindow = nullptr;
    QWidget* FOwner = nullptr; // the main window; the bar goes back to it from the board
    QWidget* FBkgRect = nullptr;
    QGraphicsDropShadowEffect* FBkgGlow = nullptr;
    std::array<TBarImage*, 9>
        FButtons{}; // bottom to top: Logo, Live, Team, Pen, Lesson, More, Ask, Pick, Push
    QTimer* FHideTimer = nullptr;
    TClock FClock;

    std::array<std::array<QImage, 3>, 11> FButtonPictures;
    QImage FAskFlashPicture;
    QImage FMoreFlashPicture;
    QPainterPath FTopRoundPath;
    QPainterPath FBottomRoundPath;
    int FRadius = 8;

    omx::platform::WindowHandle FHostWindow = 0;
    int FNoLessonPolls = 100; // consecutive polls without the lesson bit; a lesson runs below 10
    int FDragStartX = 0;
    int FDragStartY = 0;
    bool FAskFlashShown = false;
    bool FMoreFlashShown = false;
    bool FEnsuringHost = false;
    int FSystemMoves = 0;
    QString FLastError;
};

extern TBtnForm* BtnForm;
