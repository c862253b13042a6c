/*
 * Turns a random draw into a rotation offset and writes the pending marks of that rotation into
 * both answers of each pair.
 */
#include "TPeerMarks.h"

#include "ModelLock.h"
#include "TAnswer.h"

#include <algorithm>

int PeerMarkOffset(int n, quint64 draw) {
    if (n < 2) return 0;
    if (n == 2) return 1;
    // With n = 5 and draw = 7 this gives 1 + 7 mod 3 = 2.
    return 1 + int(draw % quint64(n - 2));
}

std::vector<TPeerMarkPair> WritePendingPeerMarks(const std::vector<TAnswer*>& answers, int offset) {
    Q_ASSERT(ModelLockHeld());
    const int n = int(answers.size());
    if (n < 2 || offset < 1 || offset >= n) return {};
    // Checked before the first write, so a refused list leaves its answers untouched.
    if (std::find(answers.begin(), answers.end(), nullptr) != answers.end()) return {};
    std::vector<TPeerMarkPair> pairs;
    pairs.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        TAnswer* marker = answers[std::size_t(i)];
        TAnswer* target = answers[std::size_t((i + offset) % n)];
        marker->givenMarks[target->student] = -1;
        target->receivedMarks[marker->student] = -1;
        pairs.push_back({marker->student, target->student});
    }
    return pairs;
}
