/*
 * Brings a request's attachment into the host's folders, by rename where possible and by copy
 * otherwise. A spool file is filled by Append, turned into a readable device by Finish and given
 * its final name by MoveTo; one that was not moved unlinks itself. Stage cuts an attachment of
 * several files into separate spool files, and SaveAttachment finds each by the attachment's
 * current position, so every save has to leave that position at the next file. Files to remove
 * after sending are listed per thread, so naming and sweeping belong on the same one.
 */
#include "TAttachmentFile.h"

#include "ModelPaths.h"
#include "posix/Leftover.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
        omx::platform::Fd fd(
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.Valid()) {
            // Only a name already in use is worth another random one; any other error would just
            // repeat.
            if (errno != EEXIST) return nullptr;
            continue;
        }
        // Held while it lives, so that the start of another host does not sweep it.
        if (omx::platform::HoldLeftover(fd.Get()))
            return std::unique_ptr<TSpoolFile>(new TSpoolFile(path, fd.Release()));
    }
    return nullptr;
}

// The QFile base gets no name here, so FPath alone records where the file lies.
TSpoolFile::TSpoolFile(QString path, int fd) : FPath(std::move(path)), FFd(fd) {}

TSpoolFile::~TSpoolFile() {
    close();
    if (!FMoved) ::unlink(QFile::encodeName(FPath).constData());
}

// Writes to the descriptor directly, past QFile's buffer. A short write continues with the rest;
// after false, part of the data may already be in the file.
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
    // The writes left the shared offset at the end. DontCloseHandle leaves the descriptor to FFd,
    // so close() does not close it.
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
        // A rename cannot cross file systems; false lets the caller copy instead.
        if (errno == EXDEV) return false;
        throw std::runtime_error("attachment file cannot be put in place: " + ErrnoText(errno).toStdString());
    }
    FMoved = true;
    // At its end the device looks as it would after being copied.
    seek(size());
    return true;
}

namespace {

// The whole spool file as one file from its start: renamed, never copied.
bool IsWholeSpool(const QIODevice& attachment, qint64 length) {
    // With 100 bytes at position 0, a length of 100 or of 0 is whole, while 40 is not.
    const auto* spool = dynamic_cast<const TSpoolFile*>(&attachment);
    return spool && (length <= 0 || (spool->pos() == 0 && length == spool->size()));
}

} // namespace

void TStagedFiles::Stage(QIODevice& attachment, const std::vector<qint64>& lengths, const QString& folder) {
    if (lengths.size() == 1 && IsWholeSpool(attachment, lengths.front())) return;
    // Runs on every return below, so an early stop also leaves the attachment at its start.
    const auto rewind = qScopeGuard([&] { (void)attachment.seek(0); });
    if (!attachment.seek(0)) return;
    qint64 offset = 0;
    char buffer[64 * 1024];
    for (const qint64 length : lengths) {
        // Subtracting avoids overflow in offset + length. Of 100 bytes with lengths 60 and 50, the
        // first is staged at 0 and the second stops the loop, as only 40 remain.
        if (length <= 0 || length > attachment.size() - offset) return;
        std::unique_ptr<TSpoolFile> file = TSpoolFile::Create(folder);
        if (!file) return;
        for (qint64 left = length; left > 0;) {
            const qint64 got = attachment.read(buffer, std::min<qint64>(left, qint64(sizeof buffer)));
            if (got <= 0 || !file->Append(buffer, got)) return;
            left -= got;
        }
        if (!file->Finish() || !file->Sync()) return;
        FPieces.push_back({offset, length, std::move(file)});
        offset += length;
    }
}

// A piece is handed out once: its entry stays with a null file, which later searches skip.
std::unique_ptr<TSpoolFile> TStagedFiles::Take(qint64 offset, qint64 length) {
    for (TPiece& piece : FPieces)
        if (piece.file && piece.offset == offset && piece.length == length) return std::move(piece.file);
    return nullptr;
}

void SaveAttachment(QIODevice& attachment, qint64 length, const QString& path, TStagedFiles* staged) {
    // The attachment is a Qt device: only our spool file can be moved, and Qt's class has no say in it.
    if (IsWholeSpool(attachment, length) && static_cast<TSpoolFile&>(attachment).MoveTo(path)) return;
    if (staged && length > 0) {
        const qint64 at = attachment.pos();
        // If the move returns false, the piece is dropped and the copy below reads the same bytes,
        // since the attachment's position has not changed.
        if (std::unique_ptr<TSpoolFile> piece = staged->Take(at, length); piece && piece->MoveTo(path)) {
            // Steps over the bytes the piece stood for: after 60 bytes at 0, the next save looks
            // for a piece at 60.
            if (!attachment.seek(at + length)) throw std::runtime_error("attachment ends inside a file");
            return;
        }
    }
    if (length <= 0) {
        if (!attachment.seek(0)) throw std::runtime_error("attachment cannot be rewound");
        length = attachment.size();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("attachment file cannot be created");
    char buffer[64 * 1024];
    while (length > 0) {
        const qint64 got = attachment.read(buffer, std::min<qint64>(length, qint64(sizeof buffer)));
        // A read of nothing before length is used up means that the attachment is too short.
        if (got <= 0 || file.write(buffer, got) != got) {
            file.cancelWriting();
            throw std::runtime_error("attachment ends before the file");
        }
        length -= got;
    }
    if (!file.commit()) throw std::runtime_error("attachment file cannot be written");
}

QString DeviceSuffix(const QString& data) {
    // "jpg" has no dot and becomes ".jpg"; "x/../y.doc" is cut to ".doc" before SafeExtension sees
    // it.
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
    // The thread goes on to serve other requests, whose sweeps must not remove these paths again.
    SentFiles.clear();
}
