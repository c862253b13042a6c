// Value types of the window messages exchanged between the programs.
#pragma once

#include <QtGlobal>

namespace omx::platform {

// Opaque window handle; 0 is "no window". A handle is never given out twice in a session.
using WindowHandle = quint64;
using WParam = quint64;
using LParam = qint64;
using LResult = qint64;

// First number of the programs' own messages; registered messages start at 0xC000.
inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned RegisteredMessageFirst = 0xC000;
inline constexpr unsigned RegisteredMessageLast = 0xFFFF;

} // namespace omx::platform
