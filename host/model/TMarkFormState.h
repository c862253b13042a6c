// What the marking dialog shows that the device server's threads read: whether the dialog is
// open and its marking has started, its highest mark, what is being marked (a question's
// answers, or picked students) and the marks. The dialog writes it; MARK and the re-send of a
// reconnecting student read it. Model lock, like the
// pointers it holds; refreshPosted alone is atomic.
#pragma once

#include <QString>

#include <atomic>
#include <map>
#include <memory>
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

    // True when the student has nothing more to mark: he has sent a mark of picked students or
    // of groups; or, marking answers, he has no answer or none of his marks is still missing.
    bool IsStudentExcluded(TStudent* student) const;
    // The mean of the marks, an exact half to the even neighbour; 0 for none. Summed in 64 bits.
    template <class Key> static qint32 RoundedAverage(const std::map<Key, qint32>& marks);
    // The rounded average of the marks given to a picked student (by number) or a group.
    qint32 StudentAverage(const QString& account) const;
    qint32 GroupAverage(qint32 group) const;
    // The dialog closed: nothing is marked.
    void Reset();

    // A refresh of the dialog is on its way to the UI thread: MARK posts one only when none is
    // pending, and the UI thread clears this before it reads the marks.
    std::atomic<bool> refreshPosted = false;
};

template <class Key> qint32 TMarkFormState::RoundedAverage(const std::map<Key, qint32>& marks) {
    if (marks.empty()) return 0;
    qint64 sum = 0;
    for (const auto& [who, mark] : marks)
        sum += mark;
    const auto n = qint64(marks.size());
    qint64 q = sum / n;
    qint64 r = sum % n;
    if (r < 0) { // floor division
        q -= 1;
        r += n;
    }
    if (2 * r > n || (2 * r == n && (q & 1))) ++q;
    return qint32(q);
}

// The one marking dialog's state. Model lock.
extern TMarkFormState MarkFormState;
