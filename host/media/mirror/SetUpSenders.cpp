/*
 * Counts control connections per sender address: a SenderHold adds one when built and takes it
 * back when destroyed or overwritten, and its shared pointer keeps the table alive until then.
 */
#include "SetUpSenders.h"

SenderHold::SenderHold(std::shared_ptr<SetUpSenders> table, std::span<const uint8_t> address)
    : FTable(std::move(table)), FAddress(address.begin(), address.end()) {
    if (FTable) FTable->Add(FAddress);
}

SenderHold::~SenderHold() {
    Release();
}

SenderHold& SenderHold::operator=(SenderHold&& other) noexcept {
    if (this != &other) {
        Release();
        FTable = std::move(other.FTable);
        FAddress = std::move(other.FAddress);
    }
    return *this;
}

void SenderHold::Release() {
    if (FTable) FTable->Remove(FAddress);
    // A null table marks the hold as released, so a second Release cannot lower the count again.
    FTable.reset();
}

bool SetUpSenders::Holds(std::span<const uint8_t> address) const {
    std::lock_guard guard(FLock);
    return FCount.find(std::vector<uint8_t>(address.begin(), address.end())) != FCount.end();
}

void SetUpSenders::Add(const std::vector<uint8_t>& address) {
    std::lock_guard guard(FLock);
    ++FCount[address];
}

void SetUpSenders::Remove(const std::vector<uint8_t>& address) {
    std::lock_guard guard(FLock);
    const auto it = FCount.find(address);
    // Two connections count 2; the second to end erases the entry, so Holds need only test for
    // presence.
    if (it != FCount.end() && --it->second <= 0) FCount.erase(it);
}
