// Ends the host's start-up from inside one of the objects it creates. The start-up shows the
// reason (when there is one) and returns the exit code; nothing after the thrower is created.
#pragma once

#include <QString>

#include <stdexcept>

class TStartupAbort : public std::runtime_error {
public:
    // An empty reason ends quietly: the operator has already been told, or chose to end.
    explicit TStartupAbort(const QString& reason, int exitCode = 1)
        : std::runtime_error(reason.toStdString()), reason(reason), exitCode(exitCode) {}

    QString reason;
    int exitCode;
};
