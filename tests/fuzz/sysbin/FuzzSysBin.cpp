// "Sys.bin" is a file anyone with the program folder can edit: a load answers a settings
// object or an error, never a crash.
#include "TSysConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Refusals are logged by design; millions of them would only slow the run.
    static const auto quiet =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    (void)quiet;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Sys.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();

    QString error;
    (void)TSysConfig::LoadFromFile(path, &error);
    return 0;
}
