#include "TStyleBook.h"

#include <QFile>
#include <QFileInfo>

TStyleBook::TStyleBook(QObject* owner) : QObject(owner), FStyleSheet(BuiltIn()) {}

QString TStyleBook::BuiltIn() {
    QFile file(QStringLiteral(":/omx/styles/MainStyle.qss"));
    // Compiled in: a failure here is a broken build, and the dialogs then use Qt's own look.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

bool TStyleBook::LoadFromFile(const QString& path, QString* error) {
    auto fail = [error](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    // A FIFO or a device in the file's place must not hang or flood the start.
    const QFileInfo info(path);
    if (!info.isFile()) return fail(QStringLiteral("not a regular file"));
    if (info.size() > MaxFileSize) return fail(QStringLiteral("larger than %1 bytes").arg(MaxFileSize));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize) return fail(QStringLiteral("larger than %1 bytes").arg(MaxFileSize));
    FStyleSheet = QString::fromUtf8(bytes);
    return true;
}
