// The stand-in host (standin_host) started as the tests start it: its ports picked by the
// system, its announcement kept on this machine, offscreen, in the program folder appDir.
#pragma once

#include <QProcess>
#include <QString>

inline void StartStandInHost(QProcess& host, const QString& appDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* port : {"OMX_PORT_9529", "OMX_PORT_1234", "OMX_PORT_1235"})
        env.insert(QLatin1String(port), QStringLiteral("0"));
    env.insert(QStringLiteral("OMX_BROADCAST_ADDRESS"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(OMX_STANDIN_HOST), {appDir});
}
