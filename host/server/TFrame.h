// The frames of the device protocol. Every integer is 32-bit signed, big-endian.
//   request:  command, sequence, body length N, attachment length A, N body bytes, A bytes
//   response: command, sequence, status, body length, files length, body, files
//   push:     command, push counter, body length, files length, body, files
// The reader checks the header before it reads anything behind it; responses and pushes go
// out through one writer that opens and sizes the files before the first byte is written.
#pragma once

#include "TSpoolBudget.h"
#include "net/ByteStream.h"

#include <QIODevice>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFile;

// What arrives of a frame stays in memory only up to the spool lengths; the rest goes to a
// spool file as it arrives, so a connection costs at most a buffer whatever its header announces.
inline constexpr qint32 MaxBodyLength = 0x100000;        // 1 MiB
inline constexpr qint32 MaxLoginBodyLength = 0x10000;    // before a login: no login request comes near
inline constexpr qint32 SpoolBodyLength = 0x10000;       // a longer body arrives in a spool file
inline constexpr qint32 MaxAttachmentLength = 0x6400000; // 100 MiB
inline constexpr qint32 SpoolAttachmentLength = 0x10000; // from here on to a spool file
inline constexpr qint64 MaxFilesLength = 0x7FFFFFFF;     // the files of one frame stay below 2^31

struct TRequestHeader {
    qint32 command = 0;
    qint32 sequence = 0;
    qint32 bodyLength = 0;
    qint32 attachmentLength = 0;
};

struct TRequest {
    TRequestHeader header;
    std::string body;
    // What the frame's spools hold of the host's budget; goes after the attachment.
    std::unique_ptr<TSpoolBudget::TClaim> spoolClaim;
    // Null without attachment; else at its start. A spool file is removed when this goes.
    std::unique_ptr<QIODevice> attachment;
};

enum class TReadResult {
    Frame,    // a whole request
    Refused,  // the header is all that was read: answer SYSTEM, then close
    Declined, // the header passed and is all that was read, but headerRead declined the frame:
              // answer SYSTEM, then read the rest off
    Closed,   // the stream ended or failed, possibly inside a frame
};

// Where a frame's large attachment is spooled, asked once its header and body are read: a
// folder on the file system where the handler will keep the file, or "" for the host's private
// temporary folder.
using TSpoolFolder = std::function<QString(const TRequestHeader& header)>;

// Whether the frame read may carry an attachment: not before a login, when none of the
// commands a device may send takes one (nor a body above MaxLoginBodyLength).
enum class TAttachments { Taken, Refused };

// Called once a header passed its checks, before anything behind it is read (to claim what
// the frame spools, in the request's spoolClaim, told of every spooled byte): false declines it.
using THeaderRead = std::function<bool(const TRequestHeader& header)>;

// Bytes of a frame that arrive in spool files: a body above SpoolBodyLength (in the private
// temporary folder) and an attachment from SpoolAttachmentLength on (where TSpoolFolder says).
qint64 SpooledBodyBytes(const TRequestHeader& header);
qint64 SpooledAttachmentBytes(const TRequestHeader& header);

// Reads one request frame. A body length above MaxBodyLength (MaxLoginBodyLength when
// attachments are refused) or below 0, an attachment length above MaxAttachmentLength (or
// above 0 when attachments are refused), or a spool file that cannot be made or written,
// refuse the frame. A body above SpoolBodyLength arrives in a spool file and is read into
// memory once whole; an attachment from SpoolAttachmentLength on stays in its spool file.
// A header headerRead declines is Declined, nothing behind it read.
TReadResult ReadRequest(omx::platform::TByteStream& stream, TRequest& request,
                        TAttachments attachments = TAttachments::Taken, const TSpoolFolder& spoolFolder = {},
                        const THeaderRead& headerRead = {});

// A frame ready to be written: everything is serialised and every file is open and sized.
struct TOutFrame {
    std::vector<qint32> head; // the words before the body length
    std::string body;
    // A body shared by every recipient of a broadcast; when set it is sent instead of body.
    std::shared_ptr<const std::string> sharedBody;
    std::vector<std::unique_ptr<QFile>> files;
    std::vector<qint64> fileSizes;
    qint64 filesLength = 0;

    TOutFrame();
    ~TOutFrame();
    TOutFrame(TOutFrame&&) noexcept;
    TOutFrame& operator=(TOutFrame&&) noexcept;
};

// Opens every listed file and sums the sizes of the open files. False, with no file kept, when
// one cannot be opened or the sum reaches 2^31.
bool AttachFiles(TOutFrame& frame, const QStringList& paths);

// Writes the head, the body length, the files length, the body and each file. False when the
// stream fails or a file gives fewer bytes than it had when it was opened: the frame on the
// stream is then broken, so the caller closes the connection.
bool WriteFrame(omx::platform::TByteStream& stream, const TOutFrame& frame);
