#include "TFrame.h"

#include "ModelPaths.h"
#include "TAttachmentFile.h"

#include <QBuffer>
#include <QFile>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

using omx::platform::TByteStream;

namespace {

// What a connection holds of a spooled body or attachment at a time.
constexpr std::size_t CopyChunk = 64 * 1024;

qint32 WordAt(const char* at) {
    quint32 raw = 0;
    std::memcpy(&raw, at, sizeof raw);
    return qint32(ntohl(raw));
}

// The four words in one read: a buffered stream serves them from what one recv took.
bool ReadHeader(TByteStream& stream, TRequestHeader& h) {
    char raw[16];
    if (!stream.ReadExact(raw, sizeof raw)) return false;
    h.command = WordAt(raw);
    h.sequence = WordAt(raw + 4);
    h.bodyLength = WordAt(raw + 8);
    h.attachmentLength = WordAt(raw + 12);
    return true;
}

bool HeaderAccepted(const TRequestHeader& h, TAttachments attachments) {
    const bool taken = attachments == TAttachments::Taken;
    const qint32 maxAttachment = taken ? MaxAttachmentLength : 0;
    const qint32 maxBody = taken ? MaxBodyLength : MaxLoginBodyLength;
    return h.bodyLength >= 0 && h.bodyLength <= maxBody && h.attachmentLength <= maxAttachment;
}

// Uploads go straight to a spool file in the folder the caller names (else, or when that one
// takes none, our private temporary folder), which the handler renames into place; a spool
// nobody took removes itself.
std::unique_ptr<TSpoolFile> Spool(TByteStream& stream, qint64 length, const QString& folder,
                                  TReadResult& result) {
    auto file = TSpoolFile::Create(folder.isEmpty() ? PrivateTempPath() : folder);
    // A folder that takes no spool leaves the handler to copy it, and to report what fails.
    if (!file && !folder.isEmpty()) file = TSpoolFile::Create(PrivateTempPath());
    if (!file) {
        result = TReadResult::Refused;
        return nullptr;
    }
    std::vector<char> chunk(std::size_t(std::min<qint64>(length, qint64(CopyChunk))));
    while (length > 0) {
        const std::size_t n = std::size_t(std::min<qint64>(length, qint64(chunk.size())));
        if (!stream.ReadExact(chunk.data(), n)) {
            result = TReadResult::Closed;
            return nullptr;
        }
        if (!file->Append(chunk.data(), qint64(n))) {
            // The rest of the attachment stays unread: the frame is refused and the connection goes.
            result = TReadResult::Refused;
            return nullptr;
        }
        length -= qint64(n);
    }
    if (!file->Finish()) {
        result = TReadResult::Refused;
        return nullptr;
    }
    result = TReadResult::Frame;
    return file;
}

TReadResult ReadBody(TByteStream& stream, std::size_t length, std::string& body) {
    body.clear();
    if (length <= std::size_t(SpoolBodyLength)) {
        body.resize(length);
        return stream.ReadExact(body.data(), length) ? TReadResult::Frame : TReadResult::Closed;
    }
    // A long body is held only once it is whole.
    TReadResult result = TReadResult::Refused;
    std::unique_ptr<TSpoolFile> file;
    try {
        file = Spool(stream, qint64(length), QString(), result);
    } catch (const std::exception&) {
        return TReadResult::Refused;
    }
    if (!file) return result;
    body.resize(length);
    if (file->read(body.data(), qint64(length)) != qint64(length)) {
        body.clear();
        // The body was read off the stream whole: the next frame is behind it.
        return TReadResult::Refused;
    }
    return TReadResult::Frame;
}

} // namespace

TReadResult ReadRequest(TByteStream& stream, TRequest& request, TAttachments attachments,
                        const TSpoolFolder& spoolFolder, const THeaderRead& headerRead) {
    TRequestHeader& h = request.header;
    if (!ReadHeader(stream, h)) return TReadResult::Closed;
    if (!HeaderAccepted(h, attachments)) return TReadResult::Refused;
    if (headerRead) headerRead(h);
    if (const TReadResult body = ReadBody(stream, std::size_t(h.bodyLength), request.body);
        body != TReadResult::Frame)
        return body;
    if (h.attachmentLength <= 0) return TReadResult::Frame;
    if (h.attachmentLength >= SpoolAttachmentLength) {
        TReadResult result = TReadResult::Refused;
        try {
            std::unique_ptr<TSpoolFile> file =
                Spool(stream, h.attachmentLength, spoolFolder ? spoolFolder(h) : QString(), result);
            // Its bytes reach the disk here, where no lock is held: a handler that keeps it
            // under the model lock only renames it.
            if (file) file->Sync();
            request.attachment = std::move(file);
        } catch (const std::exception&) {
            // No folder to spool in: nothing of the attachment was read.
            return TReadResult::Refused;
        }
        return result;
    }
    QByteArray bytes(h.attachmentLength, Qt::Uninitialized);
    if (!stream.ReadExact(bytes.data(), std::size_t(bytes.size()))) return TReadResult::Closed;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    request.attachment = std::move(buffer);
    return TReadResult::Frame;
}

TOutFrame::TOutFrame() = default;
TOutFrame::~TOutFrame() = default;
TOutFrame::TOutFrame(TOutFrame&&) noexcept = default;
TOutFrame& TOutFrame::operator=(TOutFrame&&) noexcept = default;

bool AttachFiles(TOutFrame& frame, const QStringList& paths) {
    std::vector<std::unique_ptr<QFile>> files;
    std::vector<qint64> sizes;
    qint64 total = 0;
    for (const QString& path : paths) {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly) || file->isSequential()) return false;
        const qint64 size = file->size();
        total += size;
        if (size < 0 || total > MaxFilesLength) return false;
        sizes.push_back(size);
        files.push_back(std::move(file));
    }
    frame.files = std::move(files);
    frame.fileSizes = std::move(sizes);
    frame.filesLength = total;
    return true;
}

bool WriteFrame(TByteStream& stream, const TOutFrame& frame) {
    const std::string& body = frame.sharedBody ? *frame.sharedBody : frame.body;
    // Responses have three words before the lengths, pushes two.
    std::array<char, 5 * 4> head;
    if (frame.head.size() + 2 > head.size() / 4) return false;
    std::size_t used = 0;
    const auto put = [&](qint32 word) {
        const quint32 raw = htonl(quint32(word));
        std::memcpy(head.data() + used, &raw, sizeof raw);
        used += sizeof raw;
    };
    for (qint32 word : frame.head)
        put(word);
    put(qint32(body.size()));
    put(qint32(frame.filesLength));
    // The body is never copied behind the header: a broadcast's is shared by every recipient.
    const std::array<std::string_view, 2> parts = {std::string_view(head.data(), used), body};
    if (!stream.WriteParts(parts)) return false;
    if (frame.files.empty()) return true;
    std::vector<char> chunk(CopyChunk);
    for (std::size_t i = 0; i < frame.files.size(); ++i) {
        QFile& file = *frame.files[i];
        qint64 left = frame.fileSizes[i];
        while (left > 0) {
            const qint64 got = file.read(chunk.data(), std::min<qint64>(left, qint64(chunk.size())));
            // A file that shrank since it was sized leaves the frame short: the caller closes.
            if (got <= 0) return false;
            if (!stream.WriteAll(chunk.data(), std::size_t(got))) return false;
            left -= got;
        }
    }
    return true;
}
