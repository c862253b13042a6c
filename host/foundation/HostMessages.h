// The messages the host posts to its own main window. Any thread posts; the event arrives on
// the UI thread carrying only numbers, never a model pointer. host/ui registers the target
// when the main window exists and clears it before the window goes.
#pragma once

#include <QEvent>
#include <QtGlobal>

class QObject;

inline constexpr unsigned WM_STUDENTS_CHANGED = 0x0400 + 10; // a student's connection or state changed
inline constexpr unsigned WM_ACT_PUSHED = 0x0400 + 23;       // wParam: the pushed activity's number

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
void PostToMainWindow(unsigned message, quint64 wParam = 0, qint64 lParam = 0);
