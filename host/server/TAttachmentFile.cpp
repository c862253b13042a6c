#include "TAttachmentFile.h"

#include "ModelPaths.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

using omx::platform::ErrnoText;

std::unique_ptr<TSpoolFile> TSpoolFile::Create(const QString& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Hidden, and named like nothing a handler or a workbook save stores there.
        const QString path = folder + QLatin1Char('/') + QLatin1String(UploadSpoolPrefix) +
                             QString::number(QRandomGenerator::global()->generate64(), 36) +
                             QLatin1String(UploadSpoolSuffix);
        // 0666 under the umask, as a new file of the user would be.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::unique_ptr<TSpoolFile>(new TSpoolFile(path, fd));
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

TSpoolFile::TSpoolFile(QString path, int fd) : FPath(std::move(path)), FFd(fd) {}

TSpoolFile::~TSpoolFile() {
    close();
    if (!FMoved) ::unlink(QFile::encodeName(FPath).constData());
}

bool TSpoolFile::Append(const char* data, qint64 size) {
    FSynced = false;
    while (size > 0) {
        const ssize_t n = ::write(FFd.Get(), data, std::size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

bool TSpoolFile::Finish() {
    return ::lseek(FFd.Get(), 0, SEEK_SET) == 0 &&
           open(FFd.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && seek(0);
}

bool TSpoolFile::Sync() {
    FSynced = ::fdatasync(FFd.Get()) == 0;
    return FSynced;
}

bool TSpoolFile::MoveTo(const QString& target) {
    const QByteArray from = QFile::encodeName(FPath);
    const QByteArray to = QFile::encodeName(target);
    struct stat old {};
    if (::stat(to.constData(), &old) == 0)
        (void)::fchmod(FFd.Get(), old.st_mode & 07777); // a replaced file keeps its mode
    // The bytes must be on disk before the name points at them.
    if (!FSynced && ::fdatasync(FFd.Get()) != 0)
        throw std::runtime_error("attachment cannot be flushed: " + ErrnoText(errno).toStdString());
    if (::rename(from.constData(), to.constData()) != 0) {
        if (errno == EXDEV) return false;
        throw std::runtime_error("attachment file cannot be put in place: " + ErrnoText(errno).toStdString());
    }
    FMoved = true;
    seek(size());
    return true;
}

void SaveAttachment(QIODevice& attachment, qint64 length, const QString& path) {
    // The attachment is a Qt device: only our spool file can be moved, and Qt's class has no say in it.
    if (auto* spool = dynamic_cast<TSpoolFile*>(&attachment);
        spool && (length <= 0 || (spool->pos() == 0 && length == spool->size())) && spool->MoveTo(path))
        return;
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
