// Message numbers registered by name: every process of the session gets the same number
// for the same name (ASCII case-insensitive), distinct names get distinct numbers, all in
// 0xC000..0xFFFF, so they never collide with WM_USER+n.
#pragma once

#include <QString>

namespace omx::platform {

// The number for `name`, or 0 when the name is unusable (empty, over 255 bytes, a line
// break or NUL in it), the table is full or the runtime folder cannot be used.
unsigned RegisterWindowMessage(const QString& name);

} // namespace omx::platform
