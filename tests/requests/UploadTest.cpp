// Large files from devices: written once into the lesson's folder while they arrive and renamed
// into place, never shown half-written under their final names; a spool no handler keeps goes.
#include "TAttachmentFile.h"
#include "UploadFixture.h"
#include "Waits.h"

#include <QBuffer>

#include <map>

namespace {

using namespace std::chrono_literals;

// Spooled to a file, not held in memory.
constexpr qint32 Big = SpoolAttachmentLength + 4099;

using UploadTest = UploadFixture;

} // namespace

TEST_F(UploadTest, ALargeFileIsWrittenOnceAndRenamedIntoPlace) {
    Start();
    PhotoQuestion(*dmMain);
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
    PhotoQuestion(*dmMain, QStringLiteral("已结束"));
    dmMain->EndAct(ActNo(1));
    PhotoQuestion(*dmMain);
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

// Staged files are what SaveAttachment renames into place under the model lock: each piece of
// the attachment is whole on the disk before it is taken, the stored file is that very file
// (later changes to the attachment do not reach it), a piece asked for at other bytes is
// copied as before, and pieces nobody took go with the set.
TEST(StagedFiles, AreRenamedIntoPlaceNotCopied) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    struct TCase {
        const char* name;
        std::vector<qint64> staged; // the lengths staged
        std::vector<qint64> saved;  // the lengths then saved, in order
        std::vector<bool> renamed;  // whether each saved file is a staged one
        qint64 from = 0;            // where the first saved file starts
    };
    const TCase cases[] = {
        {"one file", {5000}, {5000}, {true}},
        {"three files", {3, 70000, 9}, {3, 70000, 9}, {true, true, true}},
        {"saved at other bytes than staged", {3, 4}, {2, 5}, {false, false}},
        {"the first file skipped", {3, 4}, {4}, {true}, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 total = 0;
        for (const qint64 length : c.staged)
            total += length;
        QByteArray bytes = QByteArray::fromStdString(Pattern(qint32(total)));
        QBuffer attachment(&bytes);
        ASSERT_TRUE(attachment.open(QIODevice::ReadWrite));
        std::map<qint64, ino_t> inodes; // length -> staged inode
        {
            TStagedFiles staged;
            staged.Stage(attachment, c.staged, folder);
            EXPECT_EQ(attachment.pos(), 0);
            const QStringList spools = Spools(folder);
            ASSERT_EQ(spools.size(), qsizetype(c.staged.size()));
            for (const QString& spool : spools)
                inodes[QFileInfo(folder + u'/' + spool).size()] = Inode(folder + u'/' + spool);
            // What a copy would write from now on differs from what was staged.
            const QByteArray original = bytes;
            bytes.fill('!');
            qint64 at = c.from;
            ASSERT_TRUE(attachment.seek(at));
            for (std::size_t i = 0; i < c.saved.size(); ++i) {
                const qint64 length = c.saved[i];
                const QString path = folder + QStringLiteral("/file%1").arg(i);
                SaveAttachment(attachment, length, path, &staged);
                EXPECT_EQ(attachment.pos(), at + length);
                EXPECT_EQ(ReadAll(path), c.renamed[i] ? original.mid(at, length) : bytes.mid(at, length));
                if (c.renamed[i]) {
                    EXPECT_EQ(Inode(path), inodes[length]);
                }
                at += length;
            }
        }
        EXPECT_TRUE(Spools(folder).isEmpty());
        for (const QString& file : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + u'/' + file);
    }
}

TEST(StagedFiles, AWholeSpoolIsNotCopied) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<TSpoolFile> spool = TSpoolFile::Create(dir.path());
    ASSERT_TRUE(spool && spool->Append("abcdef", 6) && spool->Finish());
    TStagedFiles staged;
    staged.Stage(*spool, {6}, dir.path());
    EXPECT_EQ(Spools(dir.path()), QStringList{QFileInfo(spool->Path()).fileName()});
    const ino_t written = Inode(spool->Path());
    SaveAttachment(*spool, 6, dir.path() + QStringLiteral("/a.jpg"), &staged);
    EXPECT_EQ(Inode(dir.path() + QStringLiteral("/a.jpg")), written);
}
