// What the device request handlers share: who is asking (the user bound to the connection, the
// connection itself), whether a lesson is open, the refusals every handler spells alike, and
// the lookup of an activity by the number a device names it with.
//
// Handlers run on the connection's thread with the model lock released, once the dispatcher
// has checked the caller's role (RequireCaller). Each takes the lock (TModelLock) for its model
// reads and writes, tests the lesson under it (a lesson may have ended since the request
// arrived), fills its response, and releases the lock before it pushes or waits. The caller's
// user outlives the request: the course frees its users only after the command server has
// joined every connection.
#pragma once

#include "TCmdEntry.h"
#include "TOmxException.h"

#include <QString>

#include <string>

class TAct;
class TDeviceConnection;
class TLesson;
class TUserBase;

// Refusals with the handlers' shared texts.
[[noreturn]] void RefuseNeedLogin();
[[noreturn]] void RefuseActNotExist(const QString& text = QStringLiteral("指定的ACT不存在"));

// DB: a write that should hold the request's change failed (TSaveTicket::Wait() false). The
// change stays in the model and later writes retry it: the device that sends the request again
// once a write succeeds gets the normal reply.
[[noreturn]] void RefuseNotStored();

// The following take the model lock held by the caller.

// The current lesson while a course and a lesson are open (TDmMain::IsLessonOpen), else null.
TLesson* OpenLesson();
// The open lesson; NEED_LOGIN when none is open. A handler whose caller the dispatcher checked
// takes the lesson through it too: the lesson may have ended since the check.
TLesson* RequireLesson();
// The dispatcher's check of a command's caller: NEED_LOGIN unless user plays the role who
// names and, for every role but Anyone, a lesson is open.
void RequireCaller(TCaller who, TUserBase* user);

// The lesson's act list is kept in status order, not in number order, so activities are
// found by their numbers, never by list position. Numbers run from 1 to the list's size; any
// other num (0, negative, 2^31 and beyond) finds nothing.
// The activity numbered num, or null.
TAct* FindAct(const TLesson& lesson, qint64 num);
// The activity with the lowest number of at least num among those that are group activities
// when groupOnly is set, or null.
TAct* FindActAtLeast(const TLesson& lesson, qint64 num, bool groupOnly);

// The connection whose request this thread is handling, and its peer address; null and ""
// outside a handler. Set by the dispatcher around each handler call.
TDeviceConnection* RequestConnection();
QString RequestPeerIp();
// The dispatcher sets it before a handler and clears it after.
void SetRequestConnection(TDeviceConnection* context);

// Decodes a wire string (UTF-8) as the host's text.
inline QString WireText(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
