// The frame two processes' endpoints exchange, and how a window handle names its process.
// Both ends run on the same machine, so a frame travels in native layout.
#pragma once

#include "IpcHub.h"

#include <type_traits>

namespace omx::platform::detail {

inline constexpr quint32 FrameMagic = 0x4f4d5831; // "OMX1"

// A connection carries sends and posts from the side that connected, and replies back.
enum class Kind : quint32 { Send = 1, Post = 2, Reply = 3 };

struct Frame {
    quint32 magic = FrameMagic;
    quint32 kind = 0;
    quint32 op = 0;
    quint32 message = 0;
    quint64 id = 0;
    quint64 target = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    qint64 v[4] = {};
    quint32 ok = 0;
    quint32 reserved = 0;
};
static_assert(std::is_trivially_copyable_v<Frame>);

// A window handle is the process serial in the high 32 bits and the process's own window
// count in the low 32 bits.
inline quint32 SerialOf(WindowHandle h) {
    return quint32(h >> 32);
}

} // namespace omx::platform::detail
