/*
 * Checks resources, the model's pieces of text or files, from construction to sending. A resource
 * finds its folder through its owner at the time it is asked: a material in the lesson folder,
 * answers and group chats in the folder of their act, a student's own in Student under the running
 * lesson. An empty file name makes a text; otherwise data holds the extension and the name is
 * reduced to its last path component. Copies and imports of files get fresh GUID names in the new
 * owner's folder.
 */
#include "ModelFixture.h"

#include "Communal.pb.h"
#include "ModelPaths.h"
#include "TAnswer.h"
#include "TContent.h"
#include "TDataResource.h"
#include "TEval.h"
#include "TGroupChat.h"
#include "TModelException.h"
#include "TReplyQuestionContent.h"

#include <QRegularExpression>

// Act 1 holds a material and act 2 a question with one text reply, which is where the folder "/2"
// in the tests comes from.
class ResourceTest : public ModelFixture {
protected:
    void SetUp() override {
        // The base goes first, because AddAct and S need the lesson and students it sets up.
        ModelFixture::SetUp();
        material = static_cast<TDataContent*>(AddAct(omx3::DATA)->content.get());
        question = static_cast<TReplyQuestionContent*>(AddAct(omx3::REPLY_QUESTION)->content.get());
        answer = question->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("reply"), QString());
    }
    TDataContent* material = nullptr;
    TReplyQuestionContent* question = nullptr;
    TAnswer* answer = nullptr;
};

TEST_F(ResourceTest, FoldersFollowTheOwner) {
    const QString lessonDir = LessonDir();
    TDataResource text(material, 1, omx3::MT_TEXT, QStringLiteral("hello"), QString());
    EXPECT_EQ(text.GetDir(), lessonDir);
    EXPECT_EQ(text.GetFilePath(), lessonDir + u'/');
    EXPECT_EQ(answer->answerData->GetDir(), lessonDir + QStringLiteral("/2"));
    EXPECT_TRUE(QFileInfo(lessonDir + QStringLiteral("/2")).isDir()); // asking creates it

    TDataResource mine(S(0), 0, omx3::MT_IMAGE, QString(), QString());
    EXPECT_EQ(mine.GetDir(), lessonDir + QStringLiteral("/Student"));

    omx3::DataResourcePb pb;
    pb.set_id(3);
    pb.set_storagetype(omx3::SHORT_TEXT);
    pb.set_mimetype(omx3::MT_TEXT);
    pb.set_data("hi");
    TGroupChat chat(1, lesson->acts[1].get(), S(0), pb, QString());
    EXPECT_EQ(chat.data->GetDir(), lessonDir + QStringLiteral("/2"));

    // The student's folder is looked up again on each call through CurrentLesson, so the object
    // that answered above now throws.
    CurrentLesson = nullptr; // a student's resource without a running lesson
    EXPECT_THROW(mine.GetDir(), TModelException);

    // An owner of null is accepted when the content is built; the failure comes when the folder is
    // asked for.
    TDataContent orphan(nullptr, 1, QStringLiteral("x"), 1, omx3::DATA, omx3::MT_TEXT, QStringLiteral("t"),
                        QString());
    EXPECT_THROW(orphan.dataResource->GetDir(), TModelException);
}

TEST_F(ResourceTest, OwnerKindsAreChecked) {
    omx3::DataResourcePb pb;
    pb.set_id(1);
    pb.set_storagetype(omx3::SHORT_TEXT);
    pb.set_mimetype(omx3::MT_TEXT);
    TGroupChat chat(1, lesson->acts[0].get(), S(0), pb, QString());
    // A group chat may own a resource that came in a message, as the next call shows, but not one
    // made by the main constructor.
    EXPECT_THROW(TDataResource(&chat, 0, 1, QStringLiteral("t"), QString()), TModelException);
    EXPECT_NO_THROW(TDataResource::CreateFromPb(&chat, pb, QString()));
    EXPECT_THROW(TDataResource(lesson->acts[0].get(), 0, 1, QStringLiteral("t"), QString()), TModelException);
    EXPECT_THROW(TDataResource(nullptr, 0, 1, QStringLiteral("t"), QString()), TModelException);
    EXPECT_THROW(TDataResource::CreateFromPb(lesson.get(), pb, QString()), TModelException);
}

