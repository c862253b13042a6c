// Messages the IPC test peer understands; shared by the peer and the tests.
#pragma once

#include "ipc/IpcTypes.h"

namespace ipcpeer {
using omx::platform::WM_USER;
inline constexpr unsigned Echo = WM_USER + 1;   // answers wParam + lParam
inline constexpr unsigned Nested = WM_USER + 2; // sends Echo(wParam, 0) to window lParam, answers that + 1
inline constexpr unsigned Slow = WM_USER + 3;   // sleeps wParam ms, answers 7
inline constexpr unsigned Record = WM_USER + 4; // posted: remembers wParam
inline constexpr unsigned Report = WM_USER + 5; // posted: prints the remembered values and quits
inline constexpr unsigned Throw = WM_USER + 6;  // throws
inline constexpr unsigned Die = WM_USER + 7;    // ends the process inside the handler
inline constexpr unsigned Quit = WM_USER + 8;   // quits the event loop, answers 1
inline constexpr unsigned Spare =
    WM_USER + 9; // starts a thread with an event loop and opens a file: 1 when both work
} // namespace ipcpeer
