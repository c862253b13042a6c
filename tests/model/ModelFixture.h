// A running lesson of a course in a temporary folder, with a small roster.
#pragma once

#include "ModelLock.h"
#include "TAct.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here makes GoogleTest skip the test body, so no test runs without a
        // folder.
        ASSERT_TRUE(dir.isValid());
        // The closing slash is needed because LessonDir appends the lesson number straight to this
        // path.
        subject.Folder = dir.path() + QStringLiteral("/course/");
        lesson = std::make_unique<TLesson>(&subject, 3);
        CurrentLesson = lesson.get();
        // The numbers are in neither numeric nor text order, so a test can tell sorted output from
        // roster order: S(0) is 2, S(1) is 10, S(2) is 7 and S(3) is 1.
        for (const char* no : {"2", "10", "7", "1"})
            students.push_back(std::make_unique<TStudent>(QString::fromLatin1(no),
                                                          QStringLiteral("Name ") + QString::fromLatin1(no),
                                                          QString(), 0, QString()));
    }
    void TearDown() override {
        // Cleared first, so the global never points at a destroyed lesson; the lesson then goes
        // while the students its teams point to still exist.
        CurrentLesson = nullptr;
        lesson.reset();
    }

    TStudent* S(int i) { return students[static_cast<std::size_t>(i)].get(); }

    // Appends an activity the way the lesson controller does: next number, no sorting.
    TAct* AddAct(qint32 contentType, qint32 groupMode = 0, const QString& corrects = QStringLiteral("0101"),
                 qint32 score = 5, qint32 limitPrior = 0, qint32 limitTime = 0,
                 const QString& fileName = {}) {
        // Raised before use: at index 0 the activity gets number 1 and content id 100, at index 1
        // number 2 and content id 101.
        ++lesson->lastActIdx;
        lesson->acts.push_back(std::make_unique<TAct>(lesson.get(), 0, lesson->lastActIdx + 1,
                                                      TActSpec{.contentType = contentType,
                                                               .groupMode = groupMode,
                                                               .name = QStringLiteral("Question"),
                                                               .mimeType = 1,
                                                               .text = QStringLiteral("stem"),
                                                               .file = fileName,
                                                               .limitPrior = limitPrior,
                                                               .limitTime = limitTime,
                                                               .score = score,
                                                               .optionCount = 4,
                                                               .multiple = true,
                                                               .correctFlags = corrects,
                                                               .replyType = 2,
                                                               .contentId = 100 + lesson->lastActIdx,
                                                               .resourceId = 500}));
        // Stays valid as more activities are added, since the vector moves only the owning
        // pointers.
        return lesson->acts.back().get();
    }

    // Groups numbered as given, members assigned from the students' groupId.
    void MakeGroups(std::initializer_list<qint32> ids) {
        // Drops any earlier groups, so pointers to them end here.
        lesson->teams = std::make_unique<std::map<qint32, std::unique_ptr<TTeam>>>();
        for (qint32 id : ids)
            (*lesson->teams)[id] = std::make_unique<TTeam>(id);
        for (auto& s : students) {
            // A student whose groupId is not among the ids joins no group; later changes of
            // groupId move nobody.
            auto it = lesson->teams->find(s->groupId);
            if (it != lesson->teams->end()) it->second->members.push_back(s.get());
        }
    }

    QString LessonDir() const { return subject.Folder + QStringLiteral("3"); }

    // Creates missing parent folders and overwrites an existing file. The assertion ends only this
    // helper, so the calling test runs on after a failed open. The file is closed, and so flushed,
    // on return.
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    // Declared before the lesson, which was given its address, so it is destroyed after it.
    TSubject subject;
    std::unique_ptr<TLesson> lesson;
    std::vector<std::unique_ptr<TStudent>> students;
};
