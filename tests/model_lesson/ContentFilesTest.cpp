// A pushed file taken into the lesson folder: the copy's name and bytes, a picture's thumbnail
// beside it, and the failures that leave nothing behind.
#include "ContentFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives an empty array when the file does not open, so an empty result does not tell a missing
// file from an empty one.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ContentFiles, ACopyTakesANewNameAndAPictureItsThumbnail) {
    // The program folder, where a picture's render also leaves "tmp_small.jpg".
    int argc = 1;
    // QCoreApplication keeps using argc and argv, so they are locals declared before it and
    // outlive it.
    char arg0[] = "model_lesson_tests";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir sources, lesson;
    ASSERT_TRUE(sources.isValid() && lesson.isValid());
    const QString photo = sources.filePath(QStringLiteral("Photo.JPG"));
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(photo, "JPG"));
    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. The file
    // closes when the lambda returns, so the bytes are on disk before anything copies them.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(sources.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    };
    const QString notes = write("Notes.TXT", "第一段\n");
    const QString bare = write("README", "plain");
    const QString broken = write("broken.png", "not a picture");

    // The ext and thumbnail fields are read only for rows that succeed; a failing row leaves the
    // loop before them.
    struct TCase {
        const char* what;
        QString source;
        QString folder;
        TCopyFailure failure;
        QString ext; // of the copy
        bool thumbnail;
    };
    // Only the path is made, never the file, so the copy has nothing to read.
    const QString missing = sources.filePath(QStringLiteral("gone.pdf"));
    const TCase cases[] = {
        {"a picture, its extension lower-cased", photo, lesson.path(), TCopyFailure::None,
         QStringLiteral(".jpg"), true},
        {"a text", notes, lesson.path(), TCopyFailure::None, QStringLiteral(".txt"), false},
        {"no extension", bare, lesson.path(), TCopyFailure::None, {}, false},
        {"a picture that does not read", broken, lesson.path(), TCopyFailure::Picture, {}, false},
        {"a missing source", missing, lesson.path(), TCopyFailure::Copy, {}, false},
        {"a missing folder", notes, lesson.filePath(QStringLiteral("none")), TCopyFailure::Copy, {}, false},
    };
    // A copy's stem is a GUID in upper-case hex without braces, in groups of 8, 4, 4, 4 and 12
    // digits. The anchors reject anything before or after it.
    static const QRegularExpression guid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Listed anew for each row because successful rows fill the folder: by the time of the
        // broken picture it holds four files, namely three copies and one thumbnail.
        const QStringList before = QDir(lesson.path()).entryList(QDir::Files);
        const TContentFileCopy copy = CopyContentFile(c.folder, c.source);
        EXPECT_EQ(copy.failure, c.failure);
        if (c.failure != TCopyFailure::None) {
            EXPECT_TRUE(copy.fileName.isEmpty());
            EXPECT_EQ(QDir(lesson.path()).entryList(QDir::Files), before) << "nothing left behind";
            continue;
        }
        const QFileInfo copied(QDir(c.folder).filePath(copy.fileName));
        // Cuts the expected extension off the end: four characters for ".jpg", none for README,
        // whose whole name must then be the GUID.
        const QString stem = copy.fileName.left(copy.fileName.size() - c.ext.size());
        EXPECT_TRUE(guid.match(stem).hasMatch()) << copy.fileName.toStdString();
        EXPECT_EQ(copy.fileName.mid(stem.size()), c.ext);
        EXPECT_EQ(ReadAll(copied.filePath()), ReadAll(c.source)) << "copied byte for byte";
        // The thumbnail shares the stem of the copy, not the source's name, so the two can be
        // matched later. For a text the same path must not exist.
        const QString thumbnail = QDir(c.folder).filePath(stem + QStringLiteral("_small.jpg"));
        EXPECT_EQ(QFileInfo::exists(thumbnail), c.thumbnail);
        if (c.thumbnail) {
            // The size is fixed and does not follow the picture's shape: 640 by 480 scaled to a
            // height of 216 would be only 288 wide.
            EXPECT_EQ(QImageReader(thumbnail).size(), QSize(384, 216));
        }
    }
}

} // namespace
