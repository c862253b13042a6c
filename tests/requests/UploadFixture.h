// Large uploads from a device driven by hand over a real socket: the request bodies, bytes that
// show a shifted block, the spool files a folder holds, and a signed-in device.
#pragma once

#include "RequestFixture.h"

#include "../server/DeviceServerFixture.h"
#include "Exception.pb.h"
#include "ModelPaths.h"
#include "TFrame.h"

#include <QCryptographicHash>

#include <sys/stat.h>

inline std::string SignInBody(const char* account) {
    omx3::LessonLoginReq request;
    request.set_id(account);
    request.set_versioncode(2);
    return request.SerializeAsString();
}
inline void PictureFile(omx3::DataResourcePb& resource, qint64 length) {
    resource.set_id(0);
    resource.set_storagetype(omx3::LOCAL_FILE);
    resource.set_mimetype(omx3::MT_IMAGE);
    resource.set_data("jpg");
    resource.set_filelen(length);
}
inline std::string AskBody(qint64 length) {
    omx3::AskReq request;
    PictureFile(*request.mutable_askdata(), length);
    return request.SerializeAsString();
}
inline std::string HandRaiseBody() {
    omx3::AskReq request;
    request.mutable_askdata()->set_id(0);
    request.mutable_askdata()->set_storagetype(omx3::SHORT_TEXT);
    request.mutable_askdata()->set_mimetype(omx3::MT_TEXT);
    request.mutable_askdata()->set_data("为什么?");
    return request.SerializeAsString();
}
inline std::string SubmitBody(qint32 num, qint64 length) {
    omx3::SubmitAnswerReq request;
    request.mutable_answer()->set_num(num);
    PictureFile(*request.mutable_answer()->mutable_answer(), length);
    return request.SerializeAsString();
}
// Bytes that differ from position to position, so a shifted or repeated block shows.
inline std::string Pattern(qint32 size) {
    std::string bytes(std::size_t(size), '\0');
    for (qint32 i = 0; i < size; ++i)
        bytes[std::size_t(i)] = char((i * 131 + (i >> 12)) & 0xff);
    return bytes;
}
inline QByteArray Sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
inline QByteArray FileSha(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}
// Spool files under folder.
inline QStringList Spools(const QString& folder) {
    return FilesUnder(folder).filter(QStringLiteral(".upload-"));
}
inline ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
// An open question asking for a picture, running in the lesson.
inline void PhotoQuestion(TDmMain& main, const QString& name = QStringLiteral("拍照")) {
    main.CreateAct({.contentType = omx3::REPLY_QUESTION,
                    .name = name,
                    .mimeType = 1,
                    .text = QStringLiteral("交作业"),
                    .score = 10,
                    .replyType = omx3::MT_IMAGE});
}
inline QString LessonDir() {
    TModelLock lock;
    return CurrentLesson->GetWorkDir();
}

class UploadFixture : public RequestTest {
protected:
    // A device of the student, signed in.
    std::unique_ptr<RawDevice> SignedIn(const char* account = "s1") {
        auto device = std::make_unique<RawDevice>(port);
        EXPECT_TRUE(device->connected);
        device->Send(omx3::SIGN_IN, 1, SignInBody(account));
        const auto head = device->AnswerTo(omx3::SIGN_IN);
        EXPECT_TRUE(head && (*head)[2] == 0);
        return device;
    }
    // The exception type of the answer to command, 0 for a normal one; -1 when the host closed.
    static qint32 ErrorOf(RawDevice& device, qint32 command) {
        std::string body;
        const auto head = device.AnswerTo(command, &body);
        if (!head) return -1;
        if ((*head)[2] == 0) return 0;
        omx3::STCException error;
        return error.ParseFromString(body) ? error.type() : -2;
    }
};
