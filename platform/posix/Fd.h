// The one owner of a POSIX file descriptor and the one text of an errno value, for every
// unit that makes system calls itself.
#pragma once

#include <QString>

#include <cstring>
#include <unistd.h>
#include <utility>

namespace omx::platform {

// Owns one descriptor and closes it when it goes; -1 is "none".
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : FFd(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : FFd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const noexcept { return FFd; }
    bool Valid() const noexcept { return FFd >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(FFd, -1); }
    void Reset(int fd = -1) noexcept {
        if (FFd >= 0) ::close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

// The system's text for an errno value, in the locale's encoding as the C library gives it.
inline QString ErrnoText(int err) {
    char buffer[256];
    // GNU strerror_r: returns the text, in the buffer or a static string; thread-safe.
    return QString::fromLocal8Bit(::strerror_r(err, buffer, sizeof buffer));
}

} // namespace omx::platform
