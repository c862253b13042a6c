// A short text or a file attached to a content, an answer, a group chat message or a
// student. The folder of its file follows from its owner; the resource holds the file's
// name and what a device reported about it, and converts to and from DataResourcePb.
#pragma once

#include "Typedef.h"

#include <QStringList>

#include <memory>

namespace omx3 {
class DataResourcePb;
}

// How far the file of a LOCAL_FILE resource has arrived. A resource the host makes itself,
// file or text, is complete from the start.
enum class TTransferState : qint32 {
    Pending = 0, // a device described the file; its bytes are still to come
    Complete = 2,
    Failed = 3, // the file was lost on its way: shown as a data error
};

class TDataResource : public TObject {
public:
    // A text (empty fileName) or a file already in the owner's folder. The owner must be a
    // content holding data, an answer or a student.
    TDataResource(TObject* owner, qint64 id, qint32 mimeType, const QString& text, const QString& fileName);

    // As a device described it; an empty fileName leaves a file resource waiting for its file.
    static std::unique_ptr<TDataResource> CreateFromPb(TObject* owner, const omx3::DataResourcePb& pb,
                                                       const QString& fileName);
    // An outside file copied into the owner's folder under a new GUID name.
    static std::unique_ptr<TDataResource> CreateFromFile(TObject* owner, const QString& sourcePath);
    // A copy for a new owner; a file is copied under a new GUID name.
    static std::unique_ptr<TDataResource> CreateCopy(TObject* owner, const TDataResource& source);

    void SetData(qint32 mimeType, const QString& text, const QString& fileName);
    void AssignPb(const omx3::DataResourcePb& pb);

    // The owner's folder, created when missing.
    QString GetDir() const;
    // The folder, a separator and the file name.
    QString GetFilePath() const;
    // "<folder>/<name without extension>_small.jpg" for a named file, else "".
    QString GetThumbnailPath() const;
    // Fills the record; a file's path is appended to files (when given).
    void FillPb(omx3::DataResourcePb& pb, QStringList* files, bool compact) const;
    QString ReadText() const;

    bool IsLocalFile() const;
    bool IsPending() const;

    TObject* owner = nullptr;
    qint64 id = 0;
    qint32 storageType = 0;
    qint32 mimeType = 0;
    QString data;
    QString fileName;
    qint32 fileLen = 0;
    qint32 imgWidth = 0;
    qint32 imgHeight = 0;
    qint32 timeLength = 0;
    TTransferState transferState = TTransferState::Pending;

private:
    struct Blank {};
    TDataResource(Blank, TObject* owner);
};
