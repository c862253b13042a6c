// The mirroring receiver's two questions about a connecting sender. They run on the
// receiver's threads, so every model read is under the model lock and only copies leave it.
#include "TDmMain.h"

#include "ModelLock.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TSysConfig.h"
#include "TTeacher.h"
#include "TTeam.h"

#include <QHostAddress>

namespace {

// One text per address: an IPv4-mapped IPv6 address becomes its IPv4 text, an IPv6 address
// its canonical form; what does not parse is compared as it stands.
QString Canonical(const QString& address) {
    QHostAddress parsed;
    if (!parsed.setAddress(address.trimmed())) return address;
    bool mapped = false;
    const quint32 v4 = parsed.toIPv4Address(&mapped);
    if (mapped) return QHostAddress(v4).toString();
    return parsed.toString();
}

bool Same(const QString& recorded, const QString& sender) {
    return !recorded.isEmpty() && Canonical(recorded) == sender;
}

bool LessonOpen() {
    return CurrentSubject && CurrentLesson;
}

} // namespace

bool TDmMain::IsMirrorSenderAllowed(const QString& address) const {
    const QString sender = Canonical(address);
    TModelLock lock;
    // A group screen that has gone still counts: its address was recorded at its login.
    for (const auto& [group, screen] : TeamScreens)
        if (screen && Same(screen->peerIp, sender)) return true;
    if (!LessonOpen()) return false;
    if (CurrentTeacher && Same(CurrentTeacher->peerIp, sender)) return true;
    if (!SysConfig || !SysConfig->airplay || !Students) return false;
    for (const auto& [number, student] : *Students)
        if (student && Same(student->peerIp, sender)) return true;
    return false;
}

QString TDmMain::GetMirrorSenderName(const QString& address) const {
    const QString sender = Canonical(address);
    TModelLock lock;
    for (const auto& [group, screen] : TeamScreens)
        if (screen && screen->connection && Same(screen->connection->PeerIp(), sender))
            return QStringLiteral("第 %1 组").arg(qint32(group));
    if (!LessonOpen() || !Students) return {};
    for (const auto& [number, student] : *Students)
        if (student && Same(student->peerIp, sender)) return student->truename;
    return {};
}
