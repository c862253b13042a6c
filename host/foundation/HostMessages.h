// The messages the host posts to its own main window. Any thread posts; the event arrives on
// the UI thread carrying only numbers, never a model pointer. host/ui registers the target
// when the main window exists and clears it before the window goes.
#pragma once

#include <QEvent>
#include <QtGlobal>

class QObject;

// The main window's message table. A message that names an activity or a question carries its
// number in wParam and the model generation of the post in lParam (PostModelMessage); the
// main window drops it when the generation has moved on (the lesson that had it is gone).
// The others carry 0 in both.
inline constexpr unsigned WM_LESSON_CHANGED = 0x0400 + 2;    // a lesson began or ended
inline constexpr unsigned WM_SECOND_SIGNIN = 0x0400 + 3;     // the second sign-in started
inline constexpr unsigned WM_FORM_CLOSED = 0x0400 + 5;       // a lesson dialog went
inline constexpr unsigned WM_NEW_ASK = 0x0400 + 6;           // wParam: the question's number
inline constexpr unsigned WM_NEW_APPLY = 0x0400 + 7;         // a join application arrived
inline constexpr unsigned WM_STUDENTS_CHANGED = 0x0400 + 10; // a student's connection or state changed
inline constexpr unsigned WM_ANSWERS_CHANGED = 0x0400 + 11;  // an answer arrived
inline constexpr unsigned WM_MARKS_CHANGED = 0x0400 + 14;    // a mark arrived
inline constexpr unsigned WM_QUICK_CHANGED = 0x0400 + 15;    // a quick answer was taken
inline constexpr unsigned WM_ACT_TIME_UP = 0x0400 + 16;      // wParam: the activity's number
inline constexpr unsigned WM_ACT_ENDED = 0x0400 + 17;        // an activity was ended
inline constexpr unsigned WM_ACT_PUSHED = 0x0400 + 23;       // wParam: the activity's number
static_assert(WM_LESSON_CHANGED == 1026 && WM_ACT_PUSHED == 1047);
// The table's range; numbers in it without an entry are handled like any other message.
inline constexpr unsigned WM_HOST_FIRST = WM_LESSON_CHANGED;
inline constexpr unsigned WM_HOST_LAST = WM_ACT_PUSHED;

class THostMessageEvent : public QEvent {
public:
    THostMessageEvent(unsigned message, quint64 wParam, qint64 lParam)
        : QEvent(EventType()), message(message), wParam(wParam), lParam(lParam) {}
    static QEvent::Type EventType();

    const unsigned message;
    const quint64 wParam;
    const qint64 lParam;
};

// Sets the object the posts go to; null clears it. UI thread.
void SetMainWindowTarget(QObject* target);

// Posts the message to the main window without waiting; dropped while no target is set.
// Every post reaches the main window in the order of the posts, whichever thread made them.
void PostToMainWindow(unsigned message, quint64 wParam = 0, qint64 lParam = 0);

// Posts a message that names a lesson object by number: wParam the number, lParam the model
// generation the poster read it under (ModelGeneration(), with the model lock held).
inline void PostModelMessage(unsigned message, qint32 number, quint64 generation) {
    PostToMainWindow(message, quint64(quint32(number)), qint64(generation));
}
