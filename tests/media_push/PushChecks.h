// Checks both push engines' tests share: bounded waits, and what a receiver got.
#pragma once

#include "FakeGroupScreen.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

// How long one call took: the push operations must not wait on a receiver's network.
template <typename F> std::chrono::milliseconds Timed(F f) {
    const auto begin = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
}

// Pictures arriving over 2 s: about 10 a second, counted with room for a loaded machine.
inline void ExpectLiveStream(FakeGroupScreen& peer) {
    const size_t before = peer.Pictures().size();
    std::this_thread::sleep_for(2s);
    const size_t got = peer.Pictures().size() - before;
    EXPECT_GE(got, 8u) << "pictures in 2 s";
    EXPECT_LE(got, 30u) << "pictures in 2 s";
}

// The picture size the receiver parsed, and 90 kHz stamps one tenth of a second apart.
inline void ExpectPictures(FakeGroupScreen& peer, int width, int height) {
    const std::vector<PeerPicture> pictures = peer.Pictures();
    ASSERT_GE(pictures.size(), 5u);
    EXPECT_EQ(pictures.back().Width, width);
    EXPECT_EQ(pictures.back().Height, height);
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_EQ(uint32_t(pictures[i].Rtp - pictures[i - 1].Rtp), 9000u) << "picture " << i;
}
