// Save and load of a workbook the size of a long course: 50 lesson sheets of 300 student rows
// with texts, numbers and a link per sheet, and the same cells written by bare libxlsxwriter.
// Run: build/bench/bench_book; instructions: bench/book/book_instructions.sh
#include "CourseBookFill.h"
#include "RawCourseBook.h"
#include "XlBook.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_SaveCourseBook(benchmark::State& state) {
    QTemporaryDir dir;
    XlBook book;
    Fill(book);
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    for (auto _ : state) {
        if (!book.save(path)) state.SkipWithError(book.errorMessage().toUtf8().constData());
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_SaveCourseBook)->Unit(benchmark::kMillisecond);

// The same cells written straight through libxlsxwriter, the reference of the save above.
void BM_SaveRawReference(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("Raw.xlsx")));
    const QByteArray tmpdir = QFile::encodeName(dir.path());
    for (auto _ : state) {
        if (!RawWriteCourseBook(path.constData(), tmpdir.constData()))
            state.SkipWithError("raw write failed");
    }
    state.counters["bytes"] = double(QFileInfo(QFile::decodeName(path)).size());
}
BENCHMARK(BM_SaveRawReference)->Unit(benchmark::kMillisecond);

void BM_LoadCourseBook(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Subject.xlsx"));
    {
        XlBook book;
        Fill(book);
        if (!book.save(path)) state.SkipWithError("cannot prepare the workbook");
    }
    for (auto _ : state) {
        XlBook book;
        if (!book.load(path)) state.SkipWithError(book.errorMessage().toUtf8().constData());
        benchmark::DoNotOptimize(book.sheetCount());
    }
}
BENCHMARK(BM_LoadCourseBook)->Unit(benchmark::kMillisecond);

} // namespace
