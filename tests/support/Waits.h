// Bounded waits on a condition for tests whose work runs on other threads or processes.
#pragma once

#include <chrono>
#include <thread>

// Polls pred every 20 ms until it holds or limit passed; pred's last value. Runs no event
// loop: for conditions other threads make true.
template <typename Pred> bool WaitUntil(Pred pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
