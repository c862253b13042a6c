/*
 * Holds the text or file attached to a model object and converts it to and from protobuf records.
 * The storage type decides whether data is the text itself or belongs to a file. Paths are never
 * stored: GetFilePath asks GetDir, which asks the owner, so the owner and the file name must be
 * set before a path is used. FillPb writes the record and lists the file's path for the caller.
 */
#include "TDataResource.h"

#include "Communal.pb.h"
#include "ModelLock.h"
#include "ModelLog.h"
#include "ModelPaths.h"
#include "TModelException.h"
#include "TResourceOwner.h"
#include "Utils.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The resource keeps its new name either way (its length then reads -1); the teacher should
// still learn why a picture is missing.
void CopyOver(const QString& from, const QString& to) {
    // QFile::copy refuses to overwrite, so an existing target has to go first; removing a missing
    // one has no effect.
    QFile::remove(to);
    if (!QFile::copy(from, to)) qCWarning(lcModel) << "cannot copy" << from << "to" << to;
}

// hostMade: a resource the host makes itself rather than one a device described.
bool IsResourceOwner(const TObject* owner, bool hostMade) {
    // An owner is any model object; being a resource owner is a side interface few of them have.
    const auto* o = dynamic_cast<const TResourceOwner*>(owner);
    // A null owner fails the cast and yields false. A group chat message passes for a resource its
    // device described but not for a hostMade one, because its TakesHostResources returns false.
    return o && (!hostMade || o->TakesHostResources());
}

// Keeps the low 32 bits, so -1 stays -1, 5000 stays 5000 and 4294967297 becomes 1.
qint32 Low32(qint64 value) {
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(value)));
}

// A file name from outside: reduced to its last component; nothing usable is an error.
QString CheckedFileName(const QString& name) {
    if (name.isEmpty()) return {};
    const QString safe = SafeFileName(name);
    if (safe.isEmpty()) throw TModelException(QStringLiteral("Unsafe file name"));
    return safe;
}

} // namespace

TDataResource::TDataResource(Blank, TObject* owner_) : owner(owner_) {}

TDataResource::TDataResource(TObject* owner_, qint64 id_, qint32 mimeType_, const QString& text,
                             const QString& fileName_) {
    TModelLock lock;
    if (!IsResourceOwner(owner_, true)) throw TModelException();
    owner = owner_;
    id = id_;
    mimeType = mimeType_;
    transferState = TTransferState::Complete;
    if (fileName_.isEmpty()) {
        storageType = omx3::SHORT_TEXT;
        data = text;
    } else {
        storageType = omx3::LOCAL_FILE;
        fileName = CheckedFileName(fileName_);
        // For a file the text argument is dropped and data keeps the extension. The owner and
        // fileName must be set by now, as GetFilePath below builds on both.
        data = SafeExtensionOf(fileName);
        fileLen = Low32(FileSizeOf(GetFilePath()));
    }
}

std::unique_ptr<TDataResource> TDataResource::CreateFromPb(TObject* owner, const omx3::DataResourcePb& pb,
                                                           const QString& fileName) {
    TModelLock lock;
    if (!IsResourceOwner(owner, false)) throw TModelException();
    std::unique_ptr<TDataResource> r(new TDataResource(Blank{}, owner));
    r->id = pb.id();
    r->storageType = pb.storagetype();
    r->mimeType = pb.mimetype();
    r->data = FromUtf8(pb.data());
    r->fileName = CheckedFileName(fileName);
    r->fileLen = Low32(pb.filelen());
    r->imgWidth = pb.imgwidth();
    r->imgHeight = pb.imgheight();
    r->timeLength = pb.timelength();
    // Only a file without a name waits: a text arrives whole in the record and is complete even
    // though its name is empty.
    r->transferState = (r->storageType == omx3::LOCAL_FILE && r->fileName.isEmpty())
                           ? TTransferState::Pending
                           : TTransferState::Complete;
    return r;
}

std::unique_ptr<TDataResource> TDataResource::CreateFromFile(TObject* owner, const QString& sourcePath) {
    TModelLock lock;
    std::unique_ptr<TDataResource> r(new TDataResource(Blank{}, owner));
    r->mimeType = omx3::MT_IMAGE;
    r->storageType = omx3::LOCAL_FILE;
    r->data = SafeExtensionOf(QFileInfo(sourcePath).fileName());
    // The GUID name keeps two pictures with the same source name apart in one folder. It must be
    // set before GetFilePath, which otherwise returns the bare folder.
    r->fileName = NewGuidString() + r->data;
    const QString target = r->GetFilePath();
    CopyOver(sourcePath, target);
    r->fileLen = Low32(FileSizeOf(target));
    r->transferState = TTransferState::Complete;
    return r;
}

// The id stays 0 in the copy, so a compact FillPb writes it in full instead of as a reference. A
// pending or failed state is taken over as it is.
std::unique_ptr<TDataResource> TDataResource::CreateCopy(TObject* owner, const TDataResource& source) {
    TModelLock lock;
    std::unique_ptr<TDataResource> r(new TDataResource(Blank{}, owner));
    r->storageType = source.storageType;
    r->mimeType = source.mimeType;
    r->data = source.data;
    if (source.IsLocalFile()) {
        // data of a device's resource is whatever the device sent; only a safe suffix names a file.
        r->fileName = NewGuidString() + SafeExtension(source.data);
        CopyOver(source.GetFilePath(), r->GetFilePath());
    }
    r->fileLen = source.fileLen;
    r->imgWidth = source.imgWidth;
    r->imgHeight = source.imgHeight;
    r->timeLength = source.timeLength;
    r->transferState = source.transferState;
    return r;
}

