/*
 * Saves lessons through SaveBook and reads Lesson.xlsx back with XlBook, checking cells, sheet
 * counts and the files left in the lesson folder. LessonFixture supplies the lesson and its
 * temporary course folder, and its Push methods add the activities that become sheets. The tests
 * cover an empty lesson, a failed save, text kept in a file, the naming of backups and saves that
 * overlap on several threads. Model changes made on worker threads need a TModelLock, whereas
 * SaveBook is called without holding one.
 */
#include "LessonFixture.h"

#include "TContent.h"
#include "TDataResource.h"
#include "TLessonWorkbook.h"
#include "TOptionQuestionContent.h"

#include "XlBook.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(LessonWorkbook, LessonWithoutActivitiesStillWritesAWorkbook) {
    LessonFixture f;
    ASSERT_TRUE(f.lesson->SaveBook());
    XlBook book;
    ASSERT_TRUE(book.load(f.lesson->GetWorkDir() + QStringLiteral("/Lesson.xlsx")))
        << book.errorMessage().toStdString();
    ASSERT_EQ(book.sheetCount(), 1);
    // A last row of 0 means that the sheet has no content: the workbook gets one blank sheet
    // although the lesson has no activity to fill it.
    EXPECT_EQ(book.getSheet(0)->lastRow(), 0);
}

TEST(LessonWorkbook, FailedSaveIsReportedAndRetried) {
    LessonFixture f;
    f.PushMaterialText(QStringLiteral("看书"));
    // The lesson folder's name is taken by a file: no folder, no workbook.
    QFile blocker(f.dir.path() + QStringLiteral("/3"));
    // Opening succeeds only while no folder of that name exists, so nothing before this line may
    // have created the lesson folder.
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

TEST(LessonWorkbook, TextContentIsWrittenWhereverItsTextIsKept) {
    LessonFixture f;
    TAct* act = f.Push(24000, 0, 1, QString(), QStringLiteral("note.txt"), 0, 0, false, QString(), 0);
    auto* material = dynamic_cast<TDataContent*>(act->content.get());
    ASSERT_TRUE(material);
    // The file is written after the activity was pushed, so the text cannot have been taken over
    // at the push and has to be read later, by the save at the latest.
    QFile note(material->dataResource->GetFilePath());
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write(QStringLiteral("文件里的字").toUtf8());
    note.close();
    ASSERT_TRUE(f.lesson->SaveBook());
    XlBook book;
    ASSERT_TRUE(book.load(f.lesson->GetWorkDir() + QStringLiteral("/Lesson.xlsx")));
    EXPECT_EQ(book.getSheet(0)->readStr(3, 1), QStringLiteral("文件里的字")) << "a text kept in a file";
    EXPECT_EQ(book.getSheet(0)->readStr(4, 1), QStringLiteral("note.txt"));
}

TEST(LessonWorkbook, EarlierWorkbooksAreKeptUnderDatedNames) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Lesson.xlsx");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QDateTime stamp(QDate(2026, 3, 4), QTime(8, 9, 10));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The backup name is built from the file's modification time, not from the current time, so a
    // fixed stamp makes it predictable: 4 March 2026, 08:09:10 becomes 20260304-080910. The file
    // has to be open for its time to be set.
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const QString first = TLessonWorkbook::BackupPath(path);
    EXPECT_EQ(first, dir.path() + QStringLiteral("/Lesson-20260304-080910.xlsx"));
    // The copy occupies the first name while the original keeps its stamp, so the next call
    // arrives at the same name, finds it taken and appends -2.
    ASSERT_TRUE(QFile::copy(path, first));
    EXPECT_EQ(TLessonWorkbook::BackupPath(path),
              dir.path() + QStringLiteral("/Lesson-20260304-080910-2.xlsx"));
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
    // The first save moves the earlier file aside and writes a new one, and the second overwrites
    // that. Setting the file aside on both saves would leave three files.
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("Lesson.xlsx")));
}

// Answers stored on connection threads save the workbook while the UI thread ends and
// pushes activities; every save sees a whole lesson and the file is never torn.
TEST(LessonWorkbook, SavesFromSeveralThreads) {
    LessonFixture f;
    std::vector<TStudent*> students;
    for (int i = 0; i < 8; ++i)
        students.push_back(
            f.AddStudent(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("生")));
    TAct* choice = f.PushChoice(4, false, QStringLiteral("0100"), 5);
    auto* option = dynamic_cast<TOptionQuestionContent*>(choice->content.get());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                {
                    // The lock covers the answer and its scoring together, so a save on another
                    // thread cannot see one without the other. It is released before SaveBook,
                    // which lets the saves overlap.
                    TModelLock lock;
                    // Each thread alternates between two students of its own: thread 0 uses 0 and
                    // 1, thread 3 uses 6 and 7. Together the four threads reach all eight, and the
                    // later rounds repeat answers already given.
                    option->PutChoice(students[static_cast<std::size_t>(t * 2 + i % 2)],
                                      QStringLiteral("0100"));
                    choice->ScoreAnswers();
                }
                if (!f.lesson->SaveBook()) ++failures;
            }
        });
    }
    for (int i = 0; i < 5; ++i) {
        f.PushMaterialText(QStringLiteral("资料%1").arg(i));
        if (!f.lesson->SaveBook()) ++failures;
    }
    // The workers use the fixture, the students and the counter by reference, so they must end
    // before the results are read and these locals are destroyed.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);

    const QString work = f.lesson->GetWorkDir();
    XlBook book;
    ASSERT_TRUE(book.load(work + QStringLiteral("/Lesson.xlsx"))) << book.errorMessage().toStdString();
    // One choice question and five material texts give six sheets.
    ASSERT_EQ(book.sheetCount(), 6);
    XlSheet* sheet = book.getSheet(0);
    // Repeated answers must not be counted again: twenty were stored, but they come from eight
    // students.
    EXPECT_EQ(sheet->readNum(12, 10), 8) << "every student's answer counted as right";
    // The exact list, hidden files included, also rules out a backup: no workbook existed before
    // the first save, so there was nothing to set aside.
    const QStringList rest = QDir(work).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(rest, QStringList{QStringLiteral("Lesson.xlsx")}) << "no temporary file left behind";
}