TEST_F(ResourceTest, MainConstructorTextAndFile) {
    TDataResource text(material, 5, omx3::MT_TEXT, QStringLiteral("abc"), QString());
    EXPECT_EQ(text.storageType, omx3::SHORT_TEXT);
    EXPECT_EQ(text.data, QStringLiteral("abc"));
    EXPECT_EQ(text.transferState, TTransferState::Complete);
    EXPECT_EQ(text.fileLen, 0);
    EXPECT_EQ(text.ReadText(), QStringLiteral("abc"));

    TDataResource missing(material, 5, omx3::MT_IMAGE, QString(), QStringLiteral("Photo.JPG"));
    EXPECT_EQ(missing.storageType, omx3::LOCAL_FILE);
    // Lower-cased in data, while the file keeps the name "Photo.JPG", which matters on a
    // case-sensitive disk.
    EXPECT_EQ(missing.data, QStringLiteral(".jpg"));
    EXPECT_EQ(missing.fileLen, -1);
    WriteFile(LessonDir() + QStringLiteral("/Photo.JPG"), "12345");
    // fileLen is set during construction, so a new object is needed once the file is there.
    TDataResource present(material, 5, omx3::MT_IMAGE, QString(), QStringLiteral("Photo.JPG"));
    EXPECT_EQ(present.fileLen, 5);
    EXPECT_EQ(present.GetThumbnailPath(), LessonDir() + QStringLiteral("/Photo_small.jpg"));
    EXPECT_EQ(text.GetThumbnailPath(), QString());
}

TEST_F(ResourceTest, UnsafeNamesAreReducedOrRefused) {
    struct Case {
        const char* given;
        const char* stored; // nullptr: refused
    };
    // Both slash kinds split the name and the last part is kept, so "sub/dir/x.png" gives "x.png".
    // Control characters are dropped, like the tab in the last row. Where the last part is empty,
    // "." or "..", nothing usable remains and the constructor throws, even if a proper folder name
    // stands before it as in "dir/..".
    const Case cases[] = {
        {"a.jpg", "a.jpg"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"sub/dir/x.png", "x.png"},
        {"..", nullptr},
        {".", nullptr},
        {"/", nullptr},
        {"dir/..", nullptr},
        {"a\tb.txt", "ab.txt"},
    };
    for (const auto& c : cases) {
        const QString given = QString::fromLatin1(c.given);
        if (!c.stored) {
            EXPECT_THROW(TDataResource(material, 0, 2, QString(), given), TModelException) << c.given;
            continue;
        }
        TDataResource r(material, 0, 2, QString(), given);
        EXPECT_EQ(r.fileName, QString::fromLatin1(c.stored)) << c.given;
        EXPECT_TRUE(r.GetFilePath().startsWith(LessonDir() + u'/')) << c.given;
    }
    // A dot followed by one to ten ASCII letters or digits passes, in lower case: ".abcdefghij"
    // has ten and stays, one letter more gives the empty string. A bad extension is dropped and
    // not reported, unlike a bad name, which throws.
    const struct {
        const char* ext;
        const char* safe;
    } exts[] = {{".JPG", ".jpg"},
                {".mp4", ".mp4"},
                {".", ""},
                {"jpg", ""},
                {".j/g", ""},
                {".abcdefghij", ".abcdefghij"},
                {".abcdefghijk", ""},
                {"./..", ""},
                {".é", ""},
                {"", ""}};
    for (const auto& e : exts)
        EXPECT_EQ(SafeExtension(QString::fromUtf8(e.ext)), QString::fromLatin1(e.safe)) << e.ext;

    // A device's "extension" never reaches a file name unchecked.
    omx3::DataResourcePb pb;
    pb.set_storagetype(omx3::LOCAL_FILE);
    pb.set_mimetype(omx3::MT_IMAGE);
    // The data of a received file is taken as its extension when the copy gets its name. This one
    // does not pass, so the copy's name is the bare GUID: 32 digits and 4 hyphens make 36.
    pb.set_data("/../../x.sh");
    WriteFile(answer->answerData->GetDir() + QStringLiteral("/up_1.bin"), "x");
    auto up = TDataResource::CreateFromPb(answer, pb, QStringLiteral("up_1.bin"));
    auto copy = TDataResource::CreateCopy(material, *up);
    EXPECT_EQ(copy->fileName.size(), 36);
    EXPECT_TRUE(QFileInfo::exists(LessonDir() + u'/' + copy->fileName));
    EXPECT_THROW(PathInFolder(LessonDir(), QStringLiteral("../x")), TModelException);
}

