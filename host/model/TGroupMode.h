// How a lesson's students are grouped. The numbers are the ones the lesson stores in its
// `groupMode` and the handheld sends and reads (its grouping operation and window states), so
// they never change; a number from outside the range stays as it came.
#pragma once

#include <QtGlobal>

enum class TGroupMode : qint32 {
    None = 0,    // not grouped
    Random = 1,  // dealt at random; a student who signs in later joins a random group
    Preset = 2,  // the roster's stored group numbers
    Teacher = 3, // set by the teacher, tile by tile
    Free = 4,    // the students choose a group, up to a cap
};

constexpr qint32 WireValue(TGroupMode mode) {
    return static_cast<qint32>(mode);
}
constexpr TGroupMode GroupModeOf(qint32 wire) {
    return static_cast<TGroupMode>(wire);
}

// Any mode above none groups the lesson, a number beyond the named ones too.
constexpr bool IsGrouped(TGroupMode mode) {
    return WireValue(mode) > 0;
}

// The modes whose groups are filled from the students' group numbers (random, preset,
// teacher's); the students fill the others themselves.
constexpr bool PlacesByNumber(TGroupMode mode) {
    return mode == TGroupMode::Random || mode == TGroupMode::Preset || mode == TGroupMode::Teacher;
}

// The modes the teacher lays out from the roster (preset and teacher's groups), which a
// dynamic student list would leave incomplete.
constexpr bool FixedByRoster(TGroupMode mode) {
    return mode == TGroupMode::Preset || mode == TGroupMode::Teacher;
}
