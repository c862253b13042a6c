#include "Ports.h"

#include <QLoggingCategory>
#include <QString>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcPorts, "omx.host.ports")

quint16 ServerPort(quint16 defaultPort) {
    const QByteArray name = "OMX_PORT_" + QByteArray::number(defaultPort);
    const char* value = std::getenv(name.constData());
    if (!value) return defaultPort;
    bool ok = false;
    const uint port = QByteArray(value).trimmed().toUInt(&ok);
    if (!ok || port > 65535) {
        qCWarning(lcPorts) << name << "is not a port number:" << value << "- using" << defaultPort;
        return defaultPort;
    }
    return static_cast<quint16>(port);
}