TEST_F(ResourceTest, ImportAndCopyUnderGuidNames) {
    const QRegularExpression guid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    const QString outside = dir.path() + QStringLiteral("/Scan.PNG");
    WriteFile(outside, "PNGDATA");
    // The outside file is copied in, not referred to. Its type comes from the extension, and the
    // new name is 36 characters of GUID plus 4 of ".png".
    auto imported = TDataResource::CreateFromFile(question, outside);
    EXPECT_EQ(imported->id, 0);
    EXPECT_EQ(imported->mimeType, omx3::MT_IMAGE);
    EXPECT_EQ(imported->data, QStringLiteral(".png"));
    EXPECT_EQ(imported->fileName.size(), 40);
    EXPECT_TRUE(guid.match(imported->fileName).hasMatch());
    EXPECT_TRUE(imported->fileName.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(imported->fileLen, 7);

    const QString bare = dir.path() + QStringLiteral("/README");
    WriteFile(bare, "x");
    auto noExt = TDataResource::CreateFromFile(question, bare);
    EXPECT_EQ(noExt->fileName.size(), 36);
    EXPECT_EQ(noExt->data, QString());

    auto lost = TDataResource::CreateFromFile(question, dir.path() + QStringLiteral("/none.png"));
    EXPECT_EQ(lost->fileLen, -1); // a failed copy shows as a missing file

    auto fileCopy = TDataResource::CreateCopy(answer, *imported);
    EXPECT_NE(fileCopy->fileName, imported->fileName);
    EXPECT_TRUE(fileCopy->fileName.endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(QFileInfo::exists(fileCopy->GetFilePath()));
    EXPECT_TRUE(fileCopy->GetFilePath().startsWith(LessonDir() + QStringLiteral("/2/")));
    EXPECT_EQ(fileCopy->fileLen, imported->fileLen);

    auto textCopy = TDataResource::CreateCopy(question, *answer->answerData);
    EXPECT_EQ(textCopy->fileName, QString());
    EXPECT_EQ(textCopy->data, QStringLiteral("reply"));

    // Taken before the reset, since the object that knows the path is gone afterwards.
    const QString path = fileCopy->GetFilePath();
    fileCopy.reset();
    EXPECT_TRUE(QFileInfo::exists(path)); // freeing keeps the file
}

TEST_F(ResourceTest, FromPbAssignAndSetData) {
    omx3::DataResourcePb pb;
    pb.set_id(44);
    pb.set_storagetype(omx3::LOCAL_FILE);
    pb.set_mimetype(omx3::MT_AUDIO);
    pb.set_data(".mp3");
    pb.set_filelen(0x100000005LL);
    pb.set_timelength(30);
    // A file message without a stored name is Pending; a name alone makes it Complete, even though
    // no rec_1.mp3 is written here. A text needs no file and is Complete at once.
    auto waiting = TDataResource::CreateFromPb(answer, pb, QString());
    EXPECT_EQ(waiting->transferState, TTransferState::Pending);
    EXPECT_EQ(waiting->fileLen, 5); // the low 32 bits
    EXPECT_EQ(waiting->ReadText(), QString());
    auto stored = TDataResource::CreateFromPb(answer, pb, QStringLiteral("rec_1.mp3"));
    EXPECT_EQ(stored->transferState, TTransferState::Complete);
    pb.set_storagetype(omx3::SHORT_TEXT);
    EXPECT_EQ(TDataResource::CreateFromPb(answer, pb, QString())->transferState, TTransferState::Complete);

    // SetData changes kind and content but not the transfer state, so a caller that replaces a
    // pending file by a text still finds Pending.
    waiting->SetData(omx3::MT_TEXT, QStringLiteral("t"), QString());
    EXPECT_EQ(waiting->transferState, TTransferState::Pending); // kept for a text
    EXPECT_EQ(waiting->storageType, omx3::SHORT_TEXT);
    // AssignPb has no file name to take over and clears the old one, but sets Complete itself,
    // which SetData does not.
    stored->AssignPb(pb);
    EXPECT_EQ(stored->fileName, QString());
    EXPECT_EQ(stored->transferState, TTransferState::Complete);
    EXPECT_EQ(stored->timeLength, 30);
}

TEST_F(ResourceTest, FillPbFullAndCompact) {
    const QString actDir = answer->answerData->GetDir();
    struct Case {
        const char* fileName;
        qint64 id;
        bool compact;
        const char* data; // expected data
        bool listed;
    };
    // Compact mode sends the name without its "_number" suffix: "photo_2.jpg" becomes "photo.jpg",
    // and "_2.jpg" becomes ".jpg". Full mode sends the extension, or the whole name where there is
    // none; a closing dot as in "dot." does not count as one. With a nonzero id, compact mode
    // sends id and storage type alone and lists no file.
    const Case cases[] = {
        {"photo_2.jpg", 0, true, "photo.jpg", true}, {"_2.jpg", 0, true, ".jpg", true},
        {"plain.jpg", 0, true, "plain.jpg", true},   {"photo_2.jpg", 0, false, ".jpg", true},
        {"noext", 0, false, "noext", true},          {"dot.", 0, false, "dot.", true},
        {"photo_2.jpg", 9, true, nullptr, false}, // a device's file goes as a reference only
        {"photo_2.jpg", 9, false, ".jpg", true},
    };
    for (const auto& c : cases) {
        WriteFile(actDir + u'/' + QString::fromLatin1(c.fileName), "0123456789");
        TDataResource r(answer, c.id, omx3::MT_IMAGE, QString(), QString::fromLatin1(c.fileName));
        r.imgWidth = 10;
        omx3::DataResourcePb pb;
        QStringList files;
        r.FillPb(pb, &files, c.compact);
        EXPECT_EQ(pb.id(), c.id);
        EXPECT_EQ(pb.storagetype(), omx3::LOCAL_FILE);
        if (c.data) {
            EXPECT_EQ(pb.data(), c.data) << c.fileName;
            EXPECT_EQ(pb.filelen(), 10);
            EXPECT_EQ(pb.imgwidth(), 10);
        } else {
            EXPECT_FALSE(pb.has_data() || pb.has_filelen() || pb.has_imgwidth()) << c.fileName;
        }
        EXPECT_EQ(files.size(), c.listed ? 1 : 0) << c.fileName;
        r.FillPb(pb, nullptr, c.compact); // no list: nothing to append to
    }
    // The length 3 keeps the NUL inside the string. Unlike a file, a text with an id still sends
    // its data in compact mode.
    TDataResource text(answer, 9, omx3::MT_TEXT, QString::fromUtf16(u"a\u0000b", 3), QString());
    omx3::DataResourcePb pb;
    QStringList files;
    text.FillPb(pb, &files, true);
    EXPECT_EQ(pb.data(), "a"); // cut at the NUL
    EXPECT_TRUE(files.isEmpty());
}

TEST_F(ResourceTest, ReadTextOfFiles) {
    const QString dirPath = material->dataResource->GetDir();
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // The length 5 keeps the bytes after the embedded NUL, which ReadText must drop. A byte order
    // mark is not stripped: it comes back as U+FEFF before "hi".
    const Case cases[] = {
        {QByteArray("hello"), QStringLiteral("hello")},
        {QByteArray("ab\0cd", 5), QStringLiteral("ab")},
        {QByteArray("\xEF\xBB\xBFhi"), QString::fromUtf16(u"\uFEFFhi")},
        {QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD"), QString::fromUtf16(u"你好")},
        {QByteArray(), QString()},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("t%1.txt").arg(n++);
        WriteFile(dirPath + u'/' + name, c.bytes);
        TDataResource r(material, 0, omx3::MT_TEXT, QString(), name);
        EXPECT_EQ(r.ReadText(), c.text) << name.toStdString();
    }
    // An absent file throws, so it cannot be mistaken for the empty file above.
    TDataResource gone(material, 0, omx3::MT_TEXT, QString(), QStringLiteral("gone.txt"));
    EXPECT_THROW(gone.ReadText(), TModelException);
}

TEST_F(ResourceTest, LessonWithoutCourseAndEvaluationUsePrivateTemp) {
    // Points temporary files at the fixture's folder before any temp path is asked for, so the
    // folders made below do not land in the system's one.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    TLesson loose(nullptr, 3);
    const QString temp = PrivateTempPath();
    EXPECT_EQ(loose.GetWorkDir(), temp + QStringLiteral("3"));
    EXPECT_TRUE(QFileInfo(temp + QStringLiteral("3")).isDir());
    EXPECT_EQ(QFileInfo(temp).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    TEval eval;
    eval.planId = 123;
    // An evaluation's folder already ends in a slash, a lesson's does not. GetFilePath copes with
    // both and does not double it, as the last check shows.
    EXPECT_EQ(eval.GetWorkDir(), temp + QStringLiteral("123/"));
    auto content = std::make_unique<TReplyQuestionContent>(&eval, 1, QStringLiteral("q"), 0, omx3::MT_TEXT,
                                                           QStringLiteral("s"), QString(), 1, 1);
    TAnswer* a = content->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("x"), QString());
    EXPECT_EQ(a->answerData->GetFilePath(), temp + QStringLiteral("123/"));
    qunsetenv("TMPDIR");
}
