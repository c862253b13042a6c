// What the lesson controller asks of the host around it: the device server's part in a lesson
// and the media engines' stops at its end. The host's core (host/app) implements it over the
// objects of the run and hands it to the controller at construction; the controller's own
// tests pass a recorder. Every call comes on the UI thread.
#pragma once

#include <QString>

class TAct;
class TContent;

class TLessonServices {
public:
    virtual ~TLessonServices() = default;

    // The device server: opened at the lesson's begin (false with the reason when its port
    // cannot be opened), closed at its end, once no handler holds a lesson object any more.
    [[nodiscard]] virtual bool StartDeviceServer(QString* error) = 0;
    virtual void StopDeviceServer() = 0;
    // The activity pushes to the devices.
    virtual void PushAct(TAct* act) = 0;
    virtual void PushActClose(TAct* act) = 0;
    virtual void PushActCorrect(TAct* act, TContent* sub) = 0;

    // The lesson's last steps: every screen push to the group screens, then the broadcast of
    // the teacher's screen, stop.
    virtual void StopScreenPush() = 0;
    virtual void StopBroadcast() = 0;
};
