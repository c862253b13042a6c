// Writes the course workbooks that check_course.py reads back with openpyxl:
//   <root>/new/Subject.xlsx     a new course, reopened here
//   <root>/lesson/Subject.xlsx  (made by the script) lesson 3 with sign-ins, leaves, two late
//                               sign-ups, a choice question, the second sign-in open and
//                               closed, and three statistics saves
//   course_workbook_writer <root>
#include "ModelLock.h"
#include "TAct.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeacher.h"

#include "Global.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

bool Fail(const char* what) {
    std::fprintf(stderr, "course writer: %s\n", what);
    return false;
}

bool NewCourse(const QString& root) {
    const QString path = root + QStringLiteral("/new/Subject.xlsx");
    QDir().mkpath(root + QStringLiteral("/new"));
    {
        TSubject fresh(path, QStringLiteral("三年二班"), QStringLiteral("数学"), QStringLiteral("李老师"),
                       QString(), QString());
    }
    auto reopened = TSubject::LoadFromFile(path);
    if (reopened->Clazz != QStringLiteral("三年二班") || reopened->SubjectName != QStringLiteral("数学"))
        return Fail("reopened texts");
    TModelLock lock;
    if (CurrentTeacher->name != QStringLiteral("李老师") || CurrentTeacher->HasAccount())
        return Fail("teacher");
    if (!Students->empty() || !LessonMap->empty()) return Fail("reopened holders");
    if (reopened->CreateLesson()->num != 1) return Fail("first lesson");
    return true;
}

bool Lesson(const QString& root) {
    auto course = TSubject::LoadFromFile(root + QStringLiteral("/lesson/Subject.xlsx"));
    course->CreateLesson();
    course->CreateLesson();
    TLesson* lesson = course->CreateLesson();
    if (lesson->num != 3) return Fail("lesson number");

    TModelLock lock;
    TStudent* ten = Students->at(QStringLiteral("10"));
    TStudent* nine = Students->at(QStringLiteral("9"));
    ten->SignIn();
    ten->lastActSeq = 0;
    nine->signinState = SS_PERSONAL_LEAVE;

    // A choice question worth 5, answered right by student 10.
    auto act = std::make_unique<TAct>(lesson, 0, 0,
                                      TActSpec{.contentType = 24001,
                                               .name = QStringLiteral("选哪个"),
                                               .mimeType = 1,
                                               .text = QStringLiteral("选哪个"),
                                               .score = 5,
                                               .optionCount = 4,
                                               .correctFlags = QStringLiteral("0100"),
                                               .contentId = 100});
    TAct* choice = lesson->AddAct(std::move(act), 0, nullptr, 0, 0);
    ten->lastActSeq = choice->seq;
    static_cast<TOptionQuestionContent*>(choice->content.get())->PutChoice(ten, QStringLiteral("0100"));
    choice->ScoreAnswers();
    ten->lessonScore = 5;
    ten->evaluateCount = 2;
    if (!course->SaveStatistics(false)) return Fail("save 1");

    // Late sign-ups during the lesson: one signs in, one sorts first and moves every row down.
    TStudent* late = course->AddStudent(QStringLiteral("500"), QStringLiteral("新生"));
    late->SignIn();
    late->lastActSeq = 0;
    course->AddStudent(QStringLiteral("0001"), QStringLiteral("新一"));

    lesson->StartSecondSignIn();
    ten->secondSigninTime = Now();
    if (!course->SaveStatistics(false)) return Fail("save 2");

    // Ten minutes later the window has closed; what it left stays.
    lesson->secondSignTime -= 600.0 / 86400.0;
    if (lesson->IsSecondSignInOpen()) return Fail("second sign-in still open");
    if (!course->SaveStatistics(true)) return Fail("save 3");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return Fail("usage: course_workbook_writer <root>") ? 0 : 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    return NewCourse(root) && Lesson(root) ? 0 : 1;
}