void TDataResource::SetData(qint32 mimeType_, const QString& text, const QString& fileName_) {
    TModelLock lock;
    // Checked before the first assignment, so an unusable name raises and leaves the resource as
    // it was.
    const QString name = CheckedFileName(fileName_);
    id = 0;
    mimeType = mimeType_;
    storageType = name.isEmpty() ? omx3::SHORT_TEXT : omx3::LOCAL_FILE;
    data = text;
    fileName = name;
    if (!name.isEmpty()) {
        transferState = TTransferState::Complete;
        fileLen = Low32(FileSizeOf(GetFilePath()));
    }
}

void TDataResource::AssignPb(const omx3::DataResourcePb& pb) {
    TModelLock lock;
    id = pb.id();
    mimeType = pb.mimetype();
    storageType = pb.storagetype();
    data = FromUtf8(pb.data());
    fileName.clear();
    fileLen = Low32(pb.filelen());
    imgWidth = pb.imgwidth();
    imgHeight = pb.imgheight();
    timeLength = pb.timelength();
    transferState = TTransferState::Complete;
}

QString TDataResource::GetDir() const {
    TModelLock lock;
    // As above: a side interface of the owner, not a kind of it.
    const auto* resourceOwner = dynamic_cast<const TResourceOwner*>(owner);
    if (!resourceOwner) throw TModelException();
    const QString dir = resourceOwner->ResourceDir();
    ForceFolder(dir);
    return dir;
}

QString TDataResource::GetFilePath() const {
    TModelLock lock;
    const QString dir = GetDir();
    if (fileName.isEmpty()) return dir.endsWith(u'/') ? dir : dir + u'/';
    return PathInFolder(dir, fileName);
}

QString TDataResource::GetThumbnailPath() const {
    TModelLock lock;
    if (!IsLocalFile() || fileName.isEmpty()) return {};
    // The last dot counts: a.b.png gives a.b_small.jpg, and scan without a dot gives
    // scan_small.jpg. Whether the thumbnail exists is not checked.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot < 0 ? fileName : fileName.left(dot);
    return PathInFolder(GetDir(), stem + QStringLiteral("_small.jpg"));
}

void TDataResource::FillPb(omx3::DataResourcePb& pb, QStringList* files, bool compact) const {
    TModelLock lock;
    pb.set_id(id);
    pb.set_storagetype(omx3::StorageType_IsValid(storageType) ? static_cast<omx3::StorageType>(storageType)
                                                              : omx3::ST_0);
    pb.set_mimetype(omx3::MimeType2_IsValid(mimeType) ? static_cast<omx3::MimeType2>(mimeType) : omx3::MT_0);
    // In compact form a nonzero id stands for the file, which is then sent with its id and types
    // only; a text still carries its data.
    const bool reference = compact && id != 0;
    if (!(reference && IsLocalFile())) pb.set_data(ToUtf8(data));
    if (reference || !IsLocalFile()) return;
    // Fewer than two characters cannot hold a dot and a letter, so the file name goes out in place
    // of the extension.
    if (data.size() < 2) pb.set_data(ToUtf8(fileName));
    const QString path = GetFilePath();
    if (compact) {
        const QString name = QFileInfo(path).fileName();
        // A compact name loses the part from the first underscore up to the last dot: 12_7.jpg
        // goes out as 12.jpg, and 12.jpg stays as it is.
        const qsizetype underscore = name.indexOf(u'_');
        if (underscore >= 0) {
            const qsizetype dot = name.lastIndexOf(u'.');
            const QString extension = dot < 0 ? QString() : name.mid(dot);
            pb.set_data(ToUtf8(name.left(underscore) + extension));
        } else {
            pb.set_data(ToUtf8(name));
        }
    }
    pb.set_filelen(FileSizeOf(path));
    if (files) files->append(path);
    pb.set_imgwidth(imgWidth);
    pb.set_imgheight(imgHeight);
    pb.set_timelength(timeLength);
}

QString TDataResource::ReadText() const {
    TModelLock lock;
    if (IsLocalFile()) {
        // A pending or failed file reads as empty text; only a complete one that cannot be opened
        // raises.
        if (transferState != TTransferState::Complete) return {};
        QFile file(GetFilePath());
        if (!file.open(QIODevice::ReadOnly))
            throw TModelException(QStringLiteral("Cannot open file \"%1\"").arg(file.fileName()));
        QByteArray bytes = file.readAll();
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0) bytes.truncate(nul);
        return QString::fromUtf8(bytes);
    }
    if (storageType == omx3::SHORT_TEXT) return data;
    return {};
}

bool TDataResource::IsLocalFile() const {
    return storageType == omx3::LOCAL_FILE;
}

// A failed file counts as pending too, since only Complete ends the wait.
bool TDataResource::IsPending() const {
    return IsLocalFile() && transferState != TTransferState::Complete;
}
