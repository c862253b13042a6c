// The grouping dialog's arithmetic, free of widgets: how many groups a mode allows, the range
// of members per group when the students choose, the random dealing and what typing into the
// group count may add.
#pragma once

#include "TGroupMode.h"

#include <QString>

#include <vector>

class TRandom;

// The most groups the mode offers for that many tiles: half of them, but nine in the teacher's
// mode from 18 tiles on (the nine group buttons).
int GroupCountMaximum(int tiles, TGroupMode mode);

// Students per group, rounded up; 0 without groups.
int GroupCap(int students, int groups);

// The range of the maximum members per group for students who choose: the rounded-up share
// and half as much again, truncated.
struct TMemberRange {
    int Min = 0;
    int Max = 0;
};
TMemberRange MaxMembersRange(int students, int groups);

// Groups 1..groups for count tiles in order, each group filled up to the cap of students over
// groups: a full group is drawn again, up to maxDraws draws in all, the last draw taken even
// when full. Empty without groups.
std::vector<int> DealGroups(int count, int students, int groups, int maxDraws, TRandom& random);

// Whether digit typed at caret into text keeps the group count at most maximum; a leading zero
// is never accepted. selectionLength characters from the caret are replaced.
bool AcceptGroupDigit(const QString& text, int caret, int selectionLength, QChar digit, int maximum);
