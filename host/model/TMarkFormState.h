// What the marking dialog shows that the device server's threads read: whether the dialog is
// open and its marking has started, its highest mark, what is being marked (a question's
// answers, or picked students) and who has given all his marks. The dialog writes it; the
// re-send of a reconnecting student reads it. Model lock, like the pointers it holds.
#pragma once

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <vector>

class TQuestionContent;
class TStudent;

struct TMarkFormState {
    bool open = false;
    // The start button has been pressed (or the dialog was opened for answers): RunBtn off.
    bool started = false;
    // MaxScoreBox; devices get it truncated toward zero.
    double maxScore = 5;
    // The question whose answers are marked, or null.
    TQuestionContent* content = nullptr;
    // The picked students being marked, in pick order, or null.
    std::unique_ptr<std::vector<TStudent*>> students;
    // Students who have given every mark asked of them.
    std::set<TStudent*> finished;
    // The last mark of each pair, both ways round: picked students by the marker's number and
    // the marked id, and the reverse; groups by the marker's number and the group number, and
    // the reverse. An answers marking keeps its marks in the answers instead.
    std::map<QString, std::map<QString, qint32>> studentMarksByMarker;
    std::map<QString, std::map<QString, qint32>> studentMarksByTarget;
    std::map<QString, std::map<qint32, qint32>> groupMarksByStudent;
    std::map<qint32, std::map<QString, qint32>> groupMarksByGroup;

    enum TMarkResult {
        Stored,
        Dropped,    // a group's member marking his own group
        NotFound,   // an answers marking: no such student, no answer, or not his to mark
        NotANumber, // a groups marking whose id is no integer
    };
    // Stores one mark a device sent, by what is marked. A mark above the highest mark the
    // devices were told is cut to it.
    TMarkResult AddMark(TStudent* marker, const QString& id, qint32 mark);
    // The highest mark the devices were told: the box's, or the question's full score in an
    // answers marking.
    qint32 MaxMark() const;

    // True when the student takes no part in the running marking or has given all his marks:
    // not among the picked students, or, for a question, without an answer to mark from
    // (in a group marking: without a group).
    bool IsStudentExcluded(TStudent* student) const;
    // The dialog closed: nothing is marked.
    void Reset();
};

// The one marking dialog's state. Model lock.
extern TMarkFormState MarkFormState;
