#include "TAttachmentFile.h"

#include "ModelPaths.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <stdexcept>

void SaveAttachment(QIODevice& attachment, qint64 length, const QString& path) {
    if (length <= 0) {
        if (!attachment.seek(0)) throw std::runtime_error("attachment cannot be rewound");
        length = attachment.size();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("attachment file cannot be created");
    char buffer[64 * 1024];
    while (length > 0) {
        const qint64 got = attachment.read(buffer, std::min<qint64>(length, qint64(sizeof buffer)));
        if (got <= 0 || file.write(buffer, got) != got) {
            file.cancelWriting();
            throw std::runtime_error("attachment ends before the file");
        }
        length -= got;
    }
    if (!file.commit()) throw std::runtime_error("attachment file cannot be written");
}

QString DeviceSuffix(const QString& data) {
    const qsizetype dot = data.lastIndexOf(u'.');
    return SafeExtension(u'.' + (dot < 0 ? data : data.mid(dot + 1)));
}

namespace {

// The current request's files to remove; each connection thread has its own.
thread_local QStringList SentFiles;

} // namespace

void RemoveOnceSent(const QString& path) {
    SentFiles.append(path);
}

TSentFileSweep::~TSentFileSweep() {
    for (const QString& path : std::as_const(SentFiles))
        QFile::remove(path);
    SentFiles.clear();
}
