/*
 * Starts the host's mirroring receiver, if any, with bounded values.
 */
#include "TMirrorStart.h"

#include "MediaEngines.h"
#include "Utils.h"

#include <algorithm>

void MirrorReceiverStart(const QString& name, const TMirrorHost& host) {
    if (!host.receiver) return;
    unsigned char mac[6] = {};
    GetLocalMac(mac);
    // The cut counts UTF-16 units, not bytes: 15 common Chinese characters become 45 bytes.
    const QByteArray text = name.left(15).toUtf8();
    host.receiver->Start(text.constData(), mac, std::min(host.screenWidth, 3840),
                         std::min(host.screenHeight, 2160), host.allow, host.getName);
}
