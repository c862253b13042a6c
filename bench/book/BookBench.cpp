// Save and load of a workbook the size of a long course: 50 lesson sheets of 300 student rows
// with texts, numbers and a link per sheet. Run: build/bench/bench_book
#include "XlBook.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSheets = 50;
constexpr int kRows = 300;

void Fill(XlBook& book) {
    for (int s = 1; s <= kSheets; ++s) {
        XlSheet* sheet = book.addSheet(QStringLiteral("课时%1").arg(s));
        sheet->writeStr(1, 0, QStringLiteral("开始时间"));
        sheet->writeStr(1, 1, QStringLiteral("2026-12-17 08:00:00"));
        sheet->writeStr(6, 1, QStringLiteral("点击打开"));
        sheet->addHyperlink(QStringLiteral(".\\%1\\Lesson.xlsx").arg(s), 6, 6, 1, 1);
        for (int r = 0; r < kRows; ++r) {
            const int row = 9 + r;
            sheet->writeStr(row, 0, QString::number(20260000 + r));
            sheet->writeStr(row, 1, QStringLiteral("学生%1").arg(r));
            sheet->writeStr(row, 2, QStringLiteral("08:0%1:00").arg(r % 10));
            sheet->writeNum(row, 3, s);
            sheet->writeNum(row, 4, r % 17);
            sheet->writeStr(row, 6, QString::number(r % 5));
        }
    }
}

void BM_SaveCourseBook(benchmark::State& state) {
    QTemporaryDir dir;
    XlBook book;
    Fill(book);
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    for (auto _ : state) {
        if (!book.save(path))
            state.SkipWithError(book.errorMessage().toUtf8().constData());
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_SaveCourseBook)->Unit(benchmark::kMillisecond);

void BM_LoadCourseBook(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    {
        XlBook book;
        Fill(book);
        if (!book.save(path))
            state.SkipWithError("cannot prepare the workbook");
    }
    for (auto _ : state) {
        XlBook book;
        if (!book.load(path))
            state.SkipWithError(book.errorMessage().toUtf8().constData());
        benchmark::DoNotOptimize(book.sheetCount());
    }
}
BENCHMARK(BM_LoadCourseBook)->Unit(benchmark::kMillisecond);

} // namespace
