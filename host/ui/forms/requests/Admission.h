// The teacher's answer to a join request, free of widgets: whether the applicant may join the
// running lesson, and the move of an accepted applicant from the applications map into the
// roster, signed in and placed in a group. The requests dialog tells the device and the
// teacher what came of it.
#pragma once

#include <QString>

class TLesson;
class TRandom;
class TStudent;

enum class TAdmission {
    Gone,     // no such request (or no applications map)
    OnRoster, // the account is on the roster already: accepting would orphan one of the two
    TooOld,   // the client cannot show what the lesson holds
    Grouped,  // the lesson's groups are set (preset or by the teacher): no one joins them
    Accepted, // the student is on the roster now, signed in and grouped
};

// The outcome for the request under key, and its student (null when Gone). Accepted moves
// the student: out of the applications map, into the roster and the student-id index (an id
// already there keeps its student), signed in and, in a lesson of random groups, placed in a
// drawn group. Every other outcome changes nothing. Takes the model lock.
struct TAdmitted {
    TAdmission outcome = TAdmission::Gone;
    TStudent* student = nullptr;
};
TAdmitted Admit(const QString& key, TRandom& random);

// Whether a client of that version code cannot take part in the lesson. Model lock.
bool ClientTooOld(qint32 versionCode, const TLesson& lesson);
