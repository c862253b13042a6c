// The course workbook saved by our writer and written by bare libxlsxwriter, alternately, on
// the cores it is pinned to: min/median/max of each and the ratio of the medians. Then a batch
// of answers in a class of 1,000: the rows the batch changed written and the book saved as a
// workbook's writer saves it (its kept parts), beside bare libxlsxwriter writing the class's
// sheets whole.
// Usage: bench_book_compare [runs]     (default 10)
//        bench_book_compare --once ours|raw|batch|rawclass DIR
//                                      (one save, for callgrind; see book_instructions.sh)
#include "CourseBookFill.h"
#include "RawCourseBook.h"
#include "XlBook.h"
#include "XlBookParts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

// Kept out of line so that callgrind can count exactly the save (--toggle-collect).
extern "C" __attribute__((noinline)) bool OursSave(XlBook* book, const QString* path) {
    return book->save(*path);
}
extern "C" __attribute__((noinline)) bool RawSave(const char* path, const char* tmpdir) {
    return RawWriteCourseBook(path, tmpdir);
}

// A batch of answers and the writer's save of it.
static bool SaveBatch(XlBook& book, XlBookParts& parts, const QString& path, int batch) {
    AnswerBatch(book, batch);
    QString why;
    return parts.save(*parts.take(book), path, &why);
}
extern "C" __attribute__((noinline)) bool BatchSave(XlBook* book, XlBookParts* parts, const QString* path,
                                                    int batch) {
    return SaveBatch(*book, *parts, *path, batch);
}
extern "C" __attribute__((noinline)) bool RawClassSave(const char* path, const char* tmpdir) {
    return RawWriteClassBook(path, tmpdir);
}

namespace {

// The class's book as its writer holds it once it wrote the lesson and a first batch.
bool PrepareClass(XlBook& book, XlBookParts& parts, const QString& path) {
    FillClass(book);
    QString why;
    return parts.save(*parts.take(book), path, &why) && SaveBatch(book, parts, path, 0);
}

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s min %8.2f  median %8.2f  max %8.2f ms\n", what, ms.front(), ms[ms.size() / 2],
                ms.back());
}

// Ours (given the round) and the reference in turn, after a round that warms up; false when a
// save fails.
bool Compare(int runs, const char* oursName, const std::function<bool(int)>& ours, const char* rawName,
             const std::function<bool()>& raw) {
    std::vector<double> a, b;
    QElapsedTimer timer;
    for (int i = -1; i < runs; ++i) {
        timer.start();
        if (!ours(i + 1)) return false;
        const double x = timer.nsecsElapsed() / 1e6;
        timer.start();
        if (!raw()) return false;
        const double y = timer.nsecsElapsed() / 1e6;
        if (i < 0) continue;
        a.push_back(x);
        b.push_back(y);
    }
    Print(oursName, a);
    Print(rawName, b);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("ratio of medians       %.3f\n", a[a.size() / 2] / b[b.size() / 2]);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
        const QString dir = QFile::decodeName(argv[3]);
        if (std::strcmp(argv[2], "raw") == 0) {
            const QByteArray path = QFile::encodeName(dir + QStringLiteral("/Raw.xlsx"));
            return RawSave(path.constData(), argv[3]) ? 0 : 1;
        }
        if (std::strcmp(argv[2], "rawclass") == 0) {
            const QByteArray path = QFile::encodeName(dir + QStringLiteral("/Raw.xlsx"));
            return RawClassSave(path.constData(), argv[3]) ? 0 : 1;
        }
        if (std::strcmp(argv[2], "batch") == 0) {
            XlBook book;
            XlBookParts parts;
            const QString path = dir + QStringLiteral("/Subject.xlsx");
            return PrepareClass(book, parts, path) && BatchSave(&book, &parts, &path, 1) ? 0 : 1;
        }
        XlBook book;
        Fill(book);
        const QString path = dir + QStringLiteral("/Subject.xlsx");
        return OursSave(&book, &path) ? 0 : 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir dir;
    XlBook book;
    Fill(book);
    const QString ours = dir.filePath(QStringLiteral("Subject.xlsx"));
    const QByteArray raw = QFile::encodeName(dir.filePath(QStringLiteral("Raw.xlsx")));
    const QByteArray tmpdir = QFile::encodeName(dir.path());
    if (!Compare(
            runs, "save (ours)", [&](int) { return OursSave(&book, &ours); }, "raw libxlsxwriter",
            [&] { return RawSave(raw.constData(), tmpdir.constData()); }))
        return 1;

    XlBook classBook;
    XlBookParts parts;
    const QString classPath = dir.filePath(QStringLiteral("Class.xlsx"));
    if (!PrepareClass(classBook, parts, classPath) ||
        !Compare(
            runs, "answer batch (ours)",
            [&](int i) { return BatchSave(&classBook, &parts, &classPath, i + 2); }, "raw class book",
            [&] { return RawClassSave(raw.constData(), tmpdir.constData()); }))
        return 1;
    return 0;
}
