// A lesson in a private folder with a small roster, and helpers that push activities the way
// the lesson controller does.
#pragma once

#include "ModelLock.h"
#include "TAct.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeam.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

// Points the globals CurrentLesson and Students at its own objects and empties them again on
// destruction, so only one fixture may be alive at a time.
class LessonFixture {
public:
    LessonFixture() : subject(std::make_unique<TSubject>()) {
        // The folder ends in a slash, and the lesson's work folder is its number below it: lesson
        // 3 works in "<dir>/3".
        subject->Folder = dir.path() + u'/';
        lesson = std::make_unique<TLesson>(subject.get(), 3);
        CurrentLesson = lesson.get();
        Students = std::make_unique<TStudentMap>();
    }
    // CurrentLesson is emptied before the lesson is freed so that it never points at a dead
    // object. The lesson goes while the students still exist, and the screens a test registered
    // are dropped so the next test does not find them.
    ~LessonFixture() {
        TModelLock lock;
        CurrentLesson = nullptr;
        lesson.reset();
        Students.reset();
        TeamScreens.clear();
    }

    // The roster owns the student and the global map only points at it. The returned pointer stays
    // good as the roster grows, because the vector moves its unique_ptrs and not the students. A
    // repeated account makes the map point at the newer student.
    TStudent* AddStudent(const QString& account, const QString& name, qint32 groupId = 0) {
        roster.push_back(std::make_unique<TStudent>(account, name, QString(), 0, QString()));
        roster.back()->groupId = groupId;
        (*Students)[account] = roster.back().get();
        return roster.back().get();
    }

    // Mime type 1 goes with a text and 2 with a file name, as in the next helper.
    TAct* PushMaterialText(const QString& text, qint32 groupMode = 0) {
        return Push(24000, groupMode, 1, text, QString(), 0, 0, false, QString(), 0);
    }
    TAct* PushMaterialFile(const QString& fileName) {
        return Push(24000, 0, 2, QString(), fileName, 0, 0, false, QString(), 0);
    }
    // The corrects string has one flag per option: "0101" with four options marks the second and
    // fourth as right.
    TAct* PushChoice(qint32 optionNum, bool isMult, const QString& corrects, qint32 score,
                     qint32 groupMode = 0) {
        return Push(24001, groupMode, 1, QStringLiteral("选哪个"), QString(), score, optionNum, isMult,
                    corrects, 0);
    }
    TAct* PushReply(qint32 replyType, qint32 score, qint32 groupMode = 0) {
        return Push(24002, groupMode, 1, QStringLiteral("说说看"), QString(), score, 0, false, QString(),
                    replyType);
    }

    // The other push helpers all end here. The lock is held from building the activity until the
    // lesson has it.
    TAct* Push(qint32 contentType, qint32 groupMode, qint32 mimeType, const QString& text,
               const QString& fileName, qint32 score, qint32 optionNum, bool isMult, const QString& corrects,
               qint32 replyType) {
        TModelLock lock;
        auto act = std::make_unique<TAct>(lesson.get(), 0, 0,
                                          TActSpec{.contentType = contentType,
                                                   .groupMode = groupMode,
                                                   .name = QStringLiteral("内容"),
                                                   .mimeType = mimeType,
                                                   .text = text,
                                                   .file = fileName,
                                                   .score = score,
                                                   .optionCount = optionNum,
                                                   .multiple = isMult,
                                                   .correctFlags = corrects,
                                                   .replyType = replyType,
                                                   .contentId = 100 + lesson->lastActIdx});
        // The lesson takes ownership. The pointer handed back stays valid when the list is
        // reordered, since the list holds smart pointers.
        return lesson->AddAct(std::move(act), groupMode, nullptr, 0, 0);
    }

    // Members are destroyed in reverse order, so the folder is removed last and the subject
    // outlives the lesson that points at it.
    QTemporaryDir dir;
    std::unique_ptr<TSubject> subject;
    std::unique_ptr<TLesson> lesson;
    std::vector<std::unique_ptr<TStudent>> roster;
};
