// The private folder of one user's session where the guard, the message table and the
// window endpoints live. OMX_RUNTIME_DIR overrides it (tests point it at a temporary
// folder); otherwise $XDG_RUNTIME_DIR/omx, else /tmp/omx-<uid>. The window messaging reads
// it once per process, at its first use.
#pragma once

#include <QString>

namespace omx::platform {

// The folder, created 0700 when missing and checked to be a real folder of this user that
// nobody else can enter. Empty, with the reason in *error, when it cannot be used.
QString RuntimeDir(QString* error = nullptr);

// Opens (creating 0700 when missing) and checks `path` as a private folder of this user.
bool EnsurePrivateDir(const QString& path, QString* error);

} // namespace omx::platform
