/*
 * Computes group counts and sizes for the grouping dialog and keeps no state; both the member
 * range and the dealing rest on GroupCap's rounded-up share.
 */
#include "GroupRules.h"

#include "TRandom.h"

#include <cmath>

int GroupCountMaximum(int tiles, TGroupMode mode) {
    if (mode == TGroupMode::Teacher && tiles >= 18) return 9;
    return tiles / 2;
}

int GroupCap(int students, int groups) {
    if (groups <= 0) return 0;
    // Adding groups - 1 before dividing rounds up: 31 students in 6 groups give 36 / 6 = 6, while
    // 30 give 35 / 6, cut to 5.
    return int(std::trunc((double(students) + groups - 1) / groups));
}

TMemberRange MaxMembersRange(int students, int groups) {
    const int base = GroupCap(students, groups);
    return {base, int(std::trunc(base * 1.5))};
}

std::vector<int> DealGroups(int count, int students, int groups, int maxDraws, TRandom& random) {
    std::vector<int> dealt;
    if (groups <= 0 || count <= 0) return dealt;
    const int cap = GroupCap(students, groups);
    // Slot 0 stays unused, since groups count from 1.
    std::vector<int> members(std::size_t(groups) + 1, 0);
    dealt.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        int g = random.Between(1, groups);
        for (int draws = 1; draws < maxDraws && members[std::size_t(g)] >= cap; ++draws)
            g = random.Between(1, groups);
        ++members[std::size_t(g)];
        dealt.push_back(g);
    }
    return dealt;
}

bool AcceptGroupDigit(const QString& text, int caret, int selectionLength, QChar digit, int maximum) {
    if (digit < u'0' || digit > u'9') return true;
    if (digit == u'0' && caret == 0) return false;
    QString candidate = text;
    // With maximum 15, an 8 typed after a 1 makes 18 and is refused.
    candidate.replace(caret, selectionLength, digit);
    bool ok = false;
    const int value = candidate.toInt(&ok);
    return ok && value <= maximum;
}
