// The named guard that marks a running shell. The holder keeps an open-file-description
// lock on a lock file in the private runtime folder; the kernel drops it when the process
// ends in any way (kill -9 included), so a crashed holder never leaves a stale guard.
#pragma once

#include "posix/Fd.h"

#include <QString>

namespace omx::platform {

enum class GuardProbe { Absent, Held, Error };

// Whether some process holds the guard `name`. Creates and takes nothing. A failure to
// look is Error with the reason in *error, never taken for a holder.
GuardProbe ProbeGuard(const QString& name, QString* error = nullptr);

class Guard {
public:
    enum class Result { Taken, Held, Error };

    Guard() = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Takes the guard for as long as this object lives. Held when another holder has it.
    Result Take(const QString& name, QString* error = nullptr);
    bool IsTaken() const { return FFd.Valid(); }

private:
    Fd FFd;
};

// The lock file of a guard name, or empty (with the reason) when the name or the folder is
// unusable. Names are limited to letters, digits, '_', '-' and '.' (not leading).
QString GuardPath(const QString& name, QString* error);

} // namespace omx::platform
