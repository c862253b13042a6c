// The byte stream a frame is read from and written to: a connection's socket in the servers,
// a buffer in tests and fuzzers.
#pragma once

#include <cstddef>

namespace omx::platform {

class TByteStream {
public:
    virtual ~TByteStream() = default;
    // Reads exactly size bytes; false when the stream ended, failed or was stopped first.
    virtual bool ReadExact(void* data, std::size_t size) = 0;
    // Writes all size bytes; false when the stream failed or was stopped first.
    virtual bool WriteAll(const void* data, std::size_t size) = 0;
};

} // namespace omx::platform
