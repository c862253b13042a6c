#include "TDeviceConnection.h"

#include "ModelLock.h"

#include <QtGlobal>

TDeviceConnection::TDeviceConnection(std::shared_ptr<omx::platform::TTcpConnection> socket)
    : FSocket(std::move(socket)) {}

bool TDeviceConnection::IsConnected() const {
    return FSocket->IsConnected();
}

QString TDeviceConnection::PeerIp() const {
    return FSocket->PeerIp();
}

bool TDeviceConnection::Write(const TOutFrame& frame) {
    // A socket write under the model lock would stall every thread of the host on one device.
    if (ModelLockHeld()) qFatal("device connection written with the model lock held");
    if (!WriteFrame(*FSocket, frame)) {
        FSocket->Close();
        return false;
    }
    return true;
}

void TDeviceConnection::Disconnect() {
    FSocket->Close();
}
