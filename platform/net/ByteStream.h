// The byte stream a frame is read from and written to: a connection's socket in the servers,
// a buffer in tests and fuzzers.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace omx::platform {

class TByteStream {
public:
    virtual ~TByteStream() = default;
    // Reads exactly size bytes; false when the stream ended, failed or was stopped first.
    virtual bool ReadExact(void* data, std::size_t size) = 0;
    // Writes all size bytes; false when the stream failed or was stopped first.
    virtual bool WriteAll(const void* data, std::size_t size) = 0;
    // Writes the parts one after the other, as WriteAll would; a socket gathers them into one
    // send, so a header and a body shared by many frames go out without being copied together.
    virtual bool WriteParts(std::span<const std::string_view> parts) {
        for (const std::string_view part : parts)
            if (!WriteAll(part.data(), part.size())) return false;
        return true;
    }
};

} // namespace omx::platform
