#include "LessonFixture.h"

#include "TLessonWorkbook.h"

#include "XlBook.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(LessonWorkbook, LessonWithoutActivitiesStillWritesAWorkbook) {
    LessonFixture f;
    ASSERT_TRUE(f.lesson->SaveBook());
    XlBook book;
    ASSERT_TRUE(book.load(f.lesson->GetWorkDir() + QStringLiteral("/Lesson.xlsx"))) << book.errorMessage().toStdString();
    ASSERT_EQ(book.sheetCount(), 1);
    EXPECT_EQ(book.getSheet(0)->lastRow(), 0);
}

TEST(LessonWorkbook, FailedSaveIsReportedAndRetried) {
    LessonFixture f;
    f.PushMaterialText(QStringLiteral("看书"));
    // The lesson folder's name is taken by a file: no folder, no workbook.
    QFile blocker(f.dir.path() + QStringLiteral("/3"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(f.lesson->SaveBook());

    ASSERT_TRUE(blocker.remove());
    EXPECT_TRUE(f.lesson->SaveBook()) << "the next save tries again";
    XlBook book;
    ASSERT_TRUE(book.load(f.lesson->GetWorkDir() + QStringLiteral("/Lesson.xlsx")));
    EXPECT_EQ(book.getSheet(0)->readStr(2, 1), QStringLiteral("资料"));
    EXPECT_EQ(book.getSheet(0)->readStr(3, 1), QStringLiteral("看书"));
}

TEST(LessonWorkbook, EarlierWorkbooksAreKeptUnderDatedNames) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Lesson.xlsx");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QDateTime stamp(QDate(2026, 3, 4), QTime(8, 9, 10));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const QString first = TLessonWorkbook::BackupPath(path);
    EXPECT_EQ(first, dir.path() + QStringLiteral("/Lesson-20260304-080910.xlsx"));
    ASSERT_TRUE(QFile::copy(path, first));
    EXPECT_EQ(TLessonWorkbook::BackupPath(path), dir.path() + QStringLiteral("/Lesson-20260304-080910-2.xlsx"));
}

TEST(LessonWorkbook, OnlyTheFirstSaveOfARunSetsTheFileAside) {
    LessonFixture f;
    const QString work = f.lesson->GetWorkDir();
    QFile old(work + QStringLiteral("/Lesson.xlsx"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier");
    old.close();
    f.PushMaterialText(QStringLiteral("看书"));
    ASSERT_TRUE(f.lesson->SaveBook());
    ASSERT_TRUE(f.lesson->SaveBook());
    const QStringList files = QDir(work).entryList({QStringLiteral("Lesson*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Lesson.xlsx")));
}
