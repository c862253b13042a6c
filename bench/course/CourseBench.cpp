// A long course: 50 students, 40 past lesson sheets. Opening it and the statistics save of a
// lesson with 20 answered activities, each reported with its ratio to the bare book load or
// save of the same workbook (the part no course logic can avoid). Run: build/bench/bench_course
#include "ModelLock.h"
#include "TAct.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TStudent.h"
#include "TSubject.h"

#include "XlBook.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kStudents = 50;
constexpr int kPastLessons = 40;
constexpr int kActs = 20;
constexpr int kReferenceRuns = 5;

// Builds the file that both benchmarks open: a course sheet with the class, the subject and a row
// per student from row 7, then a sheet per past lesson with its student rows from row 9. Returns
// false when the save fails.
bool WriteCourse(const QString& path) {
    XlBook book;
    XlSheet* course = book.addSheet(QStringLiteral("课程"));
    course->writeStr(0, 1, QStringLiteral("三年二班"));
    course->writeStr(1, 1, QStringLiteral("数学"));
    for (int i = 0; i < kStudents; ++i) {
        // The student number is a number here but text in the lesson sheets below. Both are built
        // from 20260000 + i, so the rows of one student match across sheets.
        course->writeNum(7 + i, 0, 20260000 + i);
        course->writeStr(7 + i, 1, QStringLiteral("学生%1").arg(i));
        course->writeNum(7 + i, 2, i % 6 + 1);
        course->writeNum(7 + i, 3, kPastLessons);
        course->writeNum(7 + i, 4, i * 3);
        course->writeNum(7 + i, 5, i);
    }
    for (int s = 1; s <= kPastLessons; ++s) {
        XlSheet* sheet = book.addSheet(QStringLiteral("课时%1").arg(s));
        sheet->writeStr(1, 1, QStringLiteral("2026-12-17 08:00:00"));
        // The four numbers are first and last row, then first and last column, so the link covers
        // the single cell in row 6, column 1.
        sheet->addHyperlink(QStringLiteral(".\\%1\\Lesson.xlsx").arg(s), 6, 6, 1, 1);
        for (int i = 0; i < kStudents; ++i) {
            sheet->writeStr(9 + i, 0, QString::number(20260000 + i));
            sheet->writeStr(9 + i, 1, QStringLiteral("学生%1").arg(i));
            sheet->writeStr(9 + i, 2, QStringLiteral("08:01:00"));
            sheet->writeNum(9 + i, 3, 12);
            sheet->writeStr(9 + i, 6, QString::number(i % 5));
        }
    }
    return book.save(path);
}

// Mean milliseconds of a bare operation, to report the course's figures against.
template <typename F> double ReferenceMs(F&& operation) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kReferenceRuns; ++i)
        operation();
    // Nanoseconds to milliseconds, then the mean: 600,000,000 ns over 5 runs is 600 ms in all and
    // 120 ms each.
    return double(timer.nsecsElapsed()) / 1e6 / kReferenceRuns;
}

// Keeps its own sum of load times beside the benchmark's clock, because the ratio has to be worked
// out in here. The course is destroyed at the end of each pass, after the sum is taken, so that
// cost is in the benchmark's time but not in the ratio.
void BM_OpenCourse(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    if (!WriteCourse(path)) state.SkipWithError("cannot prepare the workbook");
    QElapsedTimer timer;
    qint64 ns = 0;
    for (auto _ : state) {
        timer.start();
        auto course = TSubject::LoadFromFile(path);
        ns += timer.nsecsElapsed();
        benchmark::DoNotOptimize(course.get());
    }
    const double bookMs = ReferenceMs([&] {
        XlBook book;
        benchmark::DoNotOptimize(book.load(path));
    });
    state.counters["book_load_ms"] = bookMs;
    // Mean load time over the bare one: 1,500,000,000 ns in 10 iterations is 150 ms each, and
    // against a book load of 120 ms the ratio is 1.25.
    state.counters["ratio_to_book_load"] = double(ns) / 1e6 / double(state.iterations()) / bookMs;
}
BENCHMARK(BM_OpenCourse)->Unit(benchmark::kMillisecond);

void BM_SaveStatistics(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    if (!WriteCourse(path)) state.SkipWithError("cannot prepare the workbook");
    auto course = TSubject::LoadFromFile(path);
    TLesson* lesson = course->CreateLesson();
    {
        // The lesson is filled under the model lock. The braces release it before the timed saves
        // begin.
        TModelLock lock;
        for (int a = 0; a < kActs; ++a) {
            auto act = std::make_unique<TAct>(lesson, 0, 0,
                                              TActSpec{.contentType = 24001,
                                                       .name = QStringLiteral("题"),
                                                       .mimeType = 1,
                                                       .text = QStringLiteral("题"),
                                                       .score = 5,
                                                       .optionCount = 4,
                                                       .correctFlags = QStringLiteral("0100"),
                                                       .contentId = 100 + a});
            // The act is moved into the lesson, so from here on it is reached through the returned
            // pointer.
            TAct* added = lesson->AddAct(std::move(act), 0, nullptr, 0, 0);
            // The cast is unchecked: it needs contentType 24001 to give the act a
            // TOptionQuestionContent. Change the type above and this line has to follow.
            auto* question = static_cast<TOptionQuestionContent*>(added->content.get());
            for (const auto& [number, student] : *Students) {
                student->SignIn();
                // The right answer is 0100, the second of four options. Odd activities have all
                // students choose it and even ones have them choose the third, so 10 of the 20
                // activities are answered right.
                question->PutChoice(student, a % 2 ? QStringLiteral("0100") : QStringLiteral("0010"));
            }
            // Scoring comes after the loop, when the choices of all students are in.
            added->ScoreAnswers();
        }
    }
    QElapsedTimer timer;
    qint64 ns = 0;
    for (auto _ : state) {
        timer.start();
        // Nothing changes the lesson between iterations, so each one saves the same 20 activities
        // again.
        if (!course->SaveStatistics(false)) state.SkipWithError("save failed");
        ns += timer.nsecsElapsed();
    }
    // Measured after the loop and on the course's own book, so the bare save writes the workbook
    // as the last statistics save left it. Measured earlier, it would write a book without this
    // lesson's results and the ratio would compare different contents.
    const double bookMs = ReferenceMs([&] { benchmark::DoNotOptimize(course->Book->save(path)); });
    state.counters["book_save_ms"] = bookMs;
    state.counters["ratio_to_book_save"] = double(ns) / 1e6 / double(state.iterations()) / bookMs;
}
BENCHMARK(BM_SaveStatistics)->Unit(benchmark::kMillisecond);

} // namespace
