// Names and numbers the shell and the host must agree on: the windows each looks up in the
// other, the registered message and guard name, the window messages between them and the
// values they carry. Each is written here once; both programs include this header.
#pragma once

#include "ipc/IpcTypes.h"

#include <QString>

// The shell's single-instance guard and the message a second start broadcasts share this name.
inline constexpr char16_t WM_PALLWORK_OMX[] = u"WM_PALLWORK_OMX";

inline constexpr unsigned WM_ANNOTATION_SAVED = omx::platform::WM_USER + 1; // shell -> host answer view
inline constexpr unsigned WM_SHELL_COMMAND = omx::platform::WM_USER + 200;  // shell -> host main window
inline constexpr unsigned WM_SHELL_NOTIFY =
    omx::platform::WM_USER + 300; // host (and shell) -> shell main window
static_assert(WM_ANNOTATION_SAVED == 1025 && WM_SHELL_COMMAND == 1224 && WM_SHELL_NOTIFY == 1324);

// A window one program looks up in the other: its class and its caption.
struct TSharedWindow {
    const char16_t* ClassName;
    const char16_t* Caption;

    QString Class() const { return QString::fromUtf16(ClassName); }
    QString Title() const { return QString::fromUtf16(Caption); }
};

inline constexpr TSharedWindow HostMainWindow{u"FMTRoomMainForm", u"RoomMainForm"}; // TRoomMainForm
inline constexpr TSharedWindow ShellMainWindow{u"FMTNavMainForm", u"NavMainForm"};  // TNavMainForm
inline constexpr TSharedWindow HostAnswerView{u"FMTAnswerDetailForm", u"答案"};     // TAnswerDetailForm
inline constexpr TSharedWindow ShellButtonBar{u"FMTBtnForm", u"Tolvane"};           // TBtnForm
// The host's mirroring display (all mirrored senders in one window); the group-screen
// supervisor asks whether it is visible.
inline constexpr TSharedWindow MirrorDisplayWindow{u"SDL_app", u"Tolvane"};
// The host's push dialog: the screen copy hides it while it copies the whole screen.
inline constexpr TSharedWindow HostPushDialog{u"FMTPushForm", u"下发"}; // TPushForm

// WM_SHELL_COMMAND: the wParam values the host's main window answers.
enum TShellCommand : int {
    SC_POLL = 1,     // lParam 0; answers the poll bits below
    SC_EXIT = 2,     // lParam SC_EXIT_LPARAM; answers 0 when refused, 2 when the host closes
    SC_DIALOGS = 4,  // lParam SC_DIALOGS_MINIMISE, or any other to bring the foremost dialog up
    SC_BUTTON = 100, // lParam one of TShellButton
};
inline constexpr int SC_EXIT_LPARAM = 2;
inline constexpr int SC_DIALOGS_MINIMISE = 1;

// lParam of SC_BUTTON: the bar's lesson buttons.
enum TShellButton : int {
    SB_LESSON = 1,
    SB_MORE = 2,
    SB_ASK = 3,
    SB_PICK = 4,
    SB_PUSH = 5,
    SB_TEAM = 6,
};

// Bits of the poll answer; all other bits are 0.
inline constexpr int PollLessonOpen = 0x1;      // a current course and a current lesson exist
inline constexpr int PollHasGroupScreens = 0x2; // the host's table of group screens is not empty

// WM_SHELL_NOTIFY: the wParam values the shell's main window acts on.
enum TShellNotify : int {
    SN_PLACE_BAR = 0, // lParam one of TBarPlace; the shell posts it to itself
    SN_ANNOTATE = 1,  // lParam 0; the host's picture waits in "tmp.jpg"
    SN_LESSON = 2,    // lParam 1 a lesson began, 0 it ended
    SN_FLASH_ASK = 3, // lParam 1 flash the Ask button, 0 stop
    SN_FLASH_MORE = 5 // lParam 1 flash the More button, 0 stop
};

// lParam of SN_PLACE_BAR: where the bar's bottom edge goes.
enum TBarPlace : int {
    BP_MONITOR_BOTTOM = 1,   // the primary monitor's bottom
    BP_ABOVE_WORK_AREA = 2,  // 181 units above the work area's bottom
    BP_WORK_AREA_BOTTOM = 3, // the primary work area's bottom
};
