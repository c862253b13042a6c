/*
 * Reads the environment on each call and falls back to the built-in value, with a warning when a
 * variable is set but unusable.
 */
#include "Ports.h"

#include <QLoggingCategory>
#include <QString>

#include <arpa/inet.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcPorts, "omx.host.ports")

quint16 ServerPort(quint16 defaultPort) {
    const QByteArray name = "OMX_PORT_" + QByteArray::number(defaultPort);
    const char* value = std::getenv(name.constData());
    if (!value) return defaultPort;
    bool ok = false;
    const uint port = QByteArray(value).trimmed().toUInt(&ok);
    // Empty text fails the conversion, so a variable set to nothing also gives the default.
    if (!ok || port > 65535) {
        qCWarning(lcPorts) << name << "is not a port number:" << value << "- using" << defaultPort;
        return defaultPort;
    }
    return static_cast<quint16>(port);
}

quint32 BroadcastAddress() {
    const char* value = std::getenv("OMX_BROADCAST_ADDRESS");
    if (!value) return 0xFFFFFFFFu;
    in_addr address{};
    if (::inet_pton(AF_INET, QByteArray(value).trimmed().constData(), &address) != 1) {
        qCWarning(lcPorts) << "OMX_BROADCAST_ADDRESS is not an IPv4 address:" << value
                           << "- using 255.255.255.255";
        return 0xFFFFFFFFu;
    }
    // inet_pton fills network order, hence the swap; the fallback above reads the same in either
    // order.
    return ntohl(address.s_addr);
}
