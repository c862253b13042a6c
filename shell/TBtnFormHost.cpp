// The bar against the host: the 100 ms poll with its debounce, flashing, folding and
// dragging by the Logo, keeping the bar on the primary monitor, and the button commands.
#include "Global.h"
#include "TBoardForm.h"
#include "TBtnForm.h"
#include "TNavMainForm.h"
#include "TZkDisplay.h"

#include "ipc/Messaging.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <cmath>

using namespace omx::platform;

namespace {

WindowHandle FindHostWindow() {
    return FindWindow(HostMainWindow.Class(), HostMainWindow.Title());
}

// The tray icon's right click, as the main window's procedure knows it.
constexpr LParam WM_RBUTTONDOWN_TRAY = 0x204;

// How many consecutive polls without the lesson bit end the bar's lesson state.
constexpr int LessonEndPolls = 10;

} // namespace

WindowHandle TBtnForm::EnsureHostWindow() {
    FHostWindow = FindHostWindow();
    if (FHostWindow != 0) return FHostWindow;
    // Clicks that come in while we wait below must not start a second host.
    if (FEnsuringHost) return 0;
    FEnsuringHost = true;
    if (StartHostHook)
        StartHostHook();
    else if (NavMainForm)
        NavMainForm->StartHost();
    for (int i = 0; i < 10; ++i) {
        FHostWindow = FindHostWindow();
        if (FHostWindow != 0) break;
        QEventLoop wait;
        QTimer::singleShot(300, &wait, &QEventLoop::quit);
        wait.exec();
    }
    FEnsuringHost = false;
    return FHostWindow;
}

void TBtnForm::PostButton(int button) {
    const omx::platform::WindowHandle host = EnsureHostWindow();
    if (host == 0) {
        qCInfo(lcShell) << "button" << button << "dropped: no host window";
        return;
    }
    PostMessage(host, WM_SHELL_COMMAND, SC_BUTTON, button);
}

void TBtnForm::ImgLessonClick() {
    PostButton(SB_LESSON);
}
void TBtnForm::ImgMoreClick() {
    PostButton(SB_MORE);
}
void TBtnForm::ImgAskClick() {
    PostButton(SB_ASK);
}
void TBtnForm::ImgPickClick() {
    PostButton(SB_PICK);
}
void TBtnForm::ImgPushClick() {
    PostButton(SB_PUSH);
}
void TBtnForm::ImgTeamClick() {
    PostButton(SB_TEAM);
}

void TBtnForm::ImgLiveClick() {
    // Opened as the desktop opens the file; a failure shows nothing.
    if (!LiveClassPath.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(LiveClassPath));
}

void TBtnForm::SetCollapsed(bool collapsed) {
    if (collapsed == Collapsed) return;
    Collapsed = collapsed;
    ImgLogo()->Tag = collapsed ? 1 : 0;
    LayoutButtons();
}

void TBtnForm::ImgLogoClick() {
    SetCollapsed(!Collapsed);
}

void TBtnForm::ImgLogoMouseDown(Qt::MouseButton button, QPointF at) {
    // Without a notification area the Logo stands in for the tray icon's right click.
    if (button == Qt::RightButton && NavMainForm && !QSystemTrayIcon::isSystemTrayAvailable())
        NavMainForm->WndProc(WM_TRAY_NOTIFY, 1, WM_RBUTTONDOWN_TRAY);
    FDragStartX = int(at.x());
    FDragStartY = int(at.y());
}

void TBtnForm::ImgLogoMouseMove(Qt::MouseButtons buttons, QPointF at) {
    if (!(buttons & Qt::LeftButton)) return;
    if (std::abs(at.x() - FDragStartX) <= 5.0 && std::abs(at.y() - FDragStartY) <= 5.0) return;
    ++FSystemMoves;
    // The window manager moves the bar until the button is released.
    if (QWindow* w = windowHandle()) w->startSystemMove();
}

void TBtnForm::ChangeLessonActive(bool lesson) {
    LessonActive = lesson;
    ImgLesson()->Tag = lesson ? 6 : 5;
    if (!lesson && BoardForm) {
        // No page is handed back when the lesson ends.
        if (BoardForm->isVisible()) BoardForm->hide();
        BoardForm->FreeBoardPages();
    }
    LayoutButtons();
}

void TBtnForm::HideTimerTimer() {
    PollHost();
    FlashButtons();
    KeepOnMonitor();
}

void TBtnForm::PollHost() {
    FHostWindow = FindHostWindow();
    if (FHostWindow != 0) {
        LResult answer = 0;
        // A failed or timed-out poll counts as an answer without a lesson.
        if (!SendMessageTimeout(FHostWindow, WM_SHELL_COMMAND, SC_POLL, 0, 100, &answer)) answer = 0;
        if (answer & PollLessonOpen)
            FNoLessonPolls = 0;
        else if (FNoLessonPolls < LessonEndPolls * 10)
            ++FNoLessonPolls;
        const bool lesson = FNoLessonPolls < LessonEndPolls;
        if (lesson != LessonActive) ChangeLessonActive(lesson);
        const bool team = (answer & PollHasGroupScreens) != 0;
        if (team != TeamAvailable) {
            TeamAvailable = team;
            LayoutButtons();
        }
    } else {
        if (LessonActive) ChangeLessonActive(false);
        if (TeamAvailable) {
            TeamAvailable = false;
            LayoutButtons();
        }
    }
}

void TBtnForm::FlashButtons() {
    const bool secondHalf = FClock() % 1000 >= 500;
    Flash(ImgAsk(), FlashAsk, FAskFlashShown, FAskFlashPicture, secondHalf);
    Flash(ImgMore(), FlashMore, FMoreFlashShown, FMoreFlashPicture, secondHalf);
}

void TBtnForm::Flash(TBarImage* image, bool flash, bool& shown, const QImage& flashPicture, bool secondHalf) {
    const bool wanted = LessonActive && flash && secondHalf;
    if (!shown && !wanted) return;
    shown = wanted;
    image->SetPicture(wanted ? flashPicture : FButtonPictures[image->Tag][BpsNormal]);
}

void TBtnForm::KeepOnMonitor() {
    const TDisplayMonitor* primary = GetPrimaryMonitor();
    const double f = primary->Scale / 100.0;
    QPoint at = PhysicalPos();
    const QPoint before = at;
    // Only the right and bottom edges are enforced.
    const double maxLeft = primary->MonitorRect.Right - f * BarWidth;
    const double maxTop = primary->MonitorRect.Bottom - f * BarHeight;
    if (at.x() > maxLeft) at.setX(int(maxLeft));
    if (at.y() > maxTop) at.setY(int(maxTop));
    if (at != before) SetPhysicalPos(at);
}
