// Large files from devices: written once into the lesson's folder while they arrive and renamed
// into place, never shown half-written under their final names; a spool no handler keeps goes.
#include "RequestFixture.h"

#include "../server/DeviceServerFixture.h"
#include "Exception.pb.h"
#include "ModelPaths.h"
#include "TFrame.h"
#include "Waits.h"

#include <QCryptographicHash>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Spooled to a file, not held in memory.
constexpr qint32 Big = SpoolAttachmentLength + 4099;

std::string SignInBody(const char* account) {
    omx3::LessonLoginReq request;
    request.set_id(account);
    request.set_versioncode(2);
    return request.SerializeAsString();
}
void PictureFile(omx3::DataResourcePb& resource, qint64 length) {
    resource.set_id(0);
    resource.set_storagetype(omx3::LOCAL_FILE);
    resource.set_mimetype(omx3::MT_IMAGE);
    resource.set_data("jpg");
    resource.set_filelen(length);
}
std::string AskBody(qint64 length) {
    omx3::AskReq request;
    PictureFile(*request.mutable_askdata(), length);
    return request.SerializeAsString();
}
std::string HandRaiseBody() {
    omx3::AskReq request;
    request.mutable_askdata()->set_id(0);
    request.mutable_askdata()->set_storagetype(omx3::SHORT_TEXT);
    request.mutable_askdata()->set_mimetype(omx3::MT_TEXT);
    request.mutable_askdata()->set_data("为什么?");
    return request.SerializeAsString();
}
std::string SubmitBody(qint32 num, qint64 length) {
    omx3::SubmitAnswerReq request;
    request.mutable_answer()->set_num(num);
    PictureFile(*request.mutable_answer()->mutable_answer(), length);
    return request.SerializeAsString();
}
// Bytes that differ from position to position, so a shifted or repeated block shows.
std::string Pattern(qint32 size) {
    std::string bytes(std::size_t(size), '\0');
    for (qint32 i = 0; i < size; ++i)
        bytes[std::size_t(i)] = char((i * 131 + (i >> 12)) & 0xff);
    return bytes;
}
QByteArray Sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}
QByteArray FileSha(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}
// Spool files under folder.
QStringList Spools(const QString& folder) {
    return FilesUnder(folder).filter(QStringLiteral(".upload-"));
}
ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
QString LessonDir() {
    TModelLock lock;
    return CurrentLesson->GetWorkDir();
}

class UploadTest : public RequestTest {
protected:
    // A device of student s1, signed in.
    std::unique_ptr<RawDevice> SignedIn() {
        auto device = std::make_unique<RawDevice>(port);
        EXPECT_TRUE(device->connected);
        device->Send(omx3::SIGN_IN, 1, SignInBody("s1"));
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

} // namespace

TEST_F(UploadTest, ALargeFileIsWrittenOnceAndRenamedIntoPlace) {
    Start();
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("拍照"),
                       .mimeType = 1,
                       .text = QStringLiteral("交作业"),
                       .score = 10,
                       .replyType = omx3::MT_IMAGE});
    const QString lessonDir = LessonDir();
    struct TCase {
        const char* name;
        qint32 command;
        std::string body;
        QString target;
    };
    const TCase cases[] = {
        {"a question's picture", omx3::ASK, AskBody(Big), lessonDir + QStringLiteral("/q_1.jpg")},
        {"an answer's picture", omx3::SUBMIT_ANSWER, SubmitBody(1, Big),
         ActNo(1)->GetWorkDir() + QStringLiteral("/s1_学生1.jpg")},
    };
    const std::string bytes = Pattern(Big);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = SignedIn();
        // All but the last byte: the spool holds them (all but the block the reader still waits
        // to fill), the final name is not there.
        device->SendHead(c.command, 2, c.body, Big);
        device->SendBytes(std::string_view(bytes).substr(0, bytes.size() - 1));
        QString spool;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const QStringList found = Spools(lessonDir);
                if (found.size() != 1) return false;
                spool = lessonDir + u'/' + found[0];
                return QFileInfo(spool).size() >= Big - (1 << 20);
            },
            60s));
        EXPECT_FALSE(QFile::exists(c.target));
        EXPECT_TRUE(Spools(PrivateTempPath()).isEmpty());
        const ino_t written = Inode(spool);

        device->SendBytes(std::string_view(bytes).substr(bytes.size() - 1));
        EXPECT_EQ(ErrorOf(*device, c.command), 0);
        // The very file that was written while the bytes came, now under its name.
        EXPECT_EQ(Inode(c.target), written);
        EXPECT_EQ(FileSha(c.target), Sha(QByteArray::fromStdString(bytes)));
        EXPECT_TRUE(Spools(lessonDir).isEmpty());
    }
}

TEST_F(UploadTest, ASpoolNoHandlerKeepsGoes) {
    Start();
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("已结束"),
                       .mimeType = 1,
                       .text = QStringLiteral("交作业"),
                       .score = 10,
                       .replyType = omx3::MT_IMAGE});
    dmMain->EndAct(ActNo(1));
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("拍照"),
                       .mimeType = 1,
                       .text = QStringLiteral("交作业"),
                       .score = 10,
                       .replyType = omx3::MT_IMAGE});
    const QString lessonDir = LessonDir();
    const std::string bytes = Pattern(Big);
    struct TCase {
        const char* name;
        qint32 command;
        std::string body;
        std::size_t sent; // bytes of the attachment sent before the device goes
        qint32 error;     // -1: no answer, the device left
    };
    const TCase cases[] = {
        {"a hand raise ignores its attachment", omx3::ASK, HandRaiseBody(), bytes.size(), 0},
        {"an answer to an ended activity", omx3::SUBMIT_ANSWER, SubmitBody(1, Big), bytes.size(),
         omx3::ACT_CLOSED},
        {"a file longer than the attachment", omx3::SUBMIT_ANSWER, SubmitBody(2, Big + 1), bytes.size(),
         omx3::SYSTEM},
        {"the device leaves inside the attachment", omx3::ASK, AskBody(Big), bytes.size() / 2, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = SignedIn();
        device->SendHead(c.command, 2, c.body, Big);
        device->SendBytes(std::string_view(bytes).substr(0, c.sent));
        if (c.error >= 0)
            EXPECT_EQ(ErrorOf(*device, c.command), c.error);
        else
            device.reset();
        EXPECT_TRUE(WaitUntil(
            [&] { return Spools(lessonDir).isEmpty() && Spools(PrivateTempPath()).isEmpty(); }, 60s))
            << Spools(lessonDir).join(u' ').toStdString()
            << Spools(PrivateTempPath()).join(u' ').toStdString();
    }
    // No question and no answer kept a file.
    EXPECT_TRUE(QDir(lessonDir).entryList({QStringLiteral("q_*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(FilesUnder(ActNo(1)->GetWorkDir()).isEmpty());
    EXPECT_TRUE(FilesUnder(ActNo(2)->GetWorkDir()).isEmpty());
}
