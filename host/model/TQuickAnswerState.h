// The quick answer of the pick dialog, kept where the connection threads can record presses:
// whether the dialog is open, whether a quick answer runs, how many winners it wants, the
// students shown as tiles and the winners so far. The dialog writes it on the UI thread; the
// QUICK handler checks and takes a place in one hold of the model lock, so exactly the wanted
// number of students win however many press at once. Model lock.
#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class TStudent;

struct TQuickAnswerState {
    // The outcome of one press.
    enum TResult {
        Taken, // a place is his (or was already)
        Over,  // no quick answer runs or its countdown still does, he has no tile, or every
               // place is taken
    };

    bool open = false;    // the pick dialog exists
    bool running = false; // FQuickOpen
    qint32 wanted = 1;    // NumBox, 1 to 9
    // The dialog's tiles in order, by student.
    std::vector<TStudent*> tiles;
    // The winners in arrival order; null until the devices are told (PUSH_QUICK).
    std::unique_ptr<std::vector<TStudent*>> winners;

    // Records a press. closed is set when this press filled the last place (or found the
    // places already filled after NumBox was lowered): the quick answer ended and the caller
    // tells the devices, after releasing the lock.
    TResult AddQuickAnswer(TStudent* student, bool& closed);
    // The dialog closed.
    void Reset();
};

// The one pick dialog's quick answer. Model lock.
extern TQuickAnswerState QuickAnswerState;
