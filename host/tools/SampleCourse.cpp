// Writes a small course to try the host with: <folder>/Subject.xlsx, a new course as the
// course dialog makes it, with a roster of six students in three preset groups. The teacher
// opens the folder in the course dialog. An existing "Subject.xlsx" is never written over.
//   omx_sample_course <folder>
#include "ModelLock.h"
#include "TModelException.h"
#include "TStudent.h"
#include "TSubject.h"

#include "XlBook.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

struct TSampleStudent {
    const char* number;
    const char* name;
    int group;
};

// Numbers typed as the school types them: digits, stored as text.
constexpr TSampleStudent kRoster[] = {
    {"20260101", "李明", 1}, {"20260102", "王芳", 1}, {"20260103", "张伟", 2},
    {"20260104", "刘洋", 2}, {"20260105", "陈静", 3}, {"20260106", "赵磊", 3},
};
// The first roster row below the headings of row 7.
constexpr int kFirstRosterRow = 7;

int Fail(const QString& what) {
    std::fprintf(stderr, "omx_sample_course: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return Fail(QStringLiteral("usage: omx_sample_course <folder>")) + 1;
    const QString folder = QDir::cleanPath(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder)) return Fail(QStringLiteral("cannot create the folder %1").arg(folder));
    const QString path = folder + QStringLiteral("/Subject.xlsx");

    try {
        TSubject course(path, QStringLiteral("三年二班"), QStringLiteral("数学"), QStringLiteral("王老师"),
                        QString(), QString());
        {
            TModelLock lock;
            int row = kFirstRosterRow;
            for (const TSampleStudent& s : kRoster) {
                course.Sheet->writeStr(row, 0, QString::fromLatin1(s.number));
                course.Sheet->writeStr(row, 1, QString::fromUtf8(s.name));
                course.Sheet->writeNum(row, 2, s.group);
                for (int col = 3; col < 6; ++col)
                    course.Sheet->writeNum(row, col, 0);
                ++row;
            }
        }
        if (!course.Book->save(path))
            return Fail(QStringLiteral("cannot write %1: %2").arg(path, course.Book->errorMessage()));
    } catch (const TModelException& e) {
        return Fail(QString::fromUtf8(e.what()));
    }

    // Read back as the host opens it: the course it will show.
    try {
        const auto course = TSubject::LoadFromFile(path);
        TModelLock lock;
        std::printf("%s: %s %s, %zu students\n", qPrintable(path), qPrintable(course->Clazz),
                    qPrintable(course->SubjectName), Students ? Students->size() : std::size_t(0));
    } catch (const TModelException& e) {
        return Fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
