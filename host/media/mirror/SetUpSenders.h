// The senders a mirroring data connection may come from: addresses that hold a control
// connection (RTSP or HTTP) with a completed session set-up. The data and side ports serve only
// these, so a client that never set anything up cannot take their slots. Shared by the two
// services of one receiver run; any server thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class SetUpSenders;

// One control connection's set-up, counted for its address while the hold lives. The
// connection record owns it, so the count goes with the connection whatever ends it.
class SenderHold {
public:
    SenderHold() = default;
    SenderHold(std::shared_ptr<SetUpSenders> table, std::span<const uint8_t> address);
    ~SenderHold();
    SenderHold(SenderHold&& other) noexcept = default;
    SenderHold& operator=(SenderHold&& other) noexcept;
    SenderHold(const SenderHold&) = delete;
    SenderHold& operator=(const SenderHold&) = delete;

    explicit operator bool() const { return FTable != nullptr; }

private:
    void Release();

    std::shared_ptr<SetUpSenders> FTable;
    std::vector<uint8_t> FAddress;
};

class SetUpSenders {
public:
    // Whether the address holds a set-up control connection now.
    bool Holds(std::span<const uint8_t> address) const;

private:
    friend class SenderHold;
    void Add(const std::vector<uint8_t>& address);
    void Remove(const std::vector<uint8_t>& address);

    // FLock guards FCount; nothing is called while it is held.
    mutable std::mutex FLock;
    std::map<std::vector<uint8_t>, int> FCount;
};
