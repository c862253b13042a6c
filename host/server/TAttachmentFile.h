// Files that devices send as a request's attachment: copied into the host's folders whole or
// not at all, under names the host made safe.
#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// Copies length bytes of the attachment from its current position into path; length 0 or
// less copies the whole attachment from its start. Written through a temporary file that is
// renamed at the end, so a short attachment or a failed write leaves no file behind (an
// earlier file of that name stays as it was). Raises std::runtime_error on failure.
void SaveAttachment(QIODevice& attachment, qint64 length, const QString& path);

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
