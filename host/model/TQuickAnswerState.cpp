/*
 * Hands out the places of a running quick answer in order of arrival and ends it when the last one
 * goes.
 */
#include "TQuickAnswerState.h"

#include "ModelLock.h"

#include <algorithm>

TQuickAnswerState QuickAnswerState;

TQuickAnswerState::TResult TQuickAnswerState::AddQuickAnswer(TStudent* student, bool& closed) {
    Q_ASSERT(ModelLockHeld());
    closed = false;
    // During the countdown the devices have not been told: no list to join yet.
    if (!running || !winners) return Over;
    bool found = false;
    // With two wanted, a winner who presses again before the second place goes gets Taken without
    // a second entry; afterwards he too gets Over.
    if (qint32(winners->size()) < wanted && std::find(tiles.begin(), tiles.end(), student) != tiles.end()) {
        found = true;
        if (std::find(winners->begin(), winners->end(), student) == winners->end())
            winners->push_back(student);
    }
    if (qint32(winners->size()) >= wanted) {
        running = false;
        closed = true;
    }
    return found ? Taken : Over;
}

void TQuickAnswerState::Reset() {
    open = false;
    running = false;
    wanted = 1;
    tiles.clear();
    winners.reset();
}
