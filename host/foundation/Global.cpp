/*
 * Turns the model's numbers into display texts by shifting each to a zero-based index for one
 * bounds-checked lookup.
 */
#include "Global.h"

namespace {

template <std::size_t N> QString Lookup(const std::array<const char16_t*, N>& table, long long index) {
    if (index < 0 || index >= static_cast<long long>(N)) return {};
    return QString::fromUtf16(table[static_cast<std::size_t>(index)]);
}

} // namespace

QString ContentKindName(int contentType) {
    // Widened before the subtraction, so no int can overflow it; 24002 gives index 2.
    return Lookup(ContentKindNames, static_cast<long long>(contentType) - 24000);
}

QString ReplyKindName(int replyType) {
    return Lookup(ReplyKindNames, static_cast<long long>(replyType) - 1);
}

QString SignStateName(int state) {
    return Lookup(SignStateNames, state);
}
