// Files that devices send as a request's attachment: copied into the host's folders whole or
// not at all, under names the host made safe.
#pragma once

#include "posix/Fd.h"

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class QIODevice;

// A large attachment as the frame reader received it: a file written once into a folder on
// the file system of its final place, so that SaveAttachment renames it there instead of
// copying it. Whatever no handler moved is removed when it goes.
class TSpoolFile : public QFile {
public:
    // A new empty spool file in folder; null when none can be made there.
    static std::unique_ptr<TSpoolFile> Create(const QString& folder);
    ~TSpoolFile() override;
    TSpoolFile(const TSpoolFile&) = delete;
    TSpoolFile& operator=(const TSpoolFile&) = delete;

    // Before Finish: appends size bytes; false when they cannot be written.
    bool Append(const char* data, qint64 size);
    // Done writing: the file opens for reading at its start.
    bool Finish();
    // After Finish: its bytes reach the disk now, so that MoveTo has only the rename left.
    // False when they cannot (MoveTo then tries again and reports it).
    bool Sync();
    // The whole file to path, replacing a file of that name: its bytes reach the disk, then
    // the name appears. False, nothing changed, when path lies on another file system; raises
    // std::runtime_error on any other failure. Afterwards the spool reads as used up.
    bool MoveTo(const QString& path);
    // Where the spool lies until it is moved.
    const QString& Path() const { return FPath; }

private:
    TSpoolFile(QString path, int fd);

    const QString FPath;
    omx::platform::Fd FFd;
    bool FMoved = false;
    bool FSynced = false; // nothing was appended since its bytes reached the disk
};

// An attachment's files copied out and synced before the model lock is taken, each into a
// spool file of its own in the folder it will be stored in, so that SaveAttachment has only
// a rename left to do under the lock. What nobody takes is removed when this goes.
class TStagedFiles {
public:
    TStagedFiles() = default;
    TStagedFiles(const TStagedFiles&) = delete;
    TStagedFiles& operator=(const TStagedFiles&) = delete;

    // lengths: the files the request names, in the order they follow each other from the
    // attachment's start. A spool file that is one file whole needs no copy and gets none. Stops
    // at the first file that cannot be staged (SaveAttachment then copies it and reports a
    // failure); the attachment is left at its start.
    void Stage(QIODevice& attachment, const std::vector<qint64>& lengths, const QString& folder);
    // The staged file that starts at offset and is length bytes long, handed over; null when
    // none was.
    std::unique_ptr<TSpoolFile> Take(qint64 offset, qint64 length);

private:
    struct TPiece {
        qint64 offset = 0;
        qint64 length = 0;
        std::unique_ptr<TSpoolFile> file;
    };
    std::vector<TPiece> FPieces;
};

// Copies length bytes of the attachment from its current position into path; length 0 or
// less copies the whole attachment from its start. Written through a temporary file that is
// renamed at the end, so a short attachment or a failed write leaves no file behind (an
// earlier file of that name stays as it was). A spool file that is wanted whole, or a file
// staged for exactly these bytes, is renamed into place instead, when path lies on its file
// system. Raises std::runtime_error on failure.
void SaveAttachment(QIODevice& attachment, qint64 length, const QString& path,
                    TStagedFiles* staged = nullptr);

// A file name suffix from a device ("jpg", ".png", "x/../y.doc"): the part after its last dot,
// reduced by SafeExtension; "" when nothing safe remains.
QString DeviceSuffix(const QString& data);

// Files that live only until the answer carrying them has them open (screen shots): a handler
// names them, and the dispatcher's sweep removes them once the answer's files are open or the
// answer failed. The open files are still read whole after the names are gone.
void RemoveOnceSent(const QString& path);
class TSentFileSweep {
public:
    TSentFileSweep() = default;
    ~TSentFileSweep();
    TSentFileSweep(const TSentFileSweep&) = delete;
    TSentFileSweep& operator=(const TSentFileSweep&) = delete;
};
